// zarnsim's faults as the host sees them on the line: the exact bytes each
// fault puts in (or leaves out of) the reply bursts, their timing, hang-ups,
// and the simulator's own plumbing (--help, --trace, --link, idle CPU). The
// faults must be right, or every fault test of the uploader tests the wrong
// thing.

#include "SimProcess.h"
#include "TestImages.h"
#include "Wire.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace Wire;

// The image's descriptor and stored body checksum, where the file holds them.
constexpr int DESCRIPTOR_AT = 16;
constexpr int BODY_CRC_AT = 8;

QByteArray FrameBytes(std::uint8_t start, std::uint8_t code, const QByteArray &payload = {})
{
    // Wire::Frame gives a vector; the tests join and compare whole bursts, so the bytes are copied
    // into a QByteArray. With the default empty payload the frame carries nothing but its code.
    const std::vector<std::uint8_t> frame = Wire::Frame(
        start, code, reinterpret_cast<const std::uint8_t *>(payload.constData()), std::size_t(payload.size()));
    return QByteArray(reinterpret_cast<const char *>(frame.data()), qsizetype(frame.size()));
}

QByteArray Request(std::uint8_t command, const QByteArray &payload = {})
{
    return FrameBytes(HOST_START, command, payload);
}

// Spelled out byte by byte, so a mistake in Wire::Frame cannot cancel itself out here: start cb,
// length 01, checksum c9 of those two bytes, code 31, closing checksum e0. The bit numbers of the
// flip rows count into these five bytes.
const QByteArray Ok = QByteArray::fromHex("cb01c931e0");
QByteArray Error(int code)
{
    // The code travels as a one-byte payload, which makes an error reply six bytes long, one more
    // than Ok. The noise test counts on that size.
    return FrameBytes(DEVICE_START, REPLY_ERROR, QByteArray(1, char(code)));
}
const QByteArray Banner = "ZARN boot loader 2.1\r\n";
const QByteArray Accept = "Firmware accepted, restarting\r\n";

// The host end of the line without TZarn: raw bytes in and out, with times.
class RawLine
{
public:
    ~RawLine()
    {
        // FFd stays -1 when Open was not called or failed, and then there is nothing to close.
        if (FFd >= 0)
            ::close(FFd);
    }

    bool Open(const QString &path)
    {
        // O_NOCTTY keeps the line from becoming the test's controlling terminal, where a hang-up
        // could signal the test itself. O_NONBLOCK leaves all waiting to poll() in Read, so its
        // time limits hold.
        FFd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (FFd < 0)
            return false;
        // Without raw mode the terminal layer would echo bytes back, hold input until a newline
        // and translate CR and LF, and no byte-for-byte comparison would work.
        termios raw{};
        tcgetattr(FFd, &raw);
        cfmakeraw(&raw);
        return tcsetattr(FFd, TCSANOW, &raw) == 0;
    }

