// The receive parser on its own, fed bytes directly: reply frames taken or
// dropped, device text turned into lines, bytes held back only while they may
// still begin a frame; and the device log behind it when a write fails.

#include "Common/link/DeviceLog.h"
#include "Common/wire/ReceiveParser.h"
#include "Common/wire/ZarnProtocol.h"
#include "Common/base/Errors.h"
#include "LogFile.h"
#include "Wire.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

const QByteArray ok = Hex("cb01c931e0");         // REPLY_OK, no data
const QByteArray error19 = Hex("cb022b3213c3");  // REPLY_ERROR, code 19

} // namespace

class TestParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QVERIFY(FDir.isValid());
        QVERIFY(QDir::setCurrent(FDir.path()));
        QFile::remove(FDir.filePath("ZarnFirm.log"));
    }

    void scan_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<int>("expected"); // the awaited reply code, 0: no request outstanding
        QTest::addColumn<bool>("final");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("rest");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QByteArray>("textLine");
        using L = QList<QByteArray>;

        QTest::newRow("awaited reply taken") << L{ok} << 0x31 << false << ok << QByteArray() << L{} << QByteArray();
        QTest::newRow("reply with no request outstanding is dropped")
            << L{ok} << 0 << false << QByteArray() << QByteArray() << L{} << QByteArray();
        QTest::newRow("error reply taken whatever code is awaited")
            << L{error19} << 0x35 << false << error19 << QByteArray() << L{} << QByteArray();
        QTest::newRow("reply of another code dropped, next one taken")
            << L{Hex("cb01c933") + char(0x5c) + ok} << 0x31 << false << ok << QByteArray() << L{} << QByteArray();
        QTest::newRow("text line keeps its CR, then the reply")
            << L{"boot\r\n" + ok} << 0x31 << false << ok << QByteArray() << L{"boot\r"} << QByteArray();
        QTest::newRow("text and frame split across chunks")
            << L{"bo", "ot\r\nrea", "dy" + ok.left(2), ok.mid(2)} << 0x31 << false << ok << QByteArray()
            << L{"boot\r"} << QByteArray("ready");
        QTest::newRow("a short line at the end is logged at once")
            << L{"hello\n"} << 0 << false << QByteArray() << QByteArray() << L{"hello"} << QByteArray();
        QTest::newRow("what may begin a frame is held back")
            << L{"ab" + ok.left(3)} << 0x31 << false << QByteArray() << ok.left(3) << L{} << QByteArray("ab");
        QTest::newRow("any byte is text, NUL and a bad 0xCB header too")
            << L{QByteArray("a\0b", 3) + Hex("cb0000") + "\n"} << 0 << false << QByteArray() << QByteArray()
            << L{QByteArray("a\0b", 3) + Hex("cb0000")} << QByteArray();
        QTest::newRow("second reply waits while the first is held")
            << L{ok + error19} << 0x31 << false << ok << error19 << L{} << QByteArray();

        // 0xCB 0x40 with a matching header CRC announces 64 more bytes.
        const QByteArray falseStart = Hex("cb40") + char(Crc8Of(Hex("cb40")));
        QTest::newRow("incomplete false start stops the scan")
            << L{"x" + falseStart + "yz" + ok} << 0x31 << false << QByteArray() << falseStart + "yz" + ok << L{}
            << QByteArray("x");
        QTest::newRow("final scan steps over an incomplete false start")
            << L{"x" + falseStart + "yz" + ok} << 0x31 << true << ok << QByteArray() << L{}
            << QByteArray("x" + falseStart + "yz");
    }

    void scan()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(int, expected);
        QFETCH(bool, final);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, rest);
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QByteArray, textLine);

        TReceiveParser parser;
        QList<QByteArray> logged;
        parser.OnLine = [&](const QByteArray &line) { logged << line; };
        if (expected != 0)
            parser.Expect(std::uint8_t(expected));
        for (const QByteArray &chunk : chunks)
            parser.ProcessInput(chunk, false);
        if (final)
            parser.ProcessInput(QByteArray(), true);

        QCOMPARE(parser.Reply().toByteArray(), reply);
        QCOMPARE(parser.RxBuffer(), rest);
        QCOMPARE(logged, lines);
        QCOMPARE(parser.TextLine(), textLine);
    }

    // Bytes that came while a reply was held answer the next request once
    // it is sent; the end of the stream turns every held byte into text.
    void heldBytesAnswerTheNextRequest()
    {
        TReceiveParser parser;
        QList<QByteArray> logged;
        QList<QByteArray> dropped;
        parser.OnLine = [&](const QByteArray &line) { logged << line; };
        parser.OnFrame = [&](QByteArrayView frame, bool accepted, std::uint64_t) {
            if (!accepted)
                dropped << frame.toByteArray();
        };
        parser.Expect(REPLY_OK);
        parser.ProcessInput(ok + "late\r\n" + error19, false);
        QCOMPARE(parser.Reply().toByteArray(), ok);
        QCOMPARE(logged, QList<QByteArray>());
        parser.Expect(REPLY_OK);
        QCOMPARE(parser.Reply().toByteArray(), QByteArray());
        parser.ProcessInput(QByteArray(), false);
        QCOMPARE(parser.Reply().toByteArray(), error19);
        QCOMPARE(logged, QList<QByteArray>{"late\r"});

        parser.EndWait();
        parser.ProcessInput("x" + ok + "no line feed" + ok.left(2), false);
        parser.Finish();
        QCOMPARE(dropped, QList<QByteArray>{ok});
        QCOMPARE(logged, (QList<QByteArray>{"late\r", "xno line feed" + ok.left(2)}));
        QCOMPARE(parser.RxBuffer(), QByteArray());
        QCOMPARE(parser.TextLine(), QByteArray());
    }

    // The end of the stream after a frame start whose frame never came: a
    // frame inside its span is a frame, not the device's text.
    void endOfStreamStepsOverAFalseStart()
    {
        TReceiveParser parser;
        QList<QByteArray> logged;
        QList<QByteArray> dropped;
        parser.OnLine = [&](const QByteArray &line) { logged << line; };
        parser.OnFrame = [&](QByteArrayView frame, bool, std::uint64_t) { dropped << frame.toByteArray(); };
        const QByteArray falseStart = Hex("cb41") + char(Crc8Of(Hex("cb41")));
        parser.ProcessInput("bye\r\n" + falseStart + error19, false);
        parser.Finish();
        QCOMPARE(dropped, QList<QByteArray>{error19});
        QCOMPARE(logged, (QList<QByteArray>{"bye\r", falseStart}));
    }

    // A handler is called as it was given, whether the callback holds it in
    // place (a pointer or two, copied as bytes, mutable state included) or
    // on the heap (anything larger or not plainly copyable).
    void handlersHeldEitherWay()
    {
        TReceiveParser parser;
        int frames = 0;
        parser.OnFrame = [&frames, seen = 0](QByteArrayView, bool accepted, std::uint64_t) mutable {
            frames = ++seen * (accepted ? 1 : -1);
        };
        QList<QByteArray> logged;
        const QString prefix = QStringLiteral("line ");
        parser.OnLine = [&logged, prefix](const QByteArray &line) { logged << prefix.toLatin1() + line; };
        parser.Expect(REPLY_OK);
        parser.ProcessInput("a\n" + ok, false);
        parser.Expect(REPLY_OK);
        parser.ProcessInput("b\n" + ok, false);
        QCOMPARE(frames, 2);
        QCOMPARE(logged, (QList<QByteArray>{"line a", "line b"}));

        // Copies of a callback call the same handler.
        const TCallback<int(int)> twice = [factor = QString(QStringLiteral("2"))](int x) { return x * factor.toInt(); };
        const TCallback<int(int)> copy = twice;
        QCOMPARE(copy(21), 42);
        QVERIFY(!TCallback<int(int)>());
    }

    // A frame whose first byte came before the answer position (bytes on
    // their way before the request went out) answers nothing, even when it
    // is completed later; the next one does.
    void frameBegunEarlierAnswersNothing()
    {
        TReceiveParser parser;
        QList<std::uint64_t> dropped;
        parser.OnFrame = [&](QByteArrayView, bool accepted, std::uint64_t start) {
            if (!accepted)
                dropped << start;
        };
        parser.ProcessInput("ab" + ok.left(2), false);
        parser.Expect(REPLY_OK);
        parser.SetAnswerFrom(parser.Received());
        QCOMPARE(parser.Received(), std::uint64_t(4));
        parser.ProcessInput(ok.mid(2) + error19, false);
        QCOMPARE(dropped, QList<std::uint64_t>{2});
        QCOMPARE(parser.Reply().toByteArray(), error19);
    }

    // The log keeps a line it could not write and writes it first when it
    // can again: the parser's text reaches the file complete and in order.
    void logFailureLosesNothing()
    {
        TReceiveParser parser;
        TDeviceLog log;
        log.SetFileName(QStringLiteral("ZarnFirm.log"));
        parser.OnLine = [&](const QByteArray &line) { log.Write(line); };
        // A folder in the log's place makes every write fail.
        QVERIFY(QDir(FDir.path()).mkdir("ZarnFirm.log"));
        try {
            parser.ProcessInput("first\r\nsecond\r\n", false);
            QFAIL("a failed log write must raise");
        } catch (const TLogError &e) {
            QVERIFY2(e.Message().contains(QDir::toNativeSeparators(FDir.filePath("ZarnFirm.log"))),
                     qPrintable(e.Message()));
        }
        QCOMPARE(log.Unwritten(), 1);
        QVERIFY_THROWS_EXCEPTION(TLogError, log.Flush());
        QVERIFY(QDir(FDir.path()).rmdir("ZarnFirm.log"));
        parser.ProcessInput("third\n", false);
        QCOMPARE(LogEntries(FDir.filePath("ZarnFirm.log")), (QList<QByteArray>{"first\r", "second\r", "third"}));
        QCOMPARE(log.Unwritten(), 0);

        // Kept lines also go out at the end, without another line behind them.
        QVERIFY(QDir(FDir.path()).rename("ZarnFirm.log", "old.log"));
        QVERIFY(QDir(FDir.path()).mkdir("ZarnFirm.log"));
        QVERIFY_THROWS_EXCEPTION(TLogError, parser.ProcessInput("fourth\n", false));
        QVERIFY(QDir(FDir.path()).rmdir("ZarnFirm.log"));
        log.Flush();
        QCOMPARE(LogEntries(FDir.filePath("ZarnFirm.log")), QList<QByteArray>{"fourth"});
    }

private:
    static std::uint8_t Crc8Of(const QByteArray &bytes);
    QTemporaryDir FDir;
};

// The device's checksum, by the simulator's code: a header the parser takes
// for a frame's start is one by the device's reckoning, not only its own.
std::uint8_t TestParser::Crc8Of(const QByteArray &bytes)
{
    return Wire::Crc8(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()));
}

QTEST_GUILESS_MAIN(TestParser)
#include "test_parser.moc"
