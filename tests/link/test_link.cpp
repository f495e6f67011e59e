// TZarn against a device on a real pseudo-terminal: what goes on the wire,
// retries and deadlines, replies of every kind, stale and late replies, the
// device log, cancel and a line that goes away.

#include "Common/upload/Upload.h"
#include "Common/link/Zarn.h"
#include "Common/wire/ResultText.h"
#include "LogFile.h"
#include "PtyPeer.h"
#include "RecordingObserver.h"
#include "TestImages.h"
#include "Common/base/Errors.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

const QByteArray ok = QByteArray::fromHex("cb01c931e0");
const QByteArray enterLoader = QByteArray::fromHex("ce0136015e");

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestLink : public QObject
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
        FZarn.reset(new TZarn);
        FZarn->Log().SetFileName(QStringLiteral("ZarnFirm.log"));
        FZarn->SetPortName(FPeer->slavePath());
        FZarn->Open();
    }

    void cleanup()
    {
        FZarn.reset();
        FPeer.reset();
    }

    void immediateReply()
    {
        FPeer->onRequest = [this](const QByteArray &) { FPeer->send(ok); };
        int code = 12345;
        QVERIFY(FZarn->Command(CMD_ENTER_LOADER, REPLY_OK, nullptr, 0, code));
        QCOMPARE(code, ERR_SUCCESS);
        QCOMPARE(FPeer->requests(), QList<QByteArray>{enterLoader});
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("capacity");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("error 19, no retry") << PtyPeer::replyFrame(REPLY_ERROR, "\x13") << 0 << false << 19
                                            << QByteArray();
        QTest::newRow("error without code byte") << PtyPeer::replyFrame(REPLY_ERROR) << 0 << false << ERR_UNKNOWN
                                                 << QByteArray();
        QTest::newRow("data longer than capacity") << PtyPeer::replyFrame(REPLY_OK, "abc") << 2 << true << 0
                                                   << QByteArray("ab");
        QTest::newRow("data within capacity") << PtyPeer::replyFrame(REPLY_OK, "abc") << 8 << true << 0
                                              << QByteArray("abc");
        QTest::newRow("data, no buffer") << PtyPeer::replyFrame(REPLY_OK, "abc") << 0 << true << 0 << QByteArray();
    }

    void replies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, capacity);
        QFETCH(bool, result);
        QFETCH(int, code);
        QFETCH(QByteArray, data);
        FPeer->onRequest = [&](const QByteArray &) { FPeer->send(reply); };
        std::uint8_t buffer[8] = {};
        std::uint8_t length = std::uint8_t(capacity);
        int errorCode = 0;
        QCOMPARE(FZarn->Request(CMD_VERIFY, REPLY_OK, reinterpret_cast<const std::uint8_t *>("\x01\x02"), 2,
                                buffer, length, errorCode),
                 result);
        QCOMPARE(errorCode, code);
        QCOMPARE(FPeer->requests().size(), 1);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer), length), data);
    }

    void silentDeviceGetsFiveAttempts()
    {
        QList<qint64> sentAt;
        QElapsedTimer clock;
        clock.start();
        FPeer->onRequest = [&](const QByteArray &) { sentAt.append(clock.elapsed()); };
        int code = 0;
        QVERIFY(!FZarn->Command(CMD_ENTER_LOADER, REPLY_OK, nullptr, 0, code));
        QCOMPARE(code, ERR_NO_REPLY);
        const TLinkPolicy &policy = FZarn->Policy();
        QCOMPARE(FPeer->requests(), QList<QByteArray>(policy.Attempts, enterLoader));
        for (int i = 1; i < sentAt.size(); ++i)
            QVERIFY2(sentAt[i] - sentAt[i - 1] >= policy.ReplyTimeoutMs - 5, "each attempt waits its full time");
        QVERIFY(clock.elapsed() >= policy.Attempts * (policy.ReplyTimeoutMs - 5));
    }

    // A policy of its own: the link sends as often and waits as long as it
    // says, and tells the observer the policy's count. A reply 450 ms late
    // comes after the first attempt's wait of 300 ms and within the
    // second's, and answers the retry.
    void policyOfItsOwn()
    {
        TLinkPolicy policy;
        policy.Attempts = 3;
        policy.ReplyTimeoutMs = 300;
        FZarn->SetPolicy(policy);
        RecordingObserver observer;
        FZarn->SetObserver(&observer);
        const auto noObserver = qScopeGuard([this] { FZarn->SetObserver(nullptr); });

        int code = 0;
        QVERIFY(!FZarn->Command(CMD_ENTER_LOADER, REPLY_OK, nullptr, 0, code));
        QCOMPARE(code, ERR_NO_REPLY);
        QCOMPARE(FPeer->requests(), QList<QByteArray>(3, enterLoader));
        QCOMPARE(observer.Retries, (QList<int>{2, 3}));
        QCOMPARE(observer.Attempts, 3);

        FPeer->onRequest = [this](const QByteArray &) {
            if (FPeer->requests().size() == 4)
                QTimer::singleShot(450, FPeer.get(), [this] { FPeer->send(ok); });
        };
        QVERIFY(FZarn->Command(CMD_ENTER_LOADER, REPLY_OK, nullptr, 0, code));
        QCOMPARE(code, ERR_SUCCESS);
        QCOMPARE(FPeer->requests().size(), 3 + 2);
    }

    // On a line that has shown that it runs at its rate (the first reply's
    // bytes came spread out as 1200 baud spreads them), a copy of that reply
    // read while the next request is still crossing the line answers
    // nothing: the device's own reply behind it is the answer.
    void copyFasterThanTheRequestAnswersNothing()
    {
        FZarn->Close();
        FZarn->SetBaudRate(1200);
        FZarn->Open();
        const auto reply = [](char data) { return PtyPeer::replyFrame(REPLY_OK, QByteArray(1, data)); };
        const QByteArray first = reply('A');
        FPeer->onRequest = [&](const QByteArray &) {
            if (FPeer->requests().size() == 1) {
                FPeer->send("boot\r\n");
                for (int i = 0; i < first.size(); ++i)
                    QTimer::singleShot(20 + 15 * i, FPeer.get(), [this, byte = first.mid(i, 1)] { FPeer->send(byte); });
                return;
            }
            // The descriptor request's 13 bytes take 108 ms at 1200 baud.
            FPeer->send(first);
            QTimer::singleShot(250, FPeer.get(), [this, second = reply('B')] { FPeer->send(second); });
        };
        std::uint8_t data = 0;
        std::uint8_t length = 1;
        int code = -99;
        QVERIFY(FZarn->Request(CMD_ENTER_LOADER, REPLY_OK, nullptr, 0, &data, length, code));
        QCOMPARE(char(data), 'A');
        const std::uint8_t descriptor[8] = {'1', '2', '3', '4', '5', '6', '7', '8'};
        length = 1;
        QVERIFY(FZarn->Request(CMD_DESCRIPTOR, REPLY_OK, descriptor, sizeof descriptor, &data, length, code));
        QCOMPARE(char(data), 'B');
        QCOMPARE(FPeer->requests().size(), 2);
    }

    void lateReplyAnswersTheNextAttempt()
    {
        FPeer->onRequest = [this](const QByteArray &) {
            if (FPeer->requests().size() == 1)
                QTimer::singleShot(1300, FPeer.get(), [this] { FPeer->send(ok); });
        };
        int code = -99;
        QVERIFY(FZarn->Command(CMD_ENTER_LOADER, REPLY_OK, nullptr, 0, code));
        QCOMPARE(code, 0);
        QCOMPARE(FPeer->requests().size(), 2);
    }

    // The first attempt's reply comes late, after the retry went out, and
    // the retry's own reply follows it. The late one answers the retry; the
    // other answers nothing: the device's refusal of the next request is
    // what that request gets.
    void retryRepliesAreWaitedOut()
    {
        FPeer->onRequest = [this](const QByteArray &frame) {
            const int n = int(FPeer->requests().size());
            if (n == 1)
                QTimer::singleShot(1300, FPeer.get(), [this] { FPeer->send(ok); });
            else if (n == 2)
                QTimer::singleShot(330, FPeer.get(), [this] { FPeer->send(ok); });
            else if (std::uint8_t(frame[3]) == CMD_DESCRIPTOR)
                QTimer::singleShot(50, FPeer.get(),
                                   [this] { FPeer->send(PtyPeer::replyFrame(REPLY_ERROR, "\x13")); });
        };
        int code = -99;
        QVERIFY(FZarn->Command(CMD_ENTER_LOADER, REPLY_OK, nullptr, 0, code));
        QCOMPARE(FPeer->requests().size(), 2);
        QVERIFY(!FZarn->Command(CMD_DESCRIPTOR, REPLY_OK, reinterpret_cast<const std::uint8_t *>("12345678"), 8,
                                code));
        QCOMPARE(code, int(DEV_ERR_DEVICE_TYPE));
    }

    // A line that delivers each frame whole shows nothing of its timing. A
    // reply that came twice, its second copy still on its way, answers the
    // block, and the block's own reply is on its way when the blocks are
    // done: the steps the count no longer ties are sent again alone, and
    // the verify waits for the line to settle, so that it gets the device's
    // own answer (here a refusal), not the block's OK.
    void verifyGetsItsOwnAnswer()
    {
        FZarn->Close();
        FZarn->SetBaudRate(9600);
        FZarn->Open();
        int descriptors = 0;
        FPeer->onRequest = [this, &descriptors](const QByteArray &frame) {
            switch (std::uint8_t(frame[3])) {
            case CMD_ENTER_LOADER:
                FPeer->send(ok);
                break;
            case CMD_DESCRIPTOR:
                FPeer->send(ok);
                if (++descriptors == 1)
                    QTimer::singleShot(30, FPeer.get(), [this] { FPeer->send(ok); });
                break;
            case CMD_WRITE_BLOCK:
                QTimer::singleShot(80, FPeer.get(), [this] { FPeer->send(ok); });
                break;
            default: // the device takes its time to check the flash
                QTimer::singleShot(100, FPeer.get(),
                                   [this] { FPeer->send(PtyPeer::replyFrame(REPLY_ERROR, "\x14")); });
            }
        };
        const TOutcome outcome = UploadImage(*FZarn, MakeImage(PatternBody(1)));
        QCOMPARE(int(outcome.Cause), int(TCause::Refused));
        QCOMPARE(OutcomeText(outcome, TLayout::MessageBox), VerifyStage() + ResultMessage(DEV_ERR_TOTAL_CRC));
        QCOMPARE(outcome.Code, int(DEV_ERR_TOTAL_CRC));
    }

    // A line faster than its rate may deliver a frame late and in pieces,
    // so that it looks as slow as the rate. Whatever the link then believes
    // of the line's timing, the verify, sent after the line settled, takes
    // its own reply, although it comes sooner than the request could have
    // crossed a line at that rate: a wrong belief must never turn into a
    // repeated verify, which the device refuses.
    void verifyTakesItsReplyWhateverTheTiming()
    {
        FZarn->Close();
        FZarn->SetBaudRate(9600);
        FZarn->Open();
        FPeer->onRequest = [this](const QByteArray &) {
            if (FPeer->requests().size() == 2) {
                FPeer->send(ok.left(1));
                QTimer::singleShot(10, FPeer.get(), [this] { FPeer->send(ok.mid(1)); });
            } else {
                FPeer->send(ok);
            }
        };
        int code = -99;
        QVERIFY(FZarn->Command(CMD_ENTER_LOADER, REPLY_OK, nullptr, 0, code));
        QVERIFY(FZarn->Command(CMD_ENTER_LOADER, REPLY_OK, nullptr, 0, code));
        FZarn->Settle();
        QVERIFY(FZarn->Command(CMD_VERIFY, REPLY_OK, reinterpret_cast<const std::uint8_t *>("12"), 2, code));
        QCOMPARE(code, int(ERR_SUCCESS));
        QCOMPARE(FPeer->requests().size(), 3);
    }

    void staleReplyAnswersNoLaterRequest()
    {
        // The device repeats its first reply, once at once and once a little
        // later; those copies belong to no later request: the device's real
        // answer to the next one decides.
        FPeer->onRequest = [this](const QByteArray &) {
            if (FPeer->requests().size() == 1) {
                FPeer->send(ok + ok);
                QTimer::singleShot(30, FPeer.get(), [this] { FPeer->send(ok); });
            } else {
                FPeer->send(PtyPeer::replyFrame(REPLY_ERROR, "\x13"));
            }
        };
        int code = 0;
        QVERIFY(FZarn->Command(CMD_ENTER_LOADER, REPLY_OK, nullptr, 0, code));
        QTest::qWait(100);
        QVERIFY(!FZarn->Command(CMD_DESCRIPTOR, REPLY_OK, reinterpret_cast<const std::uint8_t *>("12345678"), 8,
                                code));
        QCOMPARE(code, 19);
    }

    void textAfterTheReplyIsLoggedAtOnce()
    {
        FPeer->onRequest = [this](const QByteArray &) { FPeer->send(ok + "accepted, restarting\r\n"); };
        int code = 0;
        QVERIFY(FZarn->Command(CMD_VERIFY, REPLY_OK, reinterpret_cast<const std::uint8_t *>("\0\0"), 2, code));
        QVERIFY(ReadFile("ZarnFirm.log").endsWith("  accepted, restarting\r\r\n"));

        // Text while no request is outstanding is logged as it arrives.
        FPeer->send("idle line\n");
        QTRY_VERIFY(ReadFile("ZarnFirm.log").endsWith("  idle line\r\n"));
    }

    void logEntriesAndWorkingDirectory()
    {
        FPeer->send("first\r\n");
        QTRY_VERIFY(!ReadFile("ZarnFirm.log").isEmpty());
        const QByteArray log = ReadFile("ZarnFirm.log");
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  first\r\r\n$"))
                     .match(QString::fromLatin1(log))
                     .hasMatch(),
                 log.constData());

        // Later entries follow the working directory.
        QTemporaryDir other;
        QVERIFY(other.isValid());
        QVERIFY(QDir::setCurrent(other.path()));
        FPeer->send("second\n");
        QTRY_VERIFY(ReadFile(other.filePath("ZarnFirm.log")).endsWith("  second\r\n"));
        QCOMPARE(ReadFile(FDir.filePath("ZarnFirm.log")), log);
        QVERIFY(QDir::setCurrent(FDir.path()));
    }

    void entriesInOneMillisecondKeepTheirOrder()
    {
        for (int i = 0; i < 50; ++i)
            FZarn->Log().Write(QByteArray::number(i));
        const QList<QByteArray> entries = ReadFile("ZarnFirm.log").split('\n');
        QCOMPARE(entries.size(), 51);
        for (int i = 0; i < 50; ++i)
            QVERIFY(entries[i].endsWith("  " + QByteArray::number(i) + "\r"));
    }

    // What is pending when the line closes is the session's last text:
    // logged then (where a log failure is still reported with the result),
    // not held to join the next session's first line.
    void pendingTextIsLoggedWhenTheLineEnds_data()
    {
        QTest::addColumn<bool>("close");
        QTest::newRow("line closed") << true;
        QTest::newRow("link destroyed") << false;
    }
    void pendingTextIsLoggedWhenTheLineEnds()
    {
        QFETCH(bool, close);
        FPeer->send("done\r\nno line feed" + ok.left(2));
        RecordingObserver observer;
        FZarn->SetObserver(&observer);
        QTRY_VERIFY(!observer.Lines.isEmpty());
        QTest::qWait(50); // the rest of the bytes is on the line too
        if (close)
            FZarn->Close();
        else
            FZarn.reset();
        QCOMPARE(LogEntries(FDir.filePath("ZarnFirm.log")),
                 (QList<QByteArray>{"done\r", "no line feed" + ok.left(2)}));
    }

    void lineGoneEndsTheTransaction()
    {
        FPeer->onRequest = [this](const QByteArray &) {
            FPeer->send("last words\n");
            QTimer::singleShot(100, FPeer.get(), [this] { FPeer->hangUp(); });
        };
        QElapsedTimer clock;
        clock.start();
        int code = 0;
        try {
            FZarn->Command(CMD_ENTER_LOADER, REPLY_OK, nullptr, 0, code);
            QFAIL("a vanished line must raise the port's error");
        } catch (const TPortError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Связь с устройством через порт %1 потеряна: "
                                                 "устройство отключено или линия закрыта")
                                      .arg(FPeer->slavePath()));
        }
        QVERIFY2(clock.elapsed() < FZarn->Policy().ReplyTimeoutMs, "ends with the line, not at the deadline");
        QVERIFY(!FZarn->IsOpen());
        QVERIFY(ReadFile("ZarnFirm.log").endsWith("  last words\r\n"));
        // The next send names the port and the reason too.
        QVERIFY_THROWS_EXCEPTION(TPortError, FZarn->Command(CMD_ENTER_LOADER, REPLY_OK, nullptr, 0, code));
    }

    void cancelEndsTheWaitAndStopsSending()
    {
        QTimer::singleShot(100, FZarn.get(), [this] { FZarn->Cancel(); });
        QElapsedTimer clock;
        clock.start();
        int code = 0;
        QVERIFY(!FZarn->Command(CMD_ENTER_LOADER, REPLY_OK, nullptr, 0, code));
        QCOMPARE(code, ERR_CANCELLED);
        QVERIFY(clock.elapsed() < FZarn->Policy().ReplyTimeoutMs);
        QVERIFY(!FZarn->Command(CMD_DESCRIPTOR, REPLY_OK, nullptr, 0, code));
        QCOMPARE(code, ERR_CANCELLED);
        QCOMPARE(FPeer->requests().size(), 1);

        FZarn->ClearCancel();
        FPeer->onRequest = [this](const QByteArray &) { FPeer->send(ok); };
        QVERIFY(FZarn->Command(CMD_ENTER_LOADER, REPLY_OK, nullptr, 0, code));
    }

    void oversizedPayloadSendsNothing()
    {
        const QByteArray payload(69, 'x');
        QVERIFY_THROWS_EXCEPTION(TZarnError, FZarn->SendFrame(CMD_WRITE_BLOCK, REPLY_OK,
                                                              reinterpret_cast<const std::uint8_t *>(payload.data()),
                                                              69));
        QVERIFY(!FZarn->Waiting());
        QTest::qWait(50);
        QVERIFY(FPeer->requests().isEmpty());
        // 68 bytes is the largest payload and goes out whole.
        FZarn->SendFrame(CMD_WRITE_BLOCK, REPLY_OK, reinterpret_cast<const std::uint8_t *>(payload.data()), 68);
        QTRY_COMPARE(FPeer->requests().size(), 1);
        QCOMPARE(FPeer->requests().first().size(), 73);
    }

    void portErrorsNameThePort()
    {
        FZarn->Close();
        int code = 0;
        try {
            FZarn->Command(CMD_ENTER_LOADER, REPLY_OK, nullptr, 0, code);
            QFAIL("a closed port must raise");
        } catch (const TPortError &e) {
            QVERIFY2(e.Message().contains(FPeer->slavePath()), qPrintable(e.Message()));
        }
        TZarn missing;
        missing.SetPortName(FDir.filePath("no-such-port"));
        try {
            missing.Open();
            QFAIL("a missing port must raise");
        } catch (const TPortError &e) {
            QVERIFY2(e.Message().startsWith("Не удалось открыть порт " + FDir.filePath("no-such-port") + ": "),
                     qPrintable(e.Message()));
        }
    }

private:
    QTemporaryDir FDir;
    std::unique_ptr<PtyPeer> FPeer;
    std::unique_ptr<TZarn> FZarn;
};

QTEST_GUILESS_MAIN(TestLink)
#include "test_link.moc"
