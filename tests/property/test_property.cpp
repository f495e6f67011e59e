// Uploads against fault plans drawn at random from a fixed seed
// (PropertyDraws.h), each outcome judged against the simulated device's own
// trace and flash dump (PropertyJudge.h); and the judge's readings of the
// uploader's wording and of the device's record, on their own.
//
// ZARN_PROPERTY_SEED (default 1), ZARN_PROPERTY_DRAWS (default 50) and
// ZARN_PROPERTY_DRAW (one draw only) choose the draws; scripts/property sets
// them. ZARN_PROPERTY_PART=K/N runs only the K-th of N equal runs of
// consecutive draws, so CTest runs the suite's draws in parallel. A failing
// draw prints its seed, its number and its zarnsim command.

#include "LogFile.h"
#include "PropertyDraws.h"
#include "PropertyJudge.h"
#include "Refusal.h"
#include "SimProcess.h"
#include "SimTrace.h"
#include "TestImages.h"

#include "FaultPlan.h"

#include "Common/upload/OutcomeText.h"
#include "Common/wire/ResultText.h"
#include "Common/upload/Upload.h"
#include "Common/link/Zarn.h"
#include "Common/base/Errors.h"
#include "Common/image/Image.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// An unset, empty, negative or otherwise unreadable value gives the fallback, while a plain 0 is
// taken as given.
quint32 EnvNumber(const char *name, quint32 fallback)
{
    bool ok = false;
    const quint32 value = qEnvironmentVariable(name).toUInt(&ok);
    return ok ? value : fallback;
}

} // namespace