    bool Send(const QByteArray &bytes)
    {
        // A partial write counts as failure, just as an error does. hangUp uses this to show that
        // a closed line takes no more bytes.
        return ::write(FFd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // Reads until nothing has come for quietMs (or totalMs passed); the first
    // byte is awaited up to firstWaitMs (default quietMs). firstMs receives
    // the time from the call to the first byte, -1 if none came.
    QByteArray Read(int quietMs, int totalMs = 5000, qint64 *firstMs = nullptr, int firstWaitMs = -1)
    {
        QElapsedTimer timer;
        timer.start();
        QByteArray got;
        // Zero stands for the moment of the call, so before the first byte the quiet time is
        // measured from there.
        qint64 last = 0;
        if (firstMs)
            *firstMs = -1;
        for (;;) {
            const qint64 now = timer.elapsed();
            const qint64 quiet = got.isEmpty() && firstWaitMs >= 0 ? firstWaitMs : quietMs;
            // Waits for whichever limit comes first. With quietMs 80, the last byte at 30 ms and
            // now at 50 ms, 80 - 20 = 60 ms of quiet are left, well inside a total of 5000.
            const qint64 wait = qMin<qint64>(quiet - (now - last), totalMs - now);
            if (wait <= 0)
                return got;
            pollfd fd{FFd, POLLIN, 0};
            // A timeout or an interrupted poll goes back to the top, where the remaining time is
            // worked out again and an expired limit returns.
            if (::poll(&fd, 1, int(wait)) <= 0)
                continue;
            // A hang-up ends the read at once, without waiting out the quiet time, and hands back
            // what earlier rounds gathered.
            if (fd.revents & (POLLHUP | POLLERR)) {
                FHungUp = true;
                return got;
            }
            char buffer[4096];
            const ssize_t n = ::read(FFd, buffer, sizeof buffer);
            if (n <= 0) {
                // End of file and EIO are how a terminal reports that its other end is gone. Other
                // errors end the read too, but do not count as a hang-up.
                FHungUp = n == 0 || errno == EIO;
                return got;
            }
            // Must come before the append: got is still empty just for the first chunk, so later
            // chunks leave firstMs alone.
            if (firstMs && got.isEmpty())
                *firstMs = timer.elapsed();
            got.append(buffer, int(n));
            last = timer.elapsed();
        }
    }

    // One request and what came back until the line was quiet.
    QByteArray Exchange(const QByteArray &request, int quietMs = 80)
    {
        // A missing reply shows up as an empty array after quietMs of silence. Pauses inside one
        // burst must therefore stay shorter than quietMs, or the burst is cut in two and its rest
        // lands in the next exchange.
        Send(request);
        return Read(quietMs);
    }

    // Set by Read alone and not cleared again, so a hang-up is noticed at the next read, not at
    // the moment it happens.
    bool HungUp() const { return FHungUp; }

private:
    // Owned by this object and closed in the destructor, so a RawLine must not be copied: two
    // copies would close the same descriptor.
    int FFd = -1;
    bool FHungUp = false;
};

const QByteArray Block0 = PatternBody(1, 21);
const QByteArray Block1 = PatternBody(1, 22);

// Enter, descriptor, block 0, block 0x40, verify of the two blocks: requests 1 to 5.
QList<QByteArray> Sequence()
{
    // The image is built from the same two blocks that are sent, so its descriptor and checksum
    // match them and the verify request succeeds once both are written. Block addresses go out low
    // byte first: 0x40 is 40 00 00.
    const QByteArray image = MakeImage(Block0 + Block1);
    return {Request(CMD_ENTER_LOADER),
            Request(CMD_DESCRIPTOR, image.mid(DESCRIPTOR_AT, DESCRIPTOR_SIZE)),
            Request(CMD_WRITE_BLOCK, QByteArray::fromHex("000000") + Block0),
            Request(CMD_WRITE_BLOCK, QByteArray::fromHex("400000") + Block1),
            Request(CMD_VERIFY, image.mid(BODY_CRC_AT, 2))};
}

QByteArray Flipped(QByteArray frame, int bit)
{
    // Bits count from the lowest bit of byte 0: bit 24 is byte 24 / 8 = 3, bit 0, and turns the 31
    // of Ok into 30. The frame is taken by value, so the shared Ok stays as it is. The bit must
    // lie inside the frame.
    frame[bit / 8] = char(frame[bit / 8] ^ (1 << (bit % 8)));
    return frame;
}

} // namespace

typedef QList<QByteArray> ByteList;

// Each test starts its own simulators, so request numbers begin anew and nothing but the directory
// FDir is shared. Qt Test finds the slots by name and runs a test once for each row of the
// function with the same name plus _data.
class TestZarnSimFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // When this fails Qt Test runs none of the other tests, so they may use FDir without checking
    // it.
    void initTestCase() { QVERIFY(FDir.isValid()); }

