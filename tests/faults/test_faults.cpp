// The fault matrix: every fault zarnsim can put on the line, striking at each
// stage of an upload (enter, descriptor, first, middle and last block,
// verify), against the real upload sequence (TZarn + UploadImage) on a real
// pseudo-terminal. Each cell states its outcome: recovered by a retry and a
// correct upload, or the stage's message with the right result text.
//
// Checked in every cell, whatever the fault:
// - success is reported only when the device's verify passed and its flash
//   holds exactly the image body; every other outcome is reported as a
//   failure with a message;
// - the device's text reaches the log whole and in order: the log's lines
//   are exactly what the device sent outside valid frames (read back from
//   the simulator's trace of every byte it sent).
//
// One test function per fault, one row per stage and way of waiting (in the
// event loop as the window does, on the line as zarnflash does); CTest runs
// the functions in parallel (tests/faults.cmake).

#include "LogFile.h"
#include "Refusal.h"
#include "SimProcess.h"
#include "SimTrace.h"
#include "TestImages.h"
#include "Wire.h"

#include "Common/upload/OutcomeText.h"
#include "Common/upload/Upload.h"
#include "Common/link/Zarn.h"
#include "Common/wire/ResultText.h"
#include "Common/base/Errors.h"
#include "Common/image/Image.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray ACCEPT_TEXT = "verify passed, restarting\r\n";
constexpr int BLOCKS = 4;

// The stages and the zarnsim selector of the request each one sends. With
// four blocks the body addresses are 0, 0x40, 0x80 and 0xC0.
struct TFaultStage
{
    const char *Name;
    const char *Selector;
    int Address; // block stages only
};

const TFaultStage Stages[] = {
    {"enter", "cmd=1", 0},           {"descriptor", "cmd=2", 0},    {"first block", "addr=0", 0},
    {"middle block", "addr=0x80", 0x80}, {"last block", "addr=0xC0", 0xC0}, {"verify", "cmd=4", 0},
};

QString StageMessage(const TFaultStage &stage)
{
    const QByteArray name = stage.Name;
    if (name == "enter")
        return EnterLoaderStage();
    if (name == "descriptor")
        return DescriptorStage();
    if (name == "verify")
        return VerifyStage();
    return BlockStage(stage.Address);
}

// Everything the device sent outside valid reply frames, in order: what its
// text log must hold. Frames are found as the receive parser finds them
// (start byte, length 1..65, header CRC, trailing CRC), their checksums
// reckoned by the simulator's code, not the product's.
QByteArray DeviceText(const QByteArray &sent)
{
    const auto *s = reinterpret_cast<const std::uint8_t *>(sent.constData());
    const int n = int(sent.size());
    QByteArray text;
    int i = 0;
    while (i < n) {
        const std::uint8_t *p = s + i;
        const int l = n - i >= 3 ? p[1] : 0;
        if (p[0] == 0xCB && l >= 1 && l <= 65 && Wire::Crc8(p, 2) == p[2] && i + l + 4 <= n
            && Wire::Crc8(p + 3, std::size_t(l)) == p[3 + l]) {
            i += l + 4;
            continue;
        }
        text += char(p[0]);
        ++i;
    }
    return text;
}

// Whether the device itself passed a verify: its trace shows an OK reply
// frame sent in answer to a verify request. The simulator's own record, so
// the check does not rest on what the uploader believed.
bool DeviceVerified(const QByteArray &trace)
{
    static const QByteArray ok = QByteArray::fromHex("cb01c931e0");
    QSet<QByteArray> verifies;
    for (const QByteArray &line : trace.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 7)
            continue;
        if (fields[1] == "rx" && fields[3] == "CE" && fields[6] == "04")
            verifies.insert(fields[2]);
        if (fields[1] == "tx" && verifies.contains(fields[2])
            && QByteArray::fromHex(fields.mid(4).join()).contains(ok))
            return true;
    }
    return false;
}