// Each test takes its rows from the _data slot of the same name. The first three feed hand-made
// messages and traces to the judge's helpers; upload runs a real link against a simulator process
// and hands what both sides recorded to Judge. The seed read in initTestCase must be in place
// before the first upload row runs, since the row holds only the draw's index.
class TestProperty : public QObject
{
    Q_OBJECT

private:
    // Shared by the upload rows, which reuse the same file names in it; it is deleted with the
    // test object.
    QTemporaryDir FDir;
    quint32 FSeed = 1;

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here skips the whole test class, the wording tests that need no simulator among
        // them.
        if (SimProcess::programPath().isEmpty())
            QSKIP("zarnsim is not built");
        QVERIFY(FDir.isValid());
        FSeed = EnvNumber("ZARN_PROPERTY_SEED", 1);
        qInfo("fault plans from seed %u", FSeed);
    }

    // The wordings the judge takes for a refusal: the stage's own message,
    // or a range of blocks that holds the refused one, with the code's text.
    void refusalWording_data()
    {
        // Each row gives a request by command and address, -1 where the stage has no address, and
        // says whether the message counts as its refusal with DEV_ERR_FLASH_WRITE.
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("names");
        const QString flash = ErrorText(DEV_ERR_FLASH_WRITE);
        // Ranges between two blocks are given by address alone, with the stage names left empty.
        const auto range = [](int first, int last) { return UnplacedRefusalStage({}, {}, first, last, 0, 0); };
        // Ranges that reach another stage are given by name. The names are Russian text in UTF-8
        // literals, hence the decoding.
        const auto stages = [](const char *first, const char *last) {
            return UnplacedRefusalStage(QString::fromUtf8(first), QString::fromUtf8(last), 0, 0, 9, 5);
        };
        QTest::newRow("the block itself") << 3 << 0xF000 << BlockStage(0xF000) + flash << true;
        // 0xF040 is the block straight after 0xF000, so a match that was off by one block would
        // show here.
        QTest::newRow("the next block") << 3 << 0xF000 << BlockStage(0xF040) + flash << false;
        QTest::newRow("another code") << 3 << 0xF000 << BlockStage(0xF000) + ErrorText(DEV_ERR_ADDRESS) << false;
        QTest::newRow("the descriptor") << 2 << -1 << DescriptorStage() + flash << true;
        QTest::newRow("the verify for the descriptor") << 2 << -1 << VerifyStage() + flash << false;
        // This row and the next put the refused block at either end of the range: both ends belong
        // to it. The row after them starts one block later, at 0xF040, and must not match.
        QTest::newRow("a range from the block") << 3 << 0xF000 << range(0xF000, 0xF0C0) + flash << true;
        QTest::newRow("a range to the block") << 3 << 0xF000 << range(0xEF00, 0xF000) + flash << true;
        QTest::newRow("a range past the block") << 3 << 0xF000 << range(0xF040, 0xF0C0) + flash << false;
        QTest::newRow("a range, another code") << 3 << 0xF000 << range(0xEF00, 0xF0C0) + ErrorText(DEV_ERR_ADDRESS)
                                               << false;
        // Mixed ranges rest on the upload's order: enter, descriptor, blocks by address, verify. A
        // range from the descriptor to block 0x40 holds the descriptor but not the enter before
        // it.
        QTest::newRow("stages from the descriptor") << 2 << -1 << stages("дескриптор", "блок 0x000040") + flash << true;
        QTest::newRow("stages from the enter, a block") << 3 << 0x40 << stages("вход в режим загрузки", "блок 0x000040") + flash
                                                        << true;
        QTest::newRow("stages past the enter") << 1 << -1 << stages("дескриптор", "блок 0x000040") + flash << false;
        QTest::newRow("stages to the verify") << 4 << -1 << stages("блок 0x000040", "проверка") + flash << true;
    }

    void refusalWording()
    {
        QFETCH(int, command);
        QFETCH(int, address);
        QFETCH(QString, message);
        QFETCH(bool, names);
        // Only the command and the address are set, as NamesRefusal reads nothing else of the
        // request.
        TSimRequest request;
        request.Command = command;
        request.Address = address;
        QCOMPARE(NamesRefusal(message, request, DEV_ERR_FLASH_WRITE), names);
    }

    // The failures the judge takes for blocks the link cannot prove
    // written, and the range it reads: by a cause other than the known
    // ones, a lost reply named for a range, or the words; never a refusal,
    // a lost reply at one request, the port's failure, or one that does not
    // name its blocks.
    void unprovenWording_data()
    {
        QTest::addColumn<int>("cause");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("lastAddress");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("first"); // -1: not taken for one
        QTest::addColumn<int>("last");
        // One past TCause::Log serves as the cause the rows call another; the causes pass through
        // the table as int and are cast back in the test.
        const int other = int(TCause::Log) + 1;
        const int noReply = int(TCause::NoReply);
        const int refused = int(TCause::Refused);
        const QString words = QStringLiteral("Ошибка при загрузке прошивки: по линии не подтвердить запись блоков "
                                             "0x00FFC0–0x010000");
        // The outcome's addresses and the range in the words agree, so the range is taken as it
        // stands: two blocks, 0xFFC0 and 0x10000.
        QTest::newRow("another cause, its range") << other << 0xFFC0 << 0x10000 << words << 0xFFC0 << 0x10000;
        QTest::newRow("another cause, one block") << other << 0x10000 << 0x10000 << BlockStage(0x10000) + QStringLiteral("?")
                                                  << 0x10000 << 0x10000;
        // The outcome starts at 0xFF80 but the words start at 0xFFC0, so the message does not name
        // the outcome's blocks and is not accepted.
        QTest::newRow("another cause, the range unnamed") << other << 0xFF80 << 0x10000 << words << -1 << -1;
        // With no address in the outcome, the range has to be read out of the message, even under
        // the no-reply cause.
        QTest::newRow("the words, the range in them alone") << noReply << -1 << -1 << words << 0xFFC0 << 0x10000;
        QTest::newRow("a lost reply for a range") << noReply << 0x40 << 0xC0
                                                  << UnplacedRefusalStage({}, {}, 0x40, 0xC0, 0, 0)
                                                         + ErrorText(ERR_NO_REPLY)
                                                  << 0x40 << 0xC0;
        // First and last address are the same here, which makes it an ordinary lost reply at a
        // known request; the row above spans 0x40 to 0xC0 and leaves open which block it was.
        QTest::newRow("a lost reply at one block") << noReply << 0x40 << 0x40
                                                   << BlockStage(0x40) + ErrorText(ERR_NO_REPLY) << -1 << -1;
        QTest::newRow("a refusal for a range") << refused << 0x40 << 0xC0
                                               << UnplacedRefusalStage({}, {}, 0x40, 0xC0, 0, 0)
                                                      + ErrorText(DEV_ERR_FLASH_WRITE)
                                               << -1 << -1;
        QTest::newRow("the port") << int(TCause::Port) << 0x40 << 0x40 << BlockStage(0x40) + QStringLiteral("порт")
                                  << -1 << -1;
    }

    void unprovenWording()
    {
        QFETCH(int, cause);
        QFETCH(int, address);
        QFETCH(int, lastAddress);
        QFETCH(QString, message);
        QFETCH(int, first);
        QFETCH(int, last);
        TOutcome outcome;
        outcome.Cause = TCause(cause);
        // A row with address -1 stands for an outcome that knows no stage, so both stage fields
        // are set to None rather than Block.
        outcome.Stage = outcome.LastStage = address >= 0 ? TStage::Block : TStage::None;
        outcome.Address = address;
        outcome.LastAddress = lastAddress;
        int from = -1, to = -1;
        // The expected answer is coded in first: -1 means not taken. The range is compared only
        // when one is expected, so what the call leaves in from and to otherwise is not tested.
        QCOMPARE(UnprovenBlocks(outcome, message, from, to), first >= 0);
        if (first >= 0) {
            QCOMPARE(from, first);
            QCOMPARE(to, last);
        }
    }

    // Which blocks the judge sees in doubt by the device's record: the
    // block at 0x40, written at 0.1 s, behind the block at 0 written at 0.
    void inDoubt_data()
    {
        QTest::addColumn<QStringList>("sent"); // "<seconds> <request number> ok|error"
        QTest::addColumn<bool>("flashRight");
        QTest::addColumn<bool>("doubt");
        // The base case the other rows vary: request 1 is answered at 0.05 s, before request 2
        // arrives at 0.1 s, and request 2 gets its one OK 0.05 s later.
        QTest::newRow("one OK in time") << QStringList{"0.05 1 ok", "0.15 2 ok"} << true << false;
        QTest::newRow("no reply") << QStringList{"0.05 1 ok"} << true << true;
        // 1.2 s less the arrival at 0.1 s is 1.1 s, beyond the judge's limit of 0.9 s.
        QTest::newRow("an OK past the deadline") << QStringList{"0.05 1 ok", "1.2 2 ok"} << true << true;
        QTest::newRow("two OKs") << QStringList{"0.05 1 ok", "0.15 2 ok", "0.16 2 ok"} << true << true;
        QTest::newRow("an error") << QStringList{"0.05 1 ok", "0.15 2 error"} << true << true;
        // The only change from the first row is that the reply to request 1 moves from 0.05 s to
        // 0.12 s, between the arrival of request 2 and its OK.
        QTest::newRow("another's reply in its wait") << QStringList{"0.12 1 ok", "0.15 2 ok"} << true << true;
        QTest::newRow("the flash without it") << QStringList{"0.05 1 ok", "0.15 2 ok"} << false << true;
    }

    void inDoubt()
    {
        QFETCH(QStringList, sent);
        QFETCH(bool, flashRight);
        QFETCH(bool, doubt);
        // The trace is written as text and parsed, so the row also goes through SimTrace's reading
        // of requests and replies.
        QByteArray text = "0.000000 rx #1 CE 05 00 03 00 00 00 00\n"
                          "0.100000 rx #2 CE 05 00 03 40 00 00 00\n";
        for (const QString &piece : sent) {
            const QStringList f = piece.split(QLatin1Char(' '));
            // Which error code is sent makes no difference, because InDoubt looks only at whether
            // the reply was an OK.
            const std::vector<std::uint8_t> frame = f[2] == QLatin1String("ok") ? OkFrame() : ErrorFrame(17);
            text += QStringLiteral("%1 tx #%2 reply ").arg(f[0], f[1]).toLatin1()
                    + QByteArray(reinterpret_cast<const char *>(frame.data()), int(frame.size())).toHex(' ') + '\n';
        }
        const SimTrace trace = SimTrace::parse(text);
        // A line the parser did not take would change the doubt for the wrong reason, so the
        // counts are checked first.
        QCOMPARE(trace.Requests.size(), 2);
        QCOMPARE(trace.Replies.size(), sent.size());
        const QByteArray body = PatternBody(2, 3);
        QByteArray flash = body;
        // Overwrites just the second block, with the same number of bytes, so the dump keeps its
        // length and the first block stays right.
        if (!flashRight)
            flash.replace(0x40, 64, QByteArray(64, '\xFF'));
        QCOMPARE(InDoubt(trace, 0x40, body, flash), doubt);
    }

    void upload_data()
    {
        QTest::addColumn<int>("index");
        const quint32 draws = EnvNumber("ZARN_PROPERTY_DRAWS", 50);
        const bool one = qEnvironmentVariableIsSet("ZARN_PROPERTY_DRAW");
        // A single draw wins over ZARN_PROPERTY_DRAWS and ZARN_PROPERTY_PART, and may lie beyond
        // the usual number of draws.
        quint32 first = one ? EnvNumber("ZARN_PROPERTY_DRAW", 0) : 0;
        quint32 end = one ? first + 1 : draws;
        const QStringList part = qEnvironmentVariable("ZARN_PROPERTY_PART").split(QLatin1Char('/'));
        // An unset variable splits into one empty piece, so the size test also leaves the whole
        // range in place when no part is asked for.
        if (!one && part.size() == 2) {
            // K counts from 0. An N that is 0 or not a number becomes 1, which avoids a division
            // by zero.
            const quint32 k = part[0].toUInt(), n = qMax(1u, part[1].toUInt());
            // Multiplying before dividing makes the end of one part the start of the next, with no
            // draw lost or run twice: 50 draws in 4 parts give 0-12, 12-25, 25-37 and 37-50, each
            // end excluded.
            first = draws * k / n;
            end = draws * (k + 1) / n;
        }
        for (quint32 i = first; i < end; ++i)
            QTest::newRow(qPrintable(QStringLiteral("draw %1, %2").arg(i).arg(DrawKind(int(i)))))
                << int(i);
    }

    void upload()
    {
        QFETCH(int, index);
        // Depends only on the run's seed and the index, so a draw can be repeated alone or in
        // another part with the same plan.
        const TDraw draw = MakeDraw(FSeed, index);
        const QString plan = draw.Describe(FSeed);
        const QByteArray body = PatternBody(draw.Blocks, draw.Seed);
        const QByteArray image = MakeImage(body);
        const QString dump = FDir.filePath(QStringLiteral("dump.bin"));
        const QString tracePath = FDir.filePath(QStringLiteral("trace.txt"));
        const QString logPath = FDir.filePath(QStringLiteral("ZarnFirm.log"));
        // The names are the same for each row; a file left by the previous draw could otherwise be
        // judged as this one's.
        for (const QString &path : {dump, tracePath, logPath})
            QFile::remove(path);

        QStringList args{QStringLiteral("--dump"), dump, QStringLiteral("--trace"), tracePath,
                         QStringLiteral("--accept-text"), QString::fromLatin1(ACCEPT_TEXT)};
        if (draw.Baud > 0)
            args << QStringLiteral("--baud") << QString::number(draw.Baud);
        SimProcess sim(args + draw.Faults);
        QVERIFY2(sim.start(), qPrintable(plan));
        // Started once the simulator is seen running, so its readings do not run ahead of the
        // trace's clock. An error in ReturnedAt can then only make a refusal look less surely
        // heard, not blame the uploader for one it had no time to read.
        QElapsedTimer running;
        running.start();

        // If opening the port or the upload throws, the defaults stand: no success, ERR_UNKNOWN,
        // and a return time of 1e9 s that makes any refusal in the trace count as heard.
        TDrawOutcome outcome;
        {
            // Lives in a block of its own so that the link is closed and destroyed before the
            // simulator is stopped and the log is read.
            TZarn zarn;
            zarn.SetWaitMode(draw.Wait);
            zarn.Log().SetFileName(logPath);
            zarn.SetPortName(sim.portPath());
            // The link must run at the rate the simulator paces itself to; an unpaced draw keeps
            // the link's default.
            if (draw.Baud > 0)
                zarn.SetBaudRate(draw.Baud);
            try {
                zarn.Open();
                const TOutcome upload = UploadImage(zarn, image);
                // Taken straight after the return, before the message is put together, as Judge
                // compares it with reply times to within 0.15 s.
                outcome.ReturnedAt = running.nsecsElapsed() / 1e9;
                outcome.Outcome = upload;
                outcome.ErrorCode = upload.Code;
                outcome.Success = upload.Succeeded();
                outcome.LineFailed = upload.Cause == TCause::Port;
                // Laid out as for the message box; Judge compares this text with the stage and
                // error wording. A success leaves it empty.
                if (upload.Failed())
                    outcome.Message = OutcomeText(upload, TLayout::MessageBox);
            } catch (const TPortError &e) {
                outcome.Message = e.Message();
                outcome.LineFailed = true;
            } catch (const TZarnError &e) {
                outcome.Message = e.Message();
            }
            // Closed explicitly so that an error in closing fails the draw with its plan, apart
            // from the verdict on the upload.
            try {
                zarn.Close();
            } catch (const TZarnError &e) {
                QVERIFY2(false, qPrintable(plan + QStringLiteral("\nclosing: ") + e.Message()));
            }
        }
        // Has to come before the dump and the trace are read, so that the simulator is no longer
        // writing them.
        QVERIFY2(sim.stop(), qPrintable(plan + QStringLiteral("\nzarnsim: ") + QString::fromLocal8Bit(sim.standardError())));

        const SimTrace trace = SimTrace::read(tracePath);
        QVERIFY2(!trace.Requests.isEmpty(), qPrintable(plan + QStringLiteral("\nthe trace holds no request")));
        QFile dumpFile(dump);
        // A dump that cannot be opened is judged as an empty flash, which contradicts a reported
        // success and leaves the blocks of a failed upload in doubt.
        const QByteArray flash = dumpFile.open(QIODevice::ReadOnly) ? dumpFile.readAll() : QByteArray();
        // Gives a line feed between entries and none after the last, the form Judge expects when
        // it compares the log with the device's text.
        const QByteArray log = LogEntries(logPath).join('\n');
        const QString wrong = Judge(draw, outcome, trace, body, flash, log);
        const QString keep = qEnvironmentVariable("ZARN_PROPERTY_KEEP");
        // Must run before the final check, because a failing QVERIFY2 returns from the test at
        // once.
        if (!wrong.isEmpty() && !keep.isEmpty()) {
            // The device's record of a failing draw, for a closer look.
            const QString to = QStringLiteral("%1/seed%2-draw%3").arg(keep).arg(FSeed).arg(index);
            QDir().mkpath(to);
            for (const QString &path : {dump, tracePath, logPath}) {
                // QFile::copy does not overwrite, so a copy kept from an earlier run of the same
                // seed and draw has to go first.
                QFile::remove(to + QLatin1Char('/') + QFileInfo(path).fileName());
                QFile::copy(path, to + QLatin1Char('/') + QFileInfo(path).fileName());
            }
        }
        QVERIFY2(wrong.isEmpty(),
                 qPrintable(QStringLiteral("%1\n   %2\n   outcome: %3").arg(wrong, plan,
                                                                          outcome.Success ? QStringLiteral("success")
                                                                                          : outcome.Message.simplified())));
    }
};

// Runs with a QCoreApplication and needs no display. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestProperty)
#include "test_property.moc"