    // Each fault on the five requests of a small upload, row by row: what the
    // host receives after each request, byte for byte.
    void replyBursts_data()
    {
        // Every row needs five expected bursts, one for each request of Sequence(), because
        // replyBursts() indexes them by request.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<ByteList>("expected");
        const QByteArray nocode = FrameBytes(DEVICE_START, REPLY_ERROR);
        // A header with a valid checksum that announces 0x41 = 65 bytes, which do not follow: the
        // real reply comes straight after these three bytes.
        const QByteArray falseStart = QByteArray::fromHex("cb41") + char(Crc8(reinterpret_cast<const std::uint8_t *>("\xcb\x41"), 2));

        QTest::newRow("no fault") << QStringList{} << ByteList{Banner + Ok, Ok, Ok, Ok, Accept + Ok};
        // The doubled backslashes reach the simulator as plain text such as \r, and it must turn
        // the escapes into bytes itself; \x41 becomes A.
        QTest::newRow("custom lines") << QStringList{"--banner", "hi\\r\\n", "--accept-text", "\\x41\\n"}
                                      << ByteList{"hi\r\n" + Ok, Ok, Ok, Ok, "A\n" + Ok};
        QTest::newRow("silent") << QStringList{"--silent"} << ByteList{"", "", "", "", ""};
        // The request is still carried out, just not answered: the later blocks are taken and the
        // verify request is accepted.
        QTest::newRow("drop 2") << QStringList{"--drop", "2"} << ByteList{Banner + Ok, "", Ok, Ok, Accept + Ok};
        // The accepted verify in the last burst is the proof that both blocks were written
        // although their replies are missing.
        QTest::newRow("drop 3:4, blocks still written")
            << QStringList{"--drop", "3:4"} << ByteList{Banner + Ok, Ok, "", "", Accept + Ok};
        QTest::newRow("drop addr=0x40") << QStringList{"--drop", "addr=0x40"} << ByteList{Banner + Ok, Ok, Ok, "", Accept + Ok};
        QTest::newRow("drop keeps the device's text")
            << QStringList{"--drop", "1"} << ByteList{Banner, Ok, Ok, Ok, Accept + Ok};
        // Here the 3 is a command, write block, so both blocks are refused with 17. Nothing was
        // written, so verify fails with 20. In --error the leading number is a request instead.
        QTest::newRow("error on every block, none written")
            << QStringList{"--error-cmd", "3:17"} << ByteList{Banner + Ok, Ok, Error(17), Error(17), Error(20)};
        QTest::newRow("error on the second block")
            << QStringList{"--error-addr", "0x40:21"} << ByteList{Banner + Ok, Ok, Ok, Error(21), Error(20)};
        // The second request with command 3 is the fourth of the sequence, the block at 0x40.
        QTest::newRow("error on the second write-block request")
            << QStringList{"--error", "cmd=3#2:24"} << ByteList{Banner + Ok, Ok, Ok, Error(24), Error(20)};
        QTest::newRow("error by request number, no code byte")
            << QStringList{"--error", "5:nocode"} << ByteList{Banner + Ok, Ok, Ok, Ok, nocode};
        QTest::newRow("reject descriptor, blocks then refused")
            << QStringList{"--reject-descriptor", "19"} << ByteList{Banner + Ok, Error(19), Error(23), Error(23), Error(23)};
        // Bits are counted from the start of the reply frame, not of the burst, so the banner in
        // front stays whole.
        QTest::newRow("flip, default bit") << QStringList{"--flip", "1"}
                                           << ByteList{Banner + Flipped(Ok, 24), Ok, Ok, Ok, Accept + Ok};
        QTest::newRow("flip bit 39 of the verify reply") << QStringList{"--flip", "cmd=4:39"}
                                                         << ByteList{Banner + Ok, Ok, Ok, Ok, Accept + Flipped(Ok, 39)};
        QTest::newRow("duplicate the second block's reply")
            << QStringList{"--duplicate", "cmd=3#2"} << ByteList{Banner + Ok, Ok, Ok, Ok + Ok, Accept + Ok};
        // The reply frame is doubled, but not the device's text before it.
        QTest::newRow("duplicate all") << QStringList{"--duplicate", "all"}
                                       << ByteList{Banner + Ok + Ok, Ok + Ok, Ok + Ok, Ok + Ok, Accept + Ok + Ok};
        QTest::newRow("text before, with CR") << QStringList{"--text", "2:before:abc\\r\\n"}
                                              << ByteList{Banner + Ok, "abc\r\n" + Ok, Ok, Ok, Accept + Ok};
        QTest::newRow("text after, without CR") << QStringList{"--text", "cmd=2:after:xyz\\n"}
                                                << ByteList{Banner + Ok, Ok + "xyz\n", Ok, Ok, Accept + Ok};
        // The text has seven bytes once unescaped; the reply frame lands after the first three,
        // splitting it into "hel" and "lo\r\n".
        QTest::newRow("text inside") << QStringList{"--text", "3:inside:hello\\r\\n"}
                                     << ByteList{Banner + Ok, Ok, "hel" + Ok + "lo\r\n", Ok, Accept + Ok};
        QTest::newRow("text between bursts") << QStringList{"--text", "all:between:#\\n"}
                                             << ByteList{"#\n" + Banner + Ok, "#\n" + Ok, "#\n" + Ok, "#\n" + Ok, "#\n" + Accept + Ok};
        // 30 ms is less than the 80 ms of quiet that Exchange waits for, so the text still falls
        // into the same read. The stall row below relies on the same margin.
        QTest::newRow("text 30 ms after the burst") << QStringList{"--text", "cmd=2:after-ms=30:late\\r\\n"}
                                                    << ByteList{Banner + Ok, Ok + "late\r\n", Ok, Ok, Accept + Ok};
        // Fixes the order within one reply: the frame, the "after" text, the duplicate frame, then
        // the "after-ms" text, even with a delay of 0 and though it is given first on the command
        // line.
        QTest::newRow("text after the burst, behind its duplicate")
            << QStringList{"--duplicate", "2", "--text", "2:after-ms=0:z", "--text", "2:after:y"}
            << ByteList{Banner + Ok, Ok + "y" + Ok + "z", Ok, Ok, Accept + Ok};
        QTest::newRow("false start") << QStringList{"--false-start", "4"}
                                     << ByteList{Banner + Ok, Ok, Ok, falseStart + Ok, Accept + Ok};
        QTest::newRow("stall, bytes unchanged") << QStringList{"--stall", "2:30"}
                                                << ByteList{Banner + Ok, Ok, Ok, Ok, Accept + Ok};
        // Dropping the reply to request 2 leaves its added text. On request 3 both copies carry
        // the flipped bit, so the duplicate repeats the damaged frame: cb becomes ca twice.
        QTest::newRow("combined on one request")
            << QStringList{"--drop", "2", "--text", "2:before:x", "--duplicate", "3", "--flip", "3:0"}
            << ByteList{Banner + Ok, "x", Flipped(Ok, 0) + Flipped(Ok, 0), Ok, Accept + Ok};
    }
    void replyBursts()
    {
        QFETCH(QStringList, args);
        QFETCH(ByteList, expected);
        SimProcess sim(args);
        QVERIFY(sim.start());
        RawLine line;
        QVERIFY(line.Open(sim.portPath()));
        const QList<QByteArray> requests = Sequence();
        for (int i = 0; i < requests.size(); ++i) {
            const QByteArray got = line.Exchange(requests[i]);
            QVERIFY2(got == expected[i], qPrintable(QStringLiteral("request %1: got %2, expected %3")
                                                        .arg(i + 1)
                                                        .arg(QString::fromLatin1(got.toHex(' ')),
                                                             QString::fromLatin1(expected[i].toHex(' ')))));
        }
        QVERIFY(sim.stop());
    }