// The bytes of every "tx" line of a zarnsim trace, in order.
QByteArray SentBytes(const QByteArray &trace)
{
    QByteArray sent;
    for (const QByteArray &line : trace.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3 || fields[1] != "tx")
            continue;
        for (int i = 3; i < fields.size(); ++i)
            if (fields[i].size() == 2)
                sent += QByteArray::fromHex(fields[i]);
    }
    return sent;
}

// The faults of the paced rows and their outcomes when the device passes
// the verify: duplicated replies recover everywhere; late (the retry took
// the late reply) and lost replies too, except at verify, where the device
// refuses the repeated verify (ERROR_CMD), a refusal that is never dropped.
QStringList LateFaults(const TFaultStage &s)
{
    return {"--late", QStringLiteral("%1#1:1500").arg(s.Selector)};
}
QStringList DropFaults(const TFaultStage &s)
{
    return {"--drop", QStringLiteral("%1#1").arg(s.Selector)};
}
QStringList DuplicateFaults(const TFaultStage &s)
{
    return {"--duplicate", s.Selector};
}
QString Recovered(const TFaultStage &)
{
    return QString();
}
QString RecoveredButVerify(const TFaultStage &s)
{
    return QByteArray(s.Name) == "verify" ? ResultMessage(DEV_ERR_CMD) : QString();
}

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;
    QString FStartDir;

    static void Columns()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QString>("expected"); // empty: a correct upload
        QTest::addColumn<int>("baud");         // 0: unpaced
        QTest::addColumn<int>("wait");         // TZarn::TWaitMode
        QTest::addColumn<int>("blocks");
        // The address the device refuses, for the rows where the link may
        // have to name a range that holds it instead of one block (-1: the
        // exact message expected is checked).
        QTest::addColumn<int>("refused");
    }

    // One cell, once in each way of waiting.
    static void Row(const QString &name, const QStringList &faults, const QString &expected, int baud,
                    int blocks = BLOCKS, int refused = -1)
    {
        const std::pair<const char *, TZarn::TWaitMode> waits[] = {{"events", TZarn::TWaitMode::Events},
                                                                   {"line", TZarn::TWaitMode::Line}};
        for (const auto &[wait, mode] : waits)
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(name, QLatin1String(wait))))
                << faults << expected << baud << int(mode) << blocks << refused;
    }

    // One row per stage. expected: one result text for every stage (empty:
    // the upload must succeed), overridden per stage by exceptions.
    void Rows(const std::function<QStringList(const TFaultStage &)> &faults,
              const std::function<QString(const TFaultStage &)> &result)
    {
        Columns();
        for (const TFaultStage &stage : Stages) {
            const QString text = result(stage);
            Row(QLatin1String(stage.Name), faults(stage), text.isEmpty() ? QString() : StageMessage(stage) + text,
                0);
        }
    }

    // The same on a paced line at baud, two rows per stage: the device
    // passes the verify (result as for Rows), and the device refuses it
    // with error 20, where whatever happened before, the outcome must be the
    // verify's own refusal. Before the mend, a reply still on its way
    // answered the next request and the verify took the last block's OK.
    void PacedRows(int baud, const std::function<QStringList(const TFaultStage &)> &faults,
                   const std::function<QString(const TFaultStage &)> &result)
    {
        Columns();
        for (const TFaultStage &stage : Stages) {
            const QString text = result(stage);
            Row(QStringLiteral("%1, verified").arg(QLatin1String(stage.Name)), faults(stage),
                text.isEmpty() ? QString() : StageMessage(stage) + text, baud);
            Row(QStringLiteral("%1, verify refused").arg(QLatin1String(stage.Name)),
                faults(stage) + QStringList{"--error", "cmd=4:20"},
                VerifyStage() + ResultMessage(DEV_ERR_TOTAL_CRC), baud);
        }
    }

    // What one upload came to: the uploader's word and the device's record.
    struct TCellRun
    {
        QByteArray Body;
        bool Success = false;
        QString Message;
        TOutcome Outcome;
        QByteArray Trace; // the simulator's --trace file
        QByteArray Sent;  // every byte the device sent
        QByteArray Flash; // its dump
    };

    // Uploads an image of blocks against zarnsim with the faults, through
    // the close; check QTest::currentTestFailed() after.
    void Upload(const QStringList &faults, int baud, int wait, int blocks, TCellRun &run)
    {
        run.Body = PatternBody(blocks, 7);
        const QByteArray image = MakeImage(run.Body);
        const QString dump = FDir.filePath(QStringLiteral("dump.bin"));
        const QString trace = FDir.filePath(QStringLiteral("trace.txt"));
        QFile::remove(dump);
        QFile::remove(trace);
        QFile::remove(FDir.filePath(QStringLiteral("ZarnFirm.log")));

        QStringList args{QStringLiteral("--dump"), dump, QStringLiteral("--trace"), trace,
                         QStringLiteral("--accept-text"), QString::fromLatin1(ACCEPT_TEXT)};
        if (baud > 0)
            args << QStringLiteral("--baud") << QString::number(baud);
        SimProcess sim(args + faults);
        QVERIFY(sim.start());

        {
            TZarn zarn;
            zarn.SetWaitMode(TZarn::TWaitMode(wait));
            zarn.Log().SetFileName(QStringLiteral("ZarnFirm.log"));
            zarn.SetPortName(sim.portPath());
            if (baud > 0)
                zarn.SetBaudRate(baud);
            try {
                zarn.Open();
                run.Outcome = UploadImage(zarn, image);
                run.Success = run.Outcome.Succeeded();
                if (run.Outcome.Failed())
                    run.Message = OutcomeText(run.Outcome, TLayout::MessageBox);
            } catch (const TZarnError &e) {
                run.Message = e.Message();
            }
            // What the device still says after the last reply reaches the
            // log: Close reads until the line is quiet.
            try {
                zarn.Close();
            } catch (const TZarnError &e) {
                QVERIFY2(false, qPrintable(e.Message()));
            }
        } // the destructor logs the last unfinished line

        // Text the device prints a while after its last reply is on the
        // line, and in its trace, once that while has passed, whether the
        // link waited for it or not.
        static const QRegularExpression later(QStringLiteral("after-ms=(\\d+)"));
        int lingerMs = 0;
        for (const QString &fault : faults)
            lingerMs = std::max(lingerMs, later.match(fault).captured(1).toInt());
        if (lingerMs > 0)
            QTest::qWait(lingerMs + 100);

        const bool hungUp = faults.join(QLatin1Char(' ')).contains(QLatin1String("--hangup"));
        if (hungUp)
            QVERIFY(sim.waitForExit(5000));
        else
            QVERIFY2(sim.stop(), sim.standardError().constData());

        QFile traceFile(trace);
        QVERIFY(traceFile.open(QIODevice::ReadOnly));
        run.Trace = traceFile.readAll();
        run.Sent = SentBytes(run.Trace);
        QFile dumpFile(dump);
        run.Flash = dumpFile.open(QIODevice::ReadOnly) ? dumpFile.readAll() : QByteArray();
    }

    // Checked after every upload: success only with a verified, correct
    // flash, else a message; the log holds every byte of device text, line
    // by line.
    void CheckInvariants(const TCellRun &run)
    {
        if (run.Success) {
            QVERIFY2(DeviceVerified(run.Trace) && run.Sent.contains(ACCEPT_TEXT),
                     "success reported but the device's verify never passed");
            QVERIFY2(run.Flash == run.Body, "success reported but the device's flash differs from the image");
        } else {
            QVERIFY2(!run.Message.isEmpty(), "a failure without a message");
        }
        QByteArray text = DeviceText(run.Sent);
        if (text.endsWith('\n'))
            text.chop(1);
        QCOMPARE(LogEntries(FDir.filePath(QStringLiteral("ZarnFirm.log"))).join('\n'), text);
    }

    void RunCell()
    {
        QFETCH(QStringList, faults);
        QFETCH(QString, expected);
        QFETCH(int, baud);
        QFETCH(int, wait);
        QFETCH(int, blocks);
        QFETCH(int, refused);

        TCellRun run;
        Upload(faults, baud, wait, blocks, run);
        if (QTest::currentTestFailed())
            return;

        // The outcome of the cell.
        const bool hungUp = faults.join(QLatin1Char(' ')).contains(QLatin1String("--hangup"));
        if (expected.isEmpty()) {
            QVERIFY2(run.Success, qPrintable(run.Message));
        } else {
            QVERIFY(!run.Success);
            if (refused >= 0)
                QVERIFY2(NamesRefusal(run.Message, refused, expected), qPrintable(run.Message));
            else if (hungUp)
                QVERIFY2(run.Message.startsWith(expected), qPrintable(run.Message));
            else
                QCOMPARE(run.Message, expected);
        }
        CheckInvariants(run);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (SimProcess::programPath().isEmpty())
            QSKIP("zarnsim is not built");
        QVERIFY(FDir.isValid());
        FStartDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(FDir.path())); // the log is written in the current directory
    }

    void cleanupTestCase() { QDir::setCurrent(FStartDir); }

    // The device goes mute at the stage: every request of it goes
    // unanswered (it is still received), so the upload cannot get past it.
    void silence_data()
    {
        Rows([](const TFaultStage &s) { return QStringList{"--drop", s.Selector}; },
             [](const TFaultStage &) { return ResultMessage(ERR_NO_REPLY); });
    }
    void silence() { RunCell(); }

    // The first reply of the stage comes 1.5 s late, after the retry went
    // out: it answers the retry, and the retry's own reply, right behind it,
    // answers nothing. At verify the device has started the new firmware and
    // refuses the repeat (ERROR_CMD): a refusal, wherever it comes, fails
    // the upload.
    void lateReply_data() { Rows(LateFaults, RecoveredButVerify); }
    void lateReply() { RunCell(); }

    // The first reply of the stage is lost: the retry recovers. Verify is
    // the exception: the device has verified and started the new firmware,
    // so it refuses the repeated verify (ERROR_CMD) and the uploader reports
    // the failure it was told of; it never claims success it has not seen.
    void droppedReply_data()
    {
        Rows([](const TFaultStage &s) { return QStringList{"--drop", QStringLiteral("%1#1").arg(s.Selector)}; },
             [](const TFaultStage &s) {
                 return QByteArray(s.Name) == "verify" ? ResultMessage(DEV_ERR_CMD) : QString();
             });
    }
    void droppedReply() { RunCell(); }

    // The device refuses the stage's request with an error code: no retry,
    // the stage's message with the code's text.
    void errorCode_data()
    {
        static const QHash<QByteArray, int> codes{
            {"enter", DEV_ERR_PASSWORD},        {"descriptor", DEV_ERR_DEVICE_TYPE},
            {"first block", DEV_ERR_FIRST_BLOCK_CRC}, {"middle block", DEV_ERR_FLASH_WRITE},
            {"last block", DEV_ERR_ADDRESS},    {"verify", DEV_ERR_TOTAL_CRC}};
        Rows([](const TFaultStage &s) {
                 return QStringList{"--error", QStringLiteral("%1:%2").arg(s.Selector).arg(codes[s.Name])};
             },
             [](const TFaultStage &s) { return ResultMessage(codes[s.Name]); });
    }
    void errorCode() { RunCell(); }

    // One bit of the stage's first reply is flipped (its reply code): the
    // frame's CRC no longer matches, so its bytes are device text and the
    // retry recovers; at verify the device refuses the repeat as above.
    void flippedBit_data()
    {
        Rows([](const TFaultStage &s) { return QStringList{"--flip", QStringLiteral("%1#1").arg(s.Selector)}; },
             [](const TFaultStage &s) {
                 return QByteArray(s.Name) == "verify" ? ResultMessage(DEV_ERR_CMD) : QString();
             });
    }
    void flippedBit() { RunCell(); }

    // Every reply of the stage comes twice: the second answers nothing.
    void duplicateReply_data()
    {
        Rows([](const TFaultStage &s) { return QStringList{"--duplicate", s.Selector}; },
             [](const TFaultStage &) { return QString(); });
    }
    void duplicateReply() { RunCell(); }

    // Random bytes (0xCB among them) before each reply of the stage: text.
    void noise_data()
    {
        Rows([](const TFaultStage &s) { return QStringList{"--noise", QStringLiteral("%1:48").arg(s.Selector)}; },
             [](const TFaultStage &) { return QString(); });
    }
    void noise() { RunCell(); }

    // Device text around the reply: a whole line before it, a line the
    // reply frame interrupts, and a line after it.
    void textBurst_data()
    {
        Rows(
            [](const TFaultStage &s) {
                const QString sel = QString::fromLatin1(s.Selector);
                return QStringList{"--text", sel + ":between:status: busy\\r\\n",
                                   "--text", sel + ":inside:flash page written, crc 0x1D0F\\r\\n",
                                   "--text", sel + ":after:ready\\n"};
            },
            [](const TFaultStage &) { return QString(); });
    }
    void textBurst() { RunCell(); }

    // The late, lost and duplicated replies on paced lines, where a reply
    // is still on its way when the next request goes out.
    void lateReply9600_data() { PacedRows(9600, LateFaults, RecoveredButVerify); }
    void lateReply9600() { RunCell(); }
    void lateReply115200_data() { PacedRows(115200, LateFaults, RecoveredButVerify); }
    void lateReply115200() { RunCell(); }
    void droppedReply9600_data() { PacedRows(9600, DropFaults, RecoveredButVerify); }
    void droppedReply9600() { RunCell(); }
    void droppedReply115200_data() { PacedRows(115200, DropFaults, RecoveredButVerify); }
    void droppedReply115200() { RunCell(); }
    void duplicateReply9600_data() { PacedRows(9600, DuplicateFaults, Recovered); }
    void duplicateReply9600() { RunCell(); }
    void duplicateReply115200_data() { PacedRows(115200, DuplicateFaults, Recovered); }
    void duplicateReply115200() { RunCell(); }
    // The same where the line hands each frame over whole, as USB adapters
    // do: the link cannot see the line's pacing, and after a duplicate the
    // requests queue on the line, so the last block's reply comes late.
    // Every reply twice: the link runs ahead of the device by a request per
    // exchange, and dozens of requests are queued when the blocks are done.
    void duplicateReplyWhole9600_data()
    {
        PacedRows(9600, [](const TFaultStage &s) { return DuplicateFaults(s) + QStringList{"--whole"}; }, Recovered);
        Row(QStringLiteral("every reply, verified"), {"--duplicate", "all", "--whole"}, QString(), 9600);
        Row(QStringLiteral("every reply, verify refused"), {"--duplicate", "all", "--whole", "--error", "cmd=4:20"},
            VerifyStage() + ResultMessage(DEV_ERR_TOTAL_CRC), 9600);
    }
    void duplicateReplyWhole9600() { RunCell(); }

    // The device's last words come right behind its answer to the verify;
    // on a paced line they are still on their way when the upload ends,
    // and the log must hold them. Printed a while after that answer, they
    // come after a quiet line: the close waits the longer of a few
    // character times and a floor of its own (a few ms at 115200, 40 ms at
    // 1200, each inside the wait it needs).
    void textAfterTheLastReply_data()
    {
        Columns();
        for (const int baud : {9600, 115200})
            Row(QStringLiteral("%1 baud").arg(baud), {"--text", "cmd=4:after:BYE\\r\\n"}, QString(), baud);
        for (const int ms : {2, 5})
            Row(QStringLiteral("115200 baud, %1 ms later").arg(ms),
                {"--text", QStringLiteral("cmd=4:after-ms=%1:BYE\\r\\n").arg(ms)}, QString(), 115200);
        Row(QStringLiteral("1200 baud, 40 ms later"), {"--text", "cmd=4:after-ms=40:BYE\\r\\n"}, QString(), 1200);
    }
    void textAfterTheLastReply() { RunCell(); }

    // A device refusal is named at the request the device refused, though
    // an earlier reply came twice and the second copy was still on its way.
    // The link tells that by the line's pacing, which it sees from the first
    // frames whose bytes it reads as they come; at 9600 a byte takes a
    // millisecond, which even a sanitizer build on a loaded machine keeps up
    // with. (At 115200 a slow reader may get every frame whole and cannot
    // tell; the verify's own answer still holds there, as the paced rows
    // check.)
    void refusalNamedWhereItHappened_data()
    {
        Columns();
        Row(QStringLiteral("9600 baud"), {"--duplicate", "cmd=1", "--duplicate", "addr=0x40", "--error", "addr=0x80:17"},
            BlockStage(0x80) + ResultMessage(DEV_ERR_FLASH_WRITE), 9600);
    }
    void refusalNamedWhereItHappened() { RunCell(); }

    // An error reply is never dropped. With replies duplicated, the link
    // runs a request ahead of the device per copy it takes as an answer, so
    // the device's refusal of a block comes while a later one is in flight,
    // or while the line settles before the verify; behind an image of more
    // than 64 KiB the verify's 16-bit count of the body cannot catch the
    // block that is missing. The upload fails, naming the refused block or a
    // range of requests that holds it.
    void refusalNeverDropped_data()
    {
        Columns();
        const QString flashWrite = ResultMessage(DEV_ERR_FLASH_WRITE);
        const QStringList everyCopy{"--duplicate", "all", "--whole", "--error", "addr=0xF000:17"};
        Row(QStringLiteral("every reply twice, whole, 115200, a late block of 1026"), everyCopy, flashWrite, 115200,
            1026, 0xF000);
        Row(QStringLiteral("every reply twice, whole, 921600, a late block of 1026"), everyCopy, flashWrite, 921600,
            1026, 0xF000);
        Row(QStringLiteral("blocks' replies twice, whole, 9600"),
            {"--duplicate", "cmd=3", "--whole", "--error", "addr=0x480:18"},
            ResultMessage(DEV_ERR_FIRST_BLOCK_CRC), 9600, 24, 0x480);
        Row(QStringLiteral("descriptor's reply twice, a late reply, 19200"),
            {"--duplicate", "cmd=2", "--late", "addr=0#1:1239", "--error", "addr=0x40:17"}, flashWrite, 19200, 3,
            0x40);
    }
    void refusalNeverDropped() { RunCell(); }

    // Replies the link's count cannot tie to their requests: a reply later
    // than the reply deadline, or than the wait for late replies, among
    // copies or before a block whose refusal is lost, where a count that
    // pairs replies and requests in order takes the wrong reply for a
    // block's or the verify's. Before the mend these ended in success with
    // a block unwritten (the verify's 16-bit count of a body over 64 KiB
    // misses it), in success over the verify's refusal, and in the verify
    // named for a block's refusal. Each row's premise is read from the
    // device's record: which request it refused first with which code, or
    // that it never wrote the block whose every refusal was lost. The
    // upload must fail naming that refusal (its stage, or a range of
    // requests that holds it); for the lost one, a lost reply at that block
    // or the link's word that it cannot prove the blocks of a range that
    // holds it.
    void untiedReplies_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("baud"); // 0: unpaced
        QTest::addColumn<int>("wait"); // TZarn::TWaitMode
        QTest::addColumn<int>("blocks");
        // The request the device refuses: a block's address or PLACE_VERIFY.
        QTest::addColumn<int>("place");
        // Its code; ERR_NO_REPLY: refused with every reply lost.
        QTest::addColumn<int>("code");
        const auto row = [](const char *name, const QStringList &faults, int baud, int blocks, int place, int code) {
            for (const auto &[wait, mode] : {std::pair{"events", TZarn::TWaitMode::Events},
                                             std::pair{"line", TZarn::TWaitMode::Line}})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(name), QLatin1String(wait))))
                    << faults << baud << int(mode) << blocks << place << code;
        };
        const QStringList lostBehindLate{"--late", "addr=0xFFC0:1200", "--error", "addr=0x10000:17",
                                         "--drop", "addr=0x10000"};
        row("late before 64 KiB, the block at it refused unheard, 115200", lostBehindLate, 115200, 1100, 0x10000,
            ERR_NO_REPLY);
        row("late before 64 KiB, the block at it refused unheard, unpaced", lostBehindLate, 0, 1100, 0x10000,
            ERR_NO_REPLY);
        row("late before 64 KiB, the block at it refused unheard, whole, 115200",
            lostBehindLate + QStringList{"--whole"}, 115200, 1100, 0x10000, ERR_NO_REPLY);
        row("blocks' replies twice, the last 2050 ms late, verify refused, whole, 115200",
            {"--whole", "--duplicate", "cmd=3", "--late", "cmd=3#32:2050", "--error", "cmd=4:20"}, 115200, 32,
            PLACE_VERIFY, DEV_ERR_TOTAL_CRC);
        row("every reply twice, the only block's 2100 ms late and refused, whole, 19200",
            {"--whole", "--duplicate", "all", "--late", "3:2100", "--error", "addr=0x0:18"}, 19200, 1, 0,
            DEV_ERR_FIRST_BLOCK_CRC);
    }

    void untiedReplies()
    {
        QFETCH(QStringList, faults);
        QFETCH(int, baud);
        QFETCH(int, wait);
        QFETCH(int, blocks);
        QFETCH(int, place);
        QFETCH(int, code);

        TCellRun run;
        Upload(faults, baud, wait, blocks, run);
        if (QTest::currentTestFailed())
            return;
        const SimTrace trace = SimTrace::parse(run.Trace);

        // The premise, by the device's record.
        const TSimReply *firstRefusal = nullptr;
        for (const TSimReply &reply : trace.Replies)
            if (!reply.Ok) {
                firstRefusal = &reply;
                break;
            }
        if (code == ERR_NO_REPLY) {
            QVERIFY2(!firstRefusal, "the device's refusal reached the line");
            QVERIFY2(run.Flash.mid(place, 64) != run.Body.mid(place, 64), "the device wrote the block");
        } else {
            QVERIFY2(firstRefusal, "the device refused nothing");
            const TSimRequest *refused = trace.request(firstRefusal->Request);
            QVERIFY(refused);
            QCOMPARE(refused->Command == 4 ? PLACE_VERIFY : refused->Address, place);
            QCOMPARE(firstRefusal->Code, code);
        }

        QVERIFY2(!run.Success, code == ERR_NO_REPLY ? qPrintable(QStringLiteral("success reported, though the device "
                                                                                "never wrote the block at 0x%1")
                                                                     .arg(place, 6, 16, QLatin1Char('0')))
                                                    : "success reported, though the device refused a request");
        const QString text = ErrorText(code);
        int first = 0, last = 0;
        if (code == ERR_NO_REPLY && UnprovenBlocks(run.Outcome, run.Message, first, last))
            QVERIFY2(first <= place && place <= last, qPrintable(run.Message.simplified()));
        else
            QVERIFY2(NamesRefusal(run.Message, place, text), qPrintable(run.Message.simplified()));
        CheckInvariants(run);
    }

    // The line goes away when the stage's request arrives (a pulled
    // adapter): the stage's message with the port's loss.
    void hangUp_data()
    {
        Rows([](const TFaultStage &s) { return QStringList{"--hangup-on", s.Selector}; },
             [](const TFaultStage &) { return QStringLiteral("Связь с устройством через порт "); });
    }
    void hangUp() { RunCell(); }
};

QTEST_GUILESS_MAIN(TestFaults)
#include "test_faults.moc"
