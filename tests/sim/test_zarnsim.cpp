// zarnsim as every end-to-end test relies on it: a full upload through TZarn
// on its pseudo-terminal leaves the image body in its dump, its verify catches
// a body that differs from the image, commands out of order are refused, and
// --baud makes the line take the time an 8N1 line at that rate takes.

#include "Common/base/Bytes.h"
#include "Common/upload/Upload.h"
#include "Common/link/Zarn.h"
#include "RecordingObserver.h"
#include "SimProcess.h"
#include "TestImages.h"
#include "Common/base/Crc.h"
#include "Common/base/Errors.h"
#include "Common/image/Image.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <csignal>
#include <unistd.h>

namespace {

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<cannot read>");
}

QByteArray BlockPayload(int address, const QByteArray &block)
{
    QByteArray payload;
    payload.append(char(address & 0xFF)).append(char((address >> 8) & 0xFF)).append(char(address >> 16));
    return payload + block;
}

} // namespace

class TestZarnSim : public QObject
{
    Q_OBJECT

private:
    // Starts zarnsim with args plus a dump file and opens a TZarn on it.
    bool Connect(const QStringList &args = {})
    {
        FSim = std::make_unique<SimProcess>(QStringList{"--dump", DumpPath()} + args);
        if (!FSim->start())
            return false;
        FZarn = std::make_unique<TZarn>();
        FZarn->SetPortName(FSim->portPath());
        // A paced simulator runs at its rate; the link is set to the same,
        // as on a real line.
        const int baud = args.indexOf(QStringLiteral("--baud"));
        if (baud >= 0)
            FZarn->SetBaudRate(args.value(baud + 1).toInt());
        FZarn->Open();
        return true;
    }

    QString DumpPath() const { return FDir.filePath("flash.bin"); }

    // Stops the simulator and returns its dump.
    QByteArray StopAndDump()
    {
        FZarn.reset();
        if (!FSim->stop())
            return QByteArray("<zarnsim did not exit cleanly: ") + FSim->standardError() + '>';
        return ReadFile(DumpPath());
    }

    int Send(std::uint8_t command, const QByteArray &payload = {})
    {
        int code = 12345;
        FZarn->Command(command, REPLY_OK, Bytes(payload), std::uint8_t(payload.size()), code);
        return code;
    }

    int WriteBody(const QByteArray &body)
    {
        for (int address = 0; address < body.size(); address += IMAGE_BLOCK_SIZE) {
            const int code = Send(CMD_WRITE_BLOCK, BlockPayload(address, body.mid(address, IMAGE_BLOCK_SIZE)));
            if (code != ERR_SUCCESS)
                return code;
        }
        return ERR_SUCCESS;
    }

    QTemporaryDir FDir;
    std::unique_ptr<SimProcess> FSim;
    std::unique_ptr<TZarn> FZarn;

private Q_SLOTS:
    void initTestCase() { QVERIFY(FDir.isValid()); }

    void cleanup()
    {
        FZarn.reset();
        FSim.reset();
        QFile::remove(DumpPath());
    }

    // The one-second reply deadline from both sides, against the simulator's
    // exact timing: a reply that comes well before it answers the first
    // attempt; one that comes well after it does not, and the request is sent
    // again. 150 ms either side is a margin a loaded machine keeps, and tight
    // enough that a deadline stretched by a fifth shows.
    void replyDeadline_data()
    {
        QTest::addColumn<int>("lateMs");
        QTest::addColumn<int>("sends");
        QTest::newRow("850 ms, in time") << 850 << 1;
        QTest::newRow("1150 ms, too late") << 1150 << 2;
    }

    void replyDeadline()
    {
        QFETCH(int, lateMs);
        QFETCH(int, sends);
        QVERIFY(Connect({"--late", QStringLiteral("1:%1").arg(lateMs)}));
        QSignalSpy sent(FZarn.get(), &TZarn::FrameSent);
        QCOMPARE(Send(CMD_ENTER_LOADER), ERR_SUCCESS);
        QCOMPARE(sent.size(), sends);
    }