    // Noise: the seed fixes it, it always holds 0xCB but never a frame
    // header, and the reply still ends the burst.
    void noise()
    {
        // QVERIFY cannot be used in a lambda that returns a value, so failures come back as data:
        // an empty array when the start fails, or a "bad burst" text. Either one fails the size
        // check on the first run.
        const auto run = [](const QString &seed) {
            SimProcess sim({"--noise", "40", "--seed", seed});
            RawLine line;
            QByteArray all;
            if (!sim.start() || !line.Open(sim.portPath()))
                return all;
            for (int i = 0; i < 20; ++i) {
                // The loader is not entered first; this request is answered with Error(23) each
                // time, which makes all 20 bursts alike but for the noise: 40 + 6 = 46 bytes.
                const QByteArray got = line.Exchange(Request(9));
                if (got.size() != 40 + 6 || !got.endsWith(Error(23)))
                    return QByteArray("bad burst: ") + got.toHex(' ');
                all += got;
            }
            return all;
        };
        const QByteArray first = run("5");
        QCOMPARE(first.size(), 20 * 46);
        QCOMPARE(run("5"), first);
        QVERIFY(run("6") != first);
        for (int burst = 0; burst < 20; ++burst) {
            const QByteArray noise = first.mid(burst * 46, 40);
            QVERIFY2(noise.contains(char(0xCB)), qPrintable(noise.toHex(' ')));
            // No header anywhere before the real reply, counting the bytes
            // that follow the noise.
            const QByteArray withReply = first.mid(burst * 46, 46);
            // A header could begin in the last two noise bytes and be completed by the reply. At i
            // = 39 the three bytes are noise byte 39 and reply bytes 0 and 1, so the check runs
            // over all 46 bytes.
            for (int i = 0; i < 40; ++i) {
                const auto *p = reinterpret_cast<const std::uint8_t *>(withReply.constData()) + i;
                // The three conditions that make a header: the start byte, a length in range and a
                // checksum that matches the first two bytes.
                const bool header = p[0] == DEVICE_START && p[1] >= 1 && p[1] <= MAX_REPLY_LENGTH
                                    && Crc8(p, 2) == p[2];
                QVERIFY2(!header, qPrintable(QStringLiteral("header at %1 of %2").arg(i).arg(QString::fromLatin1(withReply.toHex(' ')))));
            }
        }
    }

