// TZarn waiting on the line itself (TWaitMode::Line), as each port's thread
// of zarnflash runs it: the link on a thread of its own that runs no event
// loop, the device a pseudo-terminal peer served by the test's thread. A
// reply that comes in pieces, behind text or behind noise is taken without a
// retry; stale copies of a reply answer no later request; Cancel from another
// thread and a vanished line end the wait at once.

#include "Common/line/Wakeup.h"
#include "Common/link/Zarn.h"
#include "Common/base/Errors.h"
#include "LogFile.h"
#include "PtyPeer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>

#include <unistd.h>

namespace {

const QByteArray ok = QByteArray::fromHex("cb01c931e0");
const QByteArray error19 = QByteArray::fromHex("cb022b3213c3");
const std::uint8_t descriptor[8] = {'1', '2', '3', '4', '5', '6', '7', '8'};

// Runs job with a TZarn in line mode on a thread of its own while this
// thread's event loop serves the peer. live, when given, points at the TZarn
// while the job runs. Returns what the job or the link threw, empty if
// nothing; a job still running after 20 s fails the test.
QString RunOnLinkThread(const QString &port, const std::function<void(TZarn &)> &job,
                        std::atomic<TZarn *> *live = nullptr)
{
    std::atomic<bool> done{false};
    QString thrown;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            TZarn zarn;
            zarn.SetWaitMode(TZarn::TWaitMode::Line);
            zarn.Log().SetFileName(QStringLiteral("ZarnFirm.log"));
            zarn.SetPortName(port);
            zarn.Open();
            if (live)
                live->store(&zarn);
            try {
                job(zarn);
            } catch (const TZarnError &e) {
                thrown = e.Message();
            }
            if (live)
                live->store(nullptr);
            zarn.Close();
        } catch (const TZarnError &e) {
            thrown = e.Message();
        }
        done.store(true);
    }));
    thread->start();
    QElapsedTimer clock;
    clock.start();
    while (!done.load() && clock.elapsed() < 20000)
        QTest::qWait(5);
    if (!done.load())
        qFatal("the link's thread did not end");
    thread->wait();
    return thrown;
}

} // namespace