    // A test that is killed (a crash, a timeout) takes its simulator with it.
    void simulatorDiesWithItsTest()
    {
        QProcess helper;
        helper.start(QStringLiteral(SIM_ORPHAN_HELPER), {});
        QVERIFY(helper.waitForStarted());
        QVERIFY(helper.waitForFinished(10000));
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
        bool ok = false;
        const pid_t sim = pid_t(helper.readAllStandardOutput().trimmed().toLongLong(&ok));
        QVERIFY2(ok && sim > 0, "the helper printed no simulator pid");
        const auto alive = [sim] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(sim));
            if (!stat.open(QIODevice::ReadOnly))
                return ::kill(sim, 0) == 0;
            const QByteArray fields = stat.readAll();
            const qsizetype close = fields.lastIndexOf(')');
            return close > 0 && fields.mid(close + 2, 1) != "Z"; // a zombie is dead, not yet reaped
        };
        QDeadlineTimer deadline(5000);
        while (alive() && !deadline.hasExpired())
            QTest::qWait(20);
        const bool survived = alive();
        if (survived) // never leave it behind, even when this fails
            ::kill(sim, SIGKILL);
        QVERIFY2(!survived, "the simulator outlived its test");
    }

    // The whole sequence as the window runs it, twice on one simulator with
    // the port closed and opened again in between, as two uploads in a row.
    void fullUpload_data()
    {
        QTest::addColumn<int>("blocks");
        QTest::newRow("one block") << 1;
        QTest::newRow("17 blocks") << 17;
        QTest::newRow("64 KiB, checksum over all of it") << 1024;
        QTest::newRow("64 KiB + 1 block, checksum over the first block") << 1025;
    }
    void fullUpload()
    {
        QFETCH(int, blocks);
        QVERIFY(Connect());
        RecordingObserver observer;
        FZarn->SetObserver(&observer);

        const QByteArray first = PatternBody(blocks, 7);
        TOutcome outcome = UploadImage(*FZarn, MakeImage(first), observer);
        QCOMPARE(outcome.Code, ERR_SUCCESS);
        QVERIFY(outcome.Succeeded());
        QCOMPARE(outcome.Written, first.size());
        // Every stage in order, each block at its address, and the progress
        // up to the whole body.
        QCOMPARE(observer.Stages.size(), 3 + blocks);
        QCOMPARE(observer.Stages.first(), qMakePair(TStage::Enter, -1));
        QCOMPARE(observer.Stages.at(1), qMakePair(TStage::Descriptor, -1));
        for (int block = 0; block < blocks; ++block)
            QCOMPARE(observer.Stages.at(2 + block), qMakePair(TStage::Block, block * IMAGE_BLOCK_SIZE));
        QCOMPARE(observer.Stages.last(), qMakePair(TStage::Verify, -1));
        QCOMPARE(observer.Blocks, blocks);
        QCOMPARE(observer.Written, first.size());
        QCOMPARE(observer.Total, first.size());
        QVERIFY(observer.Retries.isEmpty());
        FZarn->Close();

        // The second image is shorter: the descriptor erased the first.
        const QByteArray second = PatternBody(qMax(1, blocks / 2), 8);
        FZarn->Open();
        outcome = UploadImage(*FZarn, MakeImage(second), observer);
        QCOMPARE(outcome.Code, ERR_SUCCESS);

        QTRY_VERIFY(observer.Lines.size() >= 4);
        QCOMPARE(observer.Lines.at(0), QByteArray("ZARN boot loader 2.1\r"));
        QCOMPARE(observer.Lines.at(1), QByteArray("Firmware accepted, restarting\r"));
        // Each entry as the log has it: the time stamp, two spaces, the text.
        QVERIFY(observer.Entries.at(0).endsWith("  ZARN boot loader 2.1\r\r\n"));
        QCOMPARE(StopAndDump(), second);
    }

    // The verify computes the body checksum of what arrived, the way the
    // image's stored checksum is computed, so a single wrong byte in the
    // covered range fails it with 20, and a good body passes.
    void verifyChecksOnlyWhatArrived_data()
    {
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("flippedByte"); // -1: none
        QTest::addColumn<int>("expected");
        QTest::newRow("intact") << 4 << -1 << ERR_SUCCESS;
        QTest::newRow("first byte") << 4 << 0 << DEV_ERR_TOTAL_CRC;
        QTest::newRow("middle block") << 4 << 2 * 64 + 17 << DEV_ERR_TOTAL_CRC;
        QTest::newRow("last byte") << 4 << 4 * 64 - 1 << DEV_ERR_TOTAL_CRC;
        QTest::newRow("64 KiB, last byte") << 1024 << 65535 << DEV_ERR_TOTAL_CRC;
        QTest::newRow("past 64 KiB, first block") << 1025 << 5 << DEV_ERR_TOTAL_CRC;
        // The checksum covers (size mod 65536) bytes: a flip beyond them is
        // not seen, by the image's own rule.
        QTest::newRow("past 64 KiB, uncovered byte") << 1025 << 1000 << ERR_SUCCESS;
    }
    void verifyChecksOnlyWhatArrived()
    {
        QFETCH(int, blocks);
        QFETCH(int, flippedByte);
        QFETCH(int, expected);
        const QByteArray body = PatternBody(blocks, 3);
        const QByteArray image = MakeImage(body);
        QByteArray sent = body;
        if (flippedByte >= 0)
            sent[flippedByte] = char(sent[flippedByte] ^ 0x10);

        QVERIFY(Connect());
        QCOMPARE(Send(CMD_ENTER_LOADER), ERR_SUCCESS);
        QCOMPARE(Send(CMD_DESCRIPTOR, image.mid(IMAGE_DESCRIPTOR_OFFSET, IMAGE_DESCRIPTOR_SIZE)), ERR_SUCCESS);
        QCOMPARE(WriteBody(sent), ERR_SUCCESS);
        QCOMPARE(Send(CMD_VERIFY, image.mid(IMAGE_BODY_CRC_OFFSET, 2)), expected);
        QCOMPARE(StopAndDump(), sent);
    }

    // A fixed jig: with --after-verify silent a verified board runs its
    // firmware and answers nothing; SIGUSR1 puts a new one on the pins, the
    // one taken off dumped, the new one's flash erased and its loader
    // answering.
    void newBoardOnTheJig()
    {
        QVERIFY(Connect({"--after-verify", "silent"}));
        TLinkPolicy quick;
        quick.Attempts = 1;
        quick.ReplyTimeoutMs = 200;
        FZarn->SetPolicy(quick);
        RecordingObserver observer;
        const QByteArray body = PatternBody(3, 5);
        QCOMPARE(UploadImage(*FZarn, MakeImage(body), observer).Code, ERR_SUCCESS);
        QCOMPARE(Send(CMD_ENTER_LOADER), ERR_NO_REPLY);
        QCOMPARE(::kill(FSim->process().processId(), SIGUSR1), 0);
        QTRY_COMPARE(ReadFile(DumpPath()), body);
        QCOMPARE(Send(CMD_ENTER_LOADER), ERR_SUCCESS);
        QCOMPARE(Send(CMD_VERIFY, QByteArray(2, 0)), DEV_ERR_CMD); // no descriptor on this board yet
        QCOMPARE(StopAndDump(), QByteArray());
    }

    // The dump holds the flash from address 0 to the end of the highest block
    // written, with unwritten blocks erased, whatever order they came in.
    void dumpEqualsWhatWasWritten()
    {
        QVERIFY(Connect());
        const QByteArray a = PatternBody(1, 11), b = PatternBody(1, 12), c = PatternBody(1, 13);
        QCOMPARE(Send(CMD_ENTER_LOADER), ERR_SUCCESS);
        QCOMPARE(Send(CMD_DESCRIPTOR, QByteArray(8, 'd')), ERR_SUCCESS);
        QCOMPARE(Send(CMD_WRITE_BLOCK, BlockPayload(0x0C0, a)), ERR_SUCCESS);
        QCOMPARE(Send(CMD_WRITE_BLOCK, BlockPayload(0x000, b)), ERR_SUCCESS);
        QCOMPARE(Send(CMD_WRITE_BLOCK, BlockPayload(0x040, c)), ERR_SUCCESS);
        QCOMPARE(Send(CMD_WRITE_BLOCK, BlockPayload(0x040, a)), ERR_SUCCESS); // rewritten
        QCOMPARE(StopAndDump(), b + a + QByteArray(64, char(0xFF)) + a);
    }

    // What the device refuses: commands out of order, unknown commands,
    // blocks past the flash or of the wrong size. Nothing refused is written.
    void refusals_data()
    {
        QTest::addColumn<bool>("enter");
        QTest::addColumn<bool>("descriptor");
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("expected");
        const QByteArray block = BlockPayload(0, PatternBody(1));
        QTest::newRow("block before enter") << false << false << int(CMD_WRITE_BLOCK) << block << DEV_ERR_CMD;
        QTest::newRow("block before descriptor") << true << false << int(CMD_WRITE_BLOCK) << block << DEV_ERR_CMD;
        QTest::newRow("descriptor before enter") << false << false << int(CMD_DESCRIPTOR) << QByteArray(8, 'd') << DEV_ERR_CMD;
        QTest::newRow("verify before descriptor") << true << false << int(CMD_VERIFY) << QByteArray(2, 0) << DEV_ERR_CMD;
        QTest::newRow("unknown command") << true << true << 9 << QByteArray() << DEV_ERR_CMD;
        QTest::newRow("last block of the flash")
            << true << true << int(CMD_WRITE_BLOCK) << BlockPayload(4096 - 64, PatternBody(1)) << ERR_SUCCESS;
        QTest::newRow("block past the flash")
            << true << true << int(CMD_WRITE_BLOCK) << BlockPayload(4096 - 63, PatternBody(1)) << DEV_ERR_ADDRESS;
        QTest::newRow("short block") << true << true << int(CMD_WRITE_BLOCK) << block.left(66) << DEV_ERR_LONG_PROG_PACK;
        QTest::newRow("long block") << true << true << int(CMD_WRITE_BLOCK) << block + 'x' << DEV_ERR_LONG_PROG_PACK;
    }
    void refusals()
    {
        QFETCH(bool, enter);
        QFETCH(bool, descriptor);
        QFETCH(int, command);
        QFETCH(QByteArray, payload);
        QFETCH(int, expected);
        QVERIFY(Connect({"--flash-size", "4096"}));
        if (enter)
            QCOMPARE(Send(CMD_ENTER_LOADER), ERR_SUCCESS);
        if (descriptor)
            QCOMPARE(Send(CMD_DESCRIPTOR, QByteArray(8, 'd')), ERR_SUCCESS);
        QCOMPARE(Send(std::uint8_t(command), payload), expected);
        const QByteArray dump = StopAndDump();
        if (expected != ERR_SUCCESS)
            QCOMPARE(dump, QByteArray());
        else
            QCOMPARE(dump.size(), 4096);
    }

    // With --baud each byte takes 10 bit times in both directions: an upload
    // of n blocks moves (5 + 5 + 13 + 5 + n * (72 + 5) + 7 + 5) bytes plus the
    // two diagnostic lines. A functional check with generous bounds, not a
    // performance figure.
    void pacingFollowsTheLineRate_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("blocks");
        QTest::newRow("9600 baud") << 9600 << 12;
        QTest::newRow("57600 baud") << 57600 << 80;
        QTest::newRow("115200 baud") << 115200 << 160;
    }
    void pacingFollowsTheLineRate()
    {
        QFETCH(int, baud);
        QFETCH(int, blocks);
        QVERIFY(Connect({"--baud", QString::number(baud)}));
        const QByteArray body = PatternBody(blocks);
        const int bannerAndAccept = int(qstrlen("ZARN boot loader 2.1\r\n") + qstrlen("Firmware accepted, restarting\r\n"));
        const int bytes = 10 + 13 + 5 + blocks * (72 + 5) + 7 + 5 + bannerAndAccept;
        const double expectedMs = bytes * 10.0 * 1000.0 / baud;

        QElapsedTimer timer;
        timer.start();
        const int code = UploadImage(*FZarn, MakeImage(body)).Code;
        const double elapsedMs = double(timer.nsecsElapsed()) / 1e6;
        QCOMPARE(code, ERR_SUCCESS);
        qInfo("%d bytes at %d baud: %.0f ms on the line, %.0f ms measured", bytes, baud, expectedMs,
              elapsedMs);
        QVERIFY2(elapsedMs >= 0.95 * expectedMs,
                 qPrintable(QStringLiteral("%1 ms, faster than the line allows (%2 ms)").arg(elapsedMs).arg(expectedMs)));
        QVERIFY2(elapsedMs <= 1.5 * expectedMs + 300,
                 qPrintable(QStringLiteral("%1 ms, far slower than the line (%2 ms)").arg(elapsedMs).arg(expectedMs)));
        QCOMPARE(StopAndDump(), body);
    }
};

QTEST_GUILESS_MAIN(TestZarnSim)
#include "test_zarnsim.moc"