    // The time-shaping faults: when the reply's first and last bytes come.
    void timing_data()
    {
        // A late reply moves the first byte, so its bounds start at the delay. A stalled one
        // begins at once and ends late, so it needs a small maxFirstMs with a large minLastMs.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("request"); // 1-based, in the sequence above
        QTest::addColumn<int>("minFirstMs");
        QTest::addColumn<int>("maxFirstMs");
        QTest::addColumn<int>("minLastMs");
        QTest::newRow("late 2:700") << QStringList{"--late", "2:700"} << 2 << 700 << 1000 << 700;
        QTest::newRow("late cmd=4:1200") << QStringList{"--late", "cmd=4:1200"} << 5 << 1200 << 1500 << 1200;
        QTest::newRow("stall 3:600") << QStringList{"--stall", "3:600"} << 3 << 0 << 200 << 600;
        QTest::newRow("flash-ms 300") << QStringList{"--flash-ms", "300"} << 3 << 300 << 600 << 300;
        // The refusal must come within 200 ms, less than the 300 ms that writing the block would
        // take.
        QTest::newRow("flash-ms is not spent on a refused block")
            << QStringList{"--flash-ms", "300", "--error", "3:17"} << 3 << 0 << 200 << 0;
        // The text comes first and the reply about 20 ms later; 15 leaves room for timer jitter.
        QTest::newRow("text between, 20 ms ahead") << QStringList{"--text", "2:between:t\\n"} << 2 << 0 << 200 << 15;
    }
    void timing()
    {
        QFETCH(QStringList, args);
        QFETCH(int, request);
        QFETCH(int, minFirstMs);
        QFETCH(int, maxFirstMs);
        QFETCH(int, minLastMs);
        SimProcess sim(args);
        QVERIFY(sim.start());
        RawLine line;
        QVERIFY(line.Open(sim.portPath()));
        const QList<QByteArray> requests = Sequence();
        // Brings the device to the state the tested request needs. Exchange waits 80 ms for a
        // first byte, so a row that delays one of these earlier replies for longer would fail
        // here.
        for (int i = 0; i + 1 < request; ++i)
            QVERIFY(!line.Exchange(requests[i]).isEmpty());

        QElapsedTimer timer;
        timer.start();
        QVERIFY(line.Send(requests[request - 1]));
        qint64 first = -1;
        // The first byte may take up to 3 s, but after it 10 ms of quiet ends the read, so the
        // time taken below stays close to the real last byte. The loop then picks up what a stall
        // or an early text left outstanding.
        QByteArray got = line.Read(10, 3000, &first, 3000);
        // Read on until the reply frame is complete.
        while (!got.endsWith(Ok) && !got.endsWith(Error(17)) && timer.elapsed() < 3000)
            got += line.Read(10, 3000);
        const qint64 last = timer.elapsed();
        QVERIFY2(got.endsWith(Ok) || got.endsWith(Error(17)), got.toHex(' '));
        QVERIFY2(first >= minFirstMs && first <= maxFirstMs, qPrintable(QString::number(first)));
        QVERIFY2(last >= minLastMs, qPrintable(QString::number(last)));
        QVERIFY(sim.stop());
    }