class TestLineWait : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QVERIFY(FDir.isValid());
        QVERIFY(QDir::setCurrent(FDir.path()));
        QFile::remove(FDir.filePath("ZarnFirm.log"));
        FPeer.reset(new PtyPeer);
        QVERIFY(FPeer->isValid());
    }

    void cleanup() { FPeer.reset(); }

    // The device's answer to the one request, sent piece by piece 20 ms
    // apart: the line wakes for what the parser awaits, never sleeping past
    // a frame that could be complete. Text without a line feed is logged
    // when the link goes.
    void answerInPieces_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("code");
        QTest::addColumn<QList<QByteArray>>("log");
        QTest::addColumn<bool>("prompt"); // taken before the deadline
        using L = QList<QByteArray>;
        // 0xCB 0x40 and its header CRC: a frame of 64 data bytes begins.
        const QByteArray falseStart = QByteArray::fromHex("cb40d1");

        QTest::newRow("whole reply") << L{ok} << true << 0 << L{} << true;
        QTest::newRow("one byte at a time") << L{ok.left(1), ok.mid(1, 1), ok.mid(2, 1), ok.mid(3, 1), ok.mid(4)}
                                            << true << 0 << L{} << true;
        QTest::newRow("text, then the reply split")
            << L{"boo", "t\r\n" + ok.left(2), ok.mid(2, 1), ok.mid(3)} << true << 0 << L{"boot\r"} << true;
        QTest::newRow("error reply, a byte longer than the shortest frame")
            << L{error19.left(5), error19.mid(5)} << false << 19 << L{} << true;
        // A length byte counts only once the header CRC behind it matches:
        // "CB 40" at the end of what came announces nothing yet, and the
        // reply right behind it is taken at once.
        QTest::newRow("a start byte and a length byte of noise")
            << L{"abc" + QByteArray::fromHex("cb40"), ok} << true << 0 << L{"abc" + QByteArray::fromHex("cb40")}
            << true;
        // A whole false header stops the scan until the deadline; the bytes
        // that came meanwhile reach its final scan, which finds the reply.
        QTest::newRow("false start before the reply")
            << L{falseStart + "yz", ok} << true << 0 << L{falseStart + "yz"} << false;
    }

    void answerInPieces()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(bool, result);
        QFETCH(int, code);
        QFETCH(QList<QByteArray>, log);
        QFETCH(bool, prompt);
        FPeer->onRequest = [&](const QByteArray &) {
            for (int i = 0; i < pieces.size(); ++i)
                QTimer::singleShot(20 * i, FPeer.get(), [this, piece = pieces[i]] { FPeer->send(piece); });
        };
        bool ok = !result;
        int errorCode = -99;
        qint64 waited = 0;
        const QString thrown = RunOnLinkThread(FPeer->slavePath(), [&](TZarn &zarn) {
            QElapsedTimer clock;
            clock.start();
            ok = zarn.Command(CMD_ENTER_LOADER, REPLY_OK, nullptr, 0, errorCode);
            waited = clock.elapsed();
        });
        QCOMPARE(thrown, QString());
        QCOMPARE(ok, result);
        QCOMPARE(errorCode, code);
        QCOMPARE(FPeer->requests().size(), 1);
        QCOMPARE(waited < TLinkPolicy().ReplyTimeoutMs, prompt);
        QCOMPARE(LogEntries(FDir.filePath("ZarnFirm.log")), log);
    }

    // Copies of the first reply, in its burst or later, belong to no later
    // request: the device's real answer to the next one decides, also when
    // the first transaction ended with nothing behind its reply, and when it
    // ended at its deadline with the line still set to wait for a long frame.
    void staleCopiesAnswerNothing_data()
    {
        QTest::addColumn<QList<QByteArray>>("first"); // the answer to the first request, 20 ms apart
        QTest::addColumn<int>("copyMs");              // a copy of the reply this long after the request
        QTest::addColumn<int>("pauseMs");             // between the two transactions
        using L = QList<QByteArray>;
        QTest::newRow("a copy in the burst and one later") << L{ok + ok} << 30 << 100;
        QTest::newRow("a clean reply and a copy later") << L{ok} << 30 << 100;
        QTest::newRow("a reply behind a false start, and a copy after its deadline")
            << L{QByteArray::fromHex("cb40d1") + "yz", ok} << TLinkPolicy().ReplyTimeoutMs + 100 << 300;
    }

    void staleCopiesAnswerNothing()
    {
        QFETCH(QList<QByteArray>, first);
        QFETCH(int, copyMs);
        QFETCH(int, pauseMs);
        FPeer->onRequest = [&](const QByteArray &) {
            if (FPeer->requests().size() > 1) {
                FPeer->send(error19);
                return;
            }
            for (int i = 0; i < first.size(); ++i)
                QTimer::singleShot(20 * i, FPeer.get(), [this, piece = first[i]] { FPeer->send(piece); });
            QTimer::singleShot(copyMs, FPeer.get(), [this] { FPeer->send(ok); });
        };
        bool firstOk = false;
        bool secondOk = true;
        int code = 0;
        const QString thrown = RunOnLinkThread(FPeer->slavePath(), [&](TZarn &zarn) {
            firstOk = zarn.Command(CMD_ENTER_LOADER, REPLY_OK, nullptr, 0, code);
            QThread::msleep(unsigned(pauseMs));
            secondOk = zarn.Command(CMD_DESCRIPTOR, REPLY_OK, descriptor, sizeof descriptor, code);
        });
        QCOMPARE(thrown, QString());
        QVERIFY(firstOk);
        QVERIFY(!secondOk);
        QCOMPARE(code, 19);
    }

    // Cancel, from another thread, wakes the sleeping wait at once; nothing
    // is sent after it until the cancel is cleared.
    void cancelWakesTheWait()
    {
        std::atomic<TZarn *> live{nullptr};
        QTimer::singleShot(100, FPeer.get(), [&live] {
            if (TZarn *zarn = live.load())
                zarn->Cancel();
        });
        int first = 0;
        int second = 0;
        qint64 waited = 0;
        const QString thrown = RunOnLinkThread(
            FPeer->slavePath(),
            [&](TZarn &zarn) {
                QElapsedTimer clock;
                clock.start();
                zarn.Command(CMD_ENTER_LOADER, REPLY_OK, nullptr, 0, first);
                waited = clock.elapsed();
                zarn.Command(CMD_ENTER_LOADER, REPLY_OK, nullptr, 0, second);
            },
            &live);
        QCOMPARE(thrown, QString());
        QCOMPARE(first, ERR_CANCELLED);
        QCOMPARE(second, ERR_CANCELLED);
        QVERIFY2(waited < TLinkPolicy().ReplyTimeoutMs, "the cancel ends the wait, not the deadline");
        QCOMPARE(FPeer->requests().size(), 1);
    }

    // A cancel that comes while a reply is arriving lets that frame finish
    // (its line time and a margin at the most), so that its first bytes are
    // never logged as the device's text; a reply that completes so counts.
    // A frame whose rest never comes ends the wait all the same, and what
    // came of it is the device's, as on a lost line.
    void cancelLetsABegunFrameFinish_data()
    {
        QTest::addColumn<bool>("restComes");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("code");
        QTest::addColumn<QList<QByteArray>>("log");
        QTest::newRow("the rest comes") << true << true << 0 << QList<QByteArray>{};
        QTest::newRow("the rest never comes") << false << false << int(ERR_CANCELLED) << QList<QByteArray>{ok.left(2)};
    }

    void cancelLetsABegunFrameFinish()
    {
        QFETCH(bool, restComes);
        QFETCH(bool, result);
        QFETCH(int, code);
        QFETCH(QList<QByteArray>, log);
        std::atomic<TZarn *> live{nullptr};
        FPeer->onRequest = [&](const QByteArray &) {
            FPeer->send(ok.left(2));
            QTimer::singleShot(10, FPeer.get(), [&live] {
                if (TZarn *zarn = live.load())
                    zarn->Cancel();
            });
            if (restComes)
                QTimer::singleShot(20, FPeer.get(), [this] { FPeer->send(ok.mid(2)); });
        };
        bool first = !result;
        int firstCode = -99;
        int secondCode = -99;
        const QString thrown = RunOnLinkThread(
            FPeer->slavePath(),
            [&](TZarn &zarn) {
                first = zarn.Command(CMD_ENTER_LOADER, REPLY_OK, nullptr, 0, firstCode);
                zarn.Command(CMD_ENTER_LOADER, REPLY_OK, nullptr, 0, secondCode);
            },
            &live);
        QCOMPARE(thrown, QString());
        QCOMPARE(first, result);
        QCOMPARE(firstCode, code);
        QCOMPARE(secondCode, int(ERR_CANCELLED));
        QCOMPARE(FPeer->requests().size(), 1);
        QCOMPARE(LogEntries(FDir.filePath("ZarnFirm.log")), log);
    }

    // A thread asleep in a blocking system call is woken by Raise: the call
    // ends with EINTR instead of sleeping on (a read of an empty pipe would
    // sleep for ever). A Raise before the call is seen before it is made.
    void raiseEndsABlockingCall()
    {
        int pipeFds[2];
        QCOMPARE(::pipe(pipeFds), 0);
        TWakeup wakeup;
        std::atomic<bool> entered{false};
        std::atomic<bool> ended{false};
        int readErrno = 0;
        ssize_t got = 0;
        std::unique_ptr<QThread> reader(QThread::create([&] {
            const TWakeup::TBlockingCall call(wakeup);
            entered.store(true);
            char byte = 0;
            got = ::read(pipeFds[0], &byte, 1);
            readErrno = errno;
            ended.store(true);
        }));
        reader->start();
        QTRY_VERIFY(entered.load());
        QThread::msleep(50); // into the read itself
        wakeup.Raise();
        const bool woken = QTest::qWaitFor([&] { return ended.load(); }, 10000);
        if (!woken) {
            const char release = 0;
            QCOMPARE(::write(pipeFds[1], &release, 1), ssize_t(1));
        }
        reader->wait();
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        QVERIFY2(woken, "the read slept on after Raise");
        QCOMPARE(got, ssize_t(-1));
        QCOMPARE(readErrno, EINTR);

        const TWakeup::TBlockingCall later(wakeup);
        QVERIFY(later.Raised());
        wakeup.Lower();
        QVERIFY(!later.Raised());
    }

    // A line that goes away ends the wait with the port's loss, and what
    // the device said before reaches the log.
    void lineGoneEndsTheWait()
    {
        FPeer->onRequest = [this](const QByteArray &) {
            FPeer->send("last words\n");
            QTimer::singleShot(100, FPeer.get(), [this] { FPeer->hangUp(); });
        };
        qint64 waited = 0;
        const QString port = FPeer->slavePath();
        const QString thrown = RunOnLinkThread(port, [&](TZarn &zarn) {
            QElapsedTimer clock;
            clock.start();
            int code = 0;
            try {
                zarn.Command(CMD_ENTER_LOADER, REPLY_OK, nullptr, 0, code);
            } catch (...) {
                waited = clock.elapsed();
                throw;
            }
        });
        QCOMPARE(thrown, QStringLiteral("Связь с устройством через порт %1 потеряна: "
                                        "устройство отключено или линия закрыта")
                             .arg(port));
        QVERIFY2(waited < TLinkPolicy().ReplyTimeoutMs, "ends with the line, not at the deadline");
        QCOMPARE(LogEntries(FDir.filePath("ZarnFirm.log")), QList<QByteArray>{"last words"});
    }

private:
    QTemporaryDir FDir;
    std::unique_ptr<PtyPeer> FPeer;
};

QTEST_GUILESS_MAIN(TestLineWait)
#include "test_line_wait.moc"