    // after-ms=N: the text comes on its own, N ms after the reply's last
    // byte, and the device answers nothing else meanwhile.
    void textLaterOnItsOwn()
    {
        SimProcess sim({"--text", "1:after-ms=300:later\\r\\n"});
        QVERIFY(sim.start());
        RawLine line;
        QVERIFY(line.Open(sim.portPath()));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(line.Send(Request(CMD_ENTER_LOADER)));
        qint64 first = -1;
        qint64 readFrom = timer.elapsed();
        // The 150 ms of quiet must be shorter than the 300 ms delay, or this read would swallow
        // the text as well.
        QCOMPARE(line.Read(150, 3000, &first, 3000), Banner + Ok); // the line is quiet after the reply
        // Read measures from its own start, so adding readFrom puts both moments on the same
        // timer.
        const qint64 replyAt = readFrom + first;
        QVERIFY(line.Send(Request(9)));
        readFrom = timer.elapsed();
        // Request 9 goes out about 150 ms after the reply, while the text is still pending. Its
        // answer must come behind the text, which shows the device was busy until then.
        QCOMPARE(line.Read(150, 3000, &first, 3000), QByteArray("later\r\n") + Error(23));
        const qint64 textAt = readFrom + first;
        // Less only by how late the reader saw the reply.
        QVERIFY2(textAt - replyAt >= 250, qPrintable(QString::number(textAt - replyAt)));
        QVERIFY(sim.stop());
    }

    // A late reply keeps the device busy: the next request, sent at once,
    // is answered after it, in order.
    void lateReplyHoldsTheNextOne()
    {
        SimProcess sim({"--late", "1:400"});
        QVERIFY(sim.start());
        RawLine line;
        QVERIFY(line.Open(sim.portPath()));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(line.Send(Request(CMD_ENTER_LOADER)));
        // Sent without waiting for the first reply; the request has to stay queued on the line for
        // the 400 ms.
        QVERIFY(line.Send(Request(9)));
        qint64 first = -1;
        QCOMPARE(line.Read(150, 3000, &first, 3000), Banner + Ok + Error(23));
        QVERIFY2(first >= 400, qPrintable(QString::number(first)));
    }

    // Hang-ups: the line goes away as a pulled adapter, the simulator exits
    // by itself and still writes its dump.
    void hangUp_data()
    {
        // With "after", the named request is still carried out and answered; with "on", it is
        // neither, so its expected burst is empty and its block does not count in blocksWritten.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<ByteList>("expected"); // replies before the line goes
        QTest::addColumn<int>("blocksWritten");
        QTest::newRow("after request 3") << QStringList{"--hangup-after", "3"} << ByteList{Banner + Ok, Ok, Ok} << 1;
        QTest::newRow("after the second block")
            << QStringList{"--hangup-after", "addr=0x40"} << ByteList{Banner + Ok, Ok, Ok, Ok} << 2;
        QTest::newRow("on request 3, unanswered and not written")
            << QStringList{"--hangup-on", "3"} << ByteList{Banner + Ok, Ok, ""} << 0;
    }
    void hangUp()
    {
        QFETCH(QStringList, args);
        QFETCH(ByteList, expected);
        QFETCH(int, blocksWritten);
        const QString dump = FDir.filePath("hangup.bin");
        // The rows share one file name, so a dump left by the previous row could otherwise pass
        // for this one's.
        QFile::remove(dump);
        SimProcess sim(QStringList{"--dump", dump} + args);
        QVERIFY(sim.start());
        RawLine line;
        QVERIFY(line.Open(sim.portPath()));
        const QList<QByteArray> requests = Sequence();
        for (int i = 0; i < expected.size(); ++i) {
            QVERIFY(!line.HungUp());
            QCOMPARE(line.Exchange(requests[i], 300), expected[i]);
        }
        // The last exchange may have ended by quiet just before the line went, so one more read of
        // up to 2 s gives the hang-up time to show.
        if (!line.HungUp())
            line.Read(2000, 2000);
        QVERIFY(line.HungUp());
        QVERIFY(sim.waitForExit(3000));
        QCOMPARE(sim.process().exitCode(), 0);
        // Matches the simulator's own Russian message, so rewording it there breaks this check.
        QVERIFY(QString::fromUtf8(sim.standardError()).contains(QStringLiteral("линия закрыта после запроса")));
        // The port's name may still exist, since the system can give it to a new terminal. In that
        // case the old descriptor must refuse to send.
        QVERIFY(!QFileInfo::exists(sim.portPath()) || !line.Send(requests[0]));
        // One block gives Block0, two give the whole body. With none the dump must exist and be
        // empty, because a missing file reads as "<cannot read>".
        QCOMPARE(ReadFile(dump), (Block0 + Block1).left(blocksWritten * BLOCK_SIZE));
    }

    // --trace records requests and replies with time stamps, in hex, and
    // notes dropped replies; --link points at the slave while running.
    void traceAndLink()
    {
        const QString trace = FDir.filePath("trace.txt");
        const QString link = FDir.filePath("zarn-port");
        SimProcess sim({"--trace", trace, "--link", link, "--drop", "2"});
        QVERIFY(sim.start());
        QCOMPARE(QFileInfo(link).symLinkTarget(), sim.portPath());
        RawLine line;
        // Opened through the link, not the port's own path, so the link is shown to work as well
        // as to point at the right place.
        QVERIFY(line.Open(link));
        QCOMPARE(line.Exchange(Request(CMD_ENTER_LOADER)), Banner + Ok);
        QCOMPARE(line.Exchange(Request(CMD_DESCRIPTOR, "12345678")), QByteArray());
        QVERIFY(sim.stop());
        // exists() follows the link and is false for a dangling one, so isSymLink() is needed to
        // catch a link left behind after its target has gone.
        QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());

        // Read after stop(), when the simulator has finished writing. The final newline leaves an
        // empty fifth piece.
        const QList<QByteArray> lines = ReadFile(trace).split('\n');
        QCOMPARE(lines.size(), 4 + 1); // rx, tx, rx, dropped, and the final newline
        const QRegularExpression stamp(QStringLiteral("^ *\\d+\\.\\d{6} "));
        for (int i = 0; i < 4; ++i)
            QVERIFY2(stamp.match(QString::fromLatin1(lines[i])).hasMatch(), lines[i].constData());
        QVERIFY2(lines[0].endsWith(" rx #1 CE 01 36 01 5E"), lines[0].constData());
        // The whole burst is one line: 0D 0A is the end of the banner, and the Ok frame follows
        // it.
        QVERIFY2(lines[1].contains(" tx #1 ") && lines[1].endsWith(" 0D 0A CB 01 C9 31 E0"), lines[1].constData());
        QVERIFY2(lines[2].contains(" rx #2 CE 09 "), lines[2].constData());
        QVERIFY2(lines[3].endsWith("#2 reply dropped"), lines[3].constData());
    }

    // Between uploads the port is closed and opened again; the simulator must
    // neither lose the line nor spin while nobody holds it.
    void idleBetweenOpens()
    {
        SimProcess sim;
        QVERIFY(sim.start());
        // Each pass closes the port when line goes out of scope, so the simulator sees five opens
        // and closes, the last one just before the idle time is measured.
        for (int i = 0; i < 5; ++i) {
            RawLine line;
            QVERIFY(line.Open(sim.portPath()));
            QCOMPARE(line.Exchange(Request(9), 50), Error(23));
        }
        const qint64 before = CpuTicks(sim.process().processId());
        if (before < 0)
            QSKIP("the simulator's CPU time cannot be read from /proc here");
        QTest::qWait(1000);
        const qint64 after = CpuTicks(sim.process().processId());
        QVERIFY2(after >= 0, "the simulator's CPU time could not be read a second time");
        const qint64 used = after - before;
        // At the usual 100 ticks a second, 5 ticks are 50 ms of CPU time, while a loop that spins
        // through the whole second would use about 100.
        QVERIFY2(used >= 0 && used <= 5, qPrintable(QStringLiteral("%1 ticks of CPU in 1 s idle").arg(used)));
        RawLine line;
        QVERIFY(line.Open(sim.portPath()));
        // The first enter request of this run, so the banner is still due; the earlier requests
        // must not have used it up.
        QCOMPARE(line.Exchange(Request(CMD_ENTER_LOADER)), Banner + Ok);
    }

    // --help names every option; a wrong option is refused by name.
    void commandLine()
    {
        QProcess help;
        help.start(SimProcess::programPath(), {"--help"});
        QVERIFY(help.waitForFinished(5000));
        QCOMPARE(help.exitCode(), 0);
        const QByteArray text = help.readAllStandardOutput();
        // The space after "--error" matters: without it "--error-cmd" or "--error-addr" would
        // satisfy the search.
        for (const char *option : {"--baud", "--flash-ms", "--flash-size", "--banner", "--accept-text", "--dump",
                                   "--trace", "--link", "--seed", "--silent", "--late", "--drop", "--error ",
                                   "--error-cmd", "--error-addr", "--reject-descriptor", "--flip", "--duplicate",
                                   "--text", "--noise", "--false-start", "--stall", "--hangup-after", "--hangup-on"})
            QVERIFY2(text.contains(option), option);

        // In turn: an unknown option, a selector without its value, request 0 although counting
        // starts at 1, a command that does not fit in a byte, an unknown text position, and an
        // option with its value missing.
        for (const QStringList &bad : {QStringList{"--bogus"}, QStringList{"--late", "2"}, QStringList{"--drop", "0"},
                                       QStringList{"--error", "cmd=300:1"}, QStringList{"--text", "1:under:x"},
                                       QStringList{"--baud"}}) {
            QProcess sim;
            sim.start(SimProcess::programPath(), bad);
            // An option wrongly accepted would leave the simulator running, and this wait would
            // time out.
            QVERIFY(sim.waitForFinished(5000));
            QCOMPARE(sim.exitCode(), 2);
            QVERIFY2(sim.readAllStandardError().contains(bad[0].toLatin1()), qPrintable(bad.join(' ')));
            QCOMPARE(sim.readAllStandardOutput(), QByteArray());
        }
    }

private:
    static QByteArray ReadFile(const QString &path)
    {
        QFile file(path);
        // The marker keeps an unreadable file apart from an empty one, which is a valid dump when
        // no block was written.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<cannot read>");
    }

    // utime + stime of a process, in clock ticks; -1 when they cannot be read.
    static qint64 CpuTicks(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray text = stat.readAll();
        // The process name stands in parentheses and may itself hold spaces or a closing
        // parenthesis, so the last one is the reliable end.
        const qsizetype close = text.lastIndexOf(')');
        if (close < 0)
            return -1;
        // Skipping ") " makes the state, field 3 of the line, index 0. User time is field 14, so
        // index 11, and system time, field 15, is index 12.
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        bool userOk = false, systemOk = false;
        // value() gives an empty array when the line is too short; the conversion then fails and
        // the result is -1, not a wrong count.
        const qint64 user = fields.value(11).toLongLong(&userOk);
        const qint64 system = fields.value(12).toLongLong(&systemOk);
        return userOk && systemOk ? user + system : -1;
    }

    // Holds the dump, the trace and the link, and is removed with its contents when the test
    // object goes.
    QTemporaryDir FDir;
};

// Runs without a display. The moc output is included below because the class with Q_OBJECT is
// defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestZarnSimFaults)
#include "test_zarnsim_faults.moc"
