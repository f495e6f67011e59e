// The Telnet / COM Port Control codec as bytes in and out: what the client
// says first, how it answers the server, which received bytes are the
// device's, and how the device's bytes are escaped on the way out. And the
// network port names, read before any connection is made.

#include "Common/line/LineSettings.h"
#include "Common/line/NetworkLine.h"
#include "Common/line/TelnetCodec.h"
#include "Common/base/Errors.h"

#include <QtTest>

namespace {

QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// What ser2net's telnet(rfc2217) accepter sends first: WILL SGA, DO SGA,
// WILL ECHO, DONT ECHO, DO BINARY, WILL BINARY, DO COM-PORT-OPTION.
const QByteArray ser2netGreeting = Hex("fffb03fffd03fffb01fffe01fffd00fffb00fffd2c");

} // namespace

class TestTelnet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void start()
    {
        TTelnetCodec codec;
        // WILL COM-PORT-OPTION, WILL BINARY, DO BINARY, DO SGA.
        QCOMPARE(codec.Start(), Hex("fffb2cfffb00fffd00fffd03"));
        QVERIFY(!codec.ComPortAgreed());
    }

    void decode_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("answers");
        using L = QList<QByteArray>;

        QTest::newRow("plain bytes pass") << L{Hex("cb01c931e0") + "boot\r\n"} << Hex("cb01c931e0") + "boot\r\n"
                                          << QByteArray();
        // Only ECHO is refused, the rest were asked for: no answer loops.
        QTest::newRow("ser2net greeting: SGA accepted, echo refused")
            << L{ser2netGreeting + "ok"} << QByteArray("ok") << Hex("fffb03fffe01");
        QTest::newRow("doubled 0xFF is one data byte") << L{Hex("41ffff42ffff")} << Hex("41ff42ff")
                                                       << QByteArray();
        QTest::newRow("0xFF pair split across reads") << L{Hex("41ff"), Hex("ff42")} << Hex("41ff42")
                                                      << QByteArray();
        QTest::newRow("option command split across reads")
            << L{Hex("41ff"), Hex("fb"), Hex("0142")} << Hex("4142") << Hex("fffe01");
        QTest::newRow("notification split across reads never reaches the data")
            << L{Hex("cb01ff"), Hex("fa2c6b"), Hex("30fff0c9")} << Hex("cb01c9") << QByteArray();
        QTest::newRow("line state and modem state notifications stripped")
            << L{Hex("61fffa2c6a60fff062fffa2c6bb0fff063")} << QByteArray("abc") << QByteArray();
        QTest::newRow("0xFF doubled inside a notification")
            << L{Hex("fffa2c6bfffffff061")} << QByteArray("a") << QByteArray();
        QTest::newRow("NOP, go-ahead and a stray SE carry no data")
            << L{Hex("61fff162fff963fff064")} << QByteArray("abcd") << QByteArray();
        QTest::newRow("unknown options refused, both ways")
            << L{Hex("fffd18fffb1f") + "x"} << QByteArray("x") << Hex("fffc18fffe1f");
        QTest::newRow("a subnegotiation cut short by a command")
            << L{Hex("fffa2c6b00fffb0161")} << QByteArray("a") << Hex("fffe01");
        QTest::newRow("an overlong subnegotiation is skipped to its end")
            << L{Hex("fffa2c6b") + QByteArray(200, 'z') + Hex("fff061")} << QByteArray("a") << QByteArray();
        // Before the server sends binary, CR NUL is a bare CR (RFC 854).
        QTest::newRow("CR NUL before binary") << L{QByteArray("a\r\0b\r\nc", 7)} << QByteArray("a\rb\r\nc")
                                              << QByteArray();
        QTest::newRow("CR NUL split across reads") << L{QByteArray("a\r"), QByteArray("\0b", 2)}
                                                   << QByteArray("a\rb") << QByteArray();
        QTest::newRow("CR NUL kept once the server sends binary")
            << L{Hex("fffb00") + QByteArray("a\r\0b", 4)} << QByteArray("a\r\0b", 4) << QByteArray();
    }

    void decode()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, answers);

        TTelnetCodec codec;
        codec.Start();
        QByteArray got;
        for (const QByteArray &chunk : chunks)
            got += codec.Decode(chunk.constData(), int(chunk.size()));
        QCOMPARE(got.toHex(' '), data.toHex(' '));
        QCOMPARE(codec.TakeAnswers().toHex(' '), answers.toHex(' '));
        QCOMPARE(codec.TakeAnswers(), QByteArray()); // taken once
    }

    void negotiatedOptionsAreNotAnsweredAgain()
    {
        TTelnetCodec codec;
        codec.Start();
        QVERIFY(codec.Decode(ser2netGreeting.constData(), int(ser2netGreeting.size())).isEmpty());
        // SGA on our side was not asked for but is accepted; ECHO refused.
        QCOMPARE(codec.TakeAnswers().toHex(' '), Hex("fffb03fffe01").toHex(' '));
        QVERIFY(codec.ComPortAgreed());
        // The same greeting again: what is agreed is not answered again (an
        // answer to an answer would loop); a new offer of echo is refused anew.
        codec.Decode(ser2netGreeting.constData(), int(ser2netGreeting.size()));
        QCOMPARE(codec.TakeAnswers().toHex(' '), Hex("fffe01").toHex(' '));
    }

    // DONT COM-PORT refuses the option; WONT, said about the server's own
    // side, refuses it too while it is not agreed (a server's answer to
    // WILL), but not once the server has agreed with DO.
    void comPortAnswers_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<bool>("agreed");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QByteArray>("answers");
        // An answer to what we asked for is not answered again.
        QTest::newRow("DO COM-PORT") << Hex("fffd2c") << true << false << QByteArray();
        QTest::newRow("DONT COM-PORT") << Hex("fffe2c") << false << true << QByteArray();
        QTest::newRow("WONT COM-PORT before agreeing") << Hex("fffc2c") << false << true << QByteArray();
        QTest::newRow("WONT COM-PORT after DO COM-PORT") << Hex("fffd2cfffc2c") << true << false << QByteArray();
        // Withdrawn after agreeing: confirmed with WONT (RFC 1143).
        QTest::newRow("DONT COM-PORT after DO COM-PORT") << Hex("fffd2cfffe2c") << false << true << Hex("fffc2c");
        QTest::newRow("WONT of another option") << Hex("fffc00") << false << false << QByteArray();
        QTest::newRow("nothing") << QByteArray() << false << false << QByteArray();
    }

    void comPortAnswers()
    {
        QFETCH(QByteArray, received);
        QFETCH(bool, agreed);
        QFETCH(bool, refused);
        QFETCH(QByteArray, answers);
        TTelnetCodec codec;
        codec.Start();
        codec.Decode(received.constData(), int(received.size()));
        QCOMPARE(codec.ComPortAgreed(), agreed);
        QCOMPARE(codec.ComPortRefused(), refused);
        QCOMPARE(codec.TakeAnswers().toHex(' '), answers.toHex(' '));
    }

    void serverReports_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<quint32>("rate");
        QTest::addColumn<int>("reports");
        QTest::addColumn<QByteArray>("port"); // data size, parity, stop size reported (0: none)
        using L = QList<QByteArray>;
        const QByteArray none = Hex("000000");
        // ser2net's answers to SET-BAUDRATE 115200 and SET-CONTROL 1, the
        // baud answer split inside its value.
        QTest::newRow("ser2net, split inside the value")
            << L{Hex("fffa2c650001"), Hex("c200fff0fffa2c6901fff0")} << true << 115200u << 2 << none;
        // sredird: the rate in the first four of eight bytes.
        QTest::newRow("sredird's eight bytes") << L{Hex("fffa2c650001c20000000000fff0")} << true << 115200u << 1
                                               << none;
        QTest::newRow("0xFF doubled in the value") << L{Hex("fffa2c65000000fffffff0")} << true << 255u << 1 << none;
        // A rate the server could not set, reported as 0, is a report.
        QTest::newRow("rate 0") << L{Hex("fffa2c6500000000fff0")} << true << 0u << 1 << none;
        QTest::newRow("three value bytes are no rate") << L{Hex("fffa2c65000025fff0")} << false << 0u << 1 << none;
        QTest::newRow("the client's own command is no report")
            << L{Hex("fffa2c010001c200fff0")} << false << 0u << 0 << none;
        // The answers to SET-DATASIZE 7, SET-PARITY mark and SET-STOPSIZE 2
        // as sredird gives them (8, none) and as asked, one split.
        QTest::newRow("data size, parity, stop size")
            << L{Hex("fffa2c6608fff0fffa2c"), Hex("6701fff0fffa2c6802fff0")} << false << 0u << 3 << Hex("080102");
        QTest::newRow("a value outside the table, 0xFF doubled")
            << L{Hex("fffa2c67fffffff0")} << false << 0u << 1 << Hex("00ff00");
        QTest::newRow("an answer without its value") << L{Hex("fffa2c66fff0")} << false << 0u << 1 << none;
    }

    void serverReports()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(bool, reported);
        QFETCH(quint32, rate);
        QFETCH(int, reports);
        QFETCH(QByteArray, port);
        TTelnetCodec codec;
        codec.Start();
        for (const QByteArray &chunk : chunks)
            QVERIFY(codec.Decode(chunk.constData(), int(chunk.size())).isEmpty());
        QCOMPARE(codec.ServerBaudReported(), reported);
        QCOMPARE(codec.ServerBaudRate(), rate);
        QCOMPARE(codec.ServerReports(), reports);
        QByteArray got;
        got.append(char(codec.ServerDataBits())).append(char(codec.ServerParity())).append(char(codec.ServerStopBits()));
        QCOMPARE(got.toHex(' '), port.toHex(' '));
    }

    // Whether the server said anything in Telnet, or only sent data.
    void spokeTelnet_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<bool>("spoke");
        QTest::newRow("data") << QByteArray("boot\r\n") << false;
        QTest::newRow("0xFF as data") << Hex("41ffff42") << false;
        QTest::newRow("an option request") << Hex("41fffb03") << true;
        QTest::newRow("a subnegotiation") << Hex("fffa2c6b00fff0") << true;
        QTest::newRow("NOP") << Hex("fff1") << true;
    }

    void spokeTelnet()
    {
        QFETCH(QByteArray, received);
        QFETCH(bool, spoke);
        TTelnetCodec codec;
        codec.Start();
        codec.Decode(received.constData(), int(received.size()));
        QCOMPARE(codec.SpokeTelnet(), spoke);
    }

    // A connection's first bytes: a Telnet server's option requests, or a
    // raw port's data (0xFF among it).
    void greeting_data()
    {
        using G = TTelnetCodec::TGreeting;
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<int>("greeting");
        QTest::newRow("nothing yet") << QByteArray() << int(G::Unknown);
        QTest::newRow("IAC alone") << Hex("ff") << int(G::Unknown);
        QTest::newRow("IAC WILL, no option yet") << Hex("fffb") << int(G::Unknown);
        QTest::newRow("ser2net's WILL SGA") << ser2netGreeting << int(G::Telnet);
        QTest::newRow("IAC DO") << Hex("fffd18") << int(G::Telnet);
        QTest::newRow("IAC WONT") << Hex("fffc01") << int(G::Telnet);
        QTest::newRow("IAC DONT") << Hex("fffe01") << int(G::Telnet);
        QTest::newRow("0xFF 0xFF is data") << Hex("ffff41") << int(G::NotTelnet);
        QTest::newRow("IAC SB is no greeting") << Hex("fffa2c") << int(G::NotTelnet);
        QTest::newRow("IAC NOP is no greeting") << Hex("fff141") << int(G::NotTelnet);
        QTest::newRow("text") << QByteArray("Z") << int(G::NotTelnet);
        QTest::newRow("IAC WILL behind a data byte") << Hex("41fffb03") << int(G::NotTelnet);
    }

    void greeting()
    {
        QFETCH(QByteArray, first);
        QFETCH(int, greeting);
        QCOMPARE(int(TTelnetCodec::Greeting(first)), greeting);
    }

    void portSettings_data()
    {
        using C = TTelnetCodec;
        QTest::addColumn<quint32>("baud");
        QTest::addColumn<int>("flow");
        QTest::addColumn<QByteArray>("bytes");
        // SET-BAUDRATE, SET-DATASIZE 8, SET-PARITY NONE, SET-STOPSIZE 1,
        // SET-CONTROL flow, SET-CONTROL DTR OFF, SET-CONTROL RTS OFF.
        QTest::newRow("115200 8N1, no flow control")
            << 115200u << int(C::TFlowCode::None)
            << Hex("fffa2c010001c200fff0" "fffa2c0208fff0" "fffa2c0301fff0" "fffa2c0401fff0"
                   "fffa2c0501fff0" "fffa2c0509fff0" "fffa2c050cfff0");
        // A rate whose bytes hold 0xFF is escaped; RTS is the flow control's.
        QTest::newRow("0xFF in the rate, hardware flow control")
            << 0xffu << int(C::TFlowCode::Hardware)
            << Hex("fffa2c01000000fffffff0" "fffa2c0208fff0" "fffa2c0301fff0" "fffa2c0401fff0"
                   "fffa2c0503fff0" "fffa2c0509fff0");
    }

    void portSettings()
    {
        QFETCH(quint32, baud);
        QFETCH(int, flow);
        QFETCH(QByteArray, bytes);
        TTelnetCodec::TPortSettings settings;
        settings.BaudRate = baud;
        settings.Flow = TTelnetCodec::TFlowCode(flow);
        QCOMPARE(TTelnetCodec::PortSettings(settings).toHex(' '), bytes.toHex(' '));
    }

    // The port number from both sides of its range, in both schemes, and
    // the message a name out of it gets when the line opens.
    void networkPortNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("port");
        QTest::newRow("port 0") << "socket://127.0.0.1:0" << false << 0;
        QTest::newRow("port 1") << "socket://127.0.0.1:1" << true << 1;
        QTest::newRow("port 2") << "rfc2217://127.0.0.1:2" << true << 2;
        QTest::newRow("port 2217") << "rfc2217://zarn-server:2217" << true << 2217;
        QTest::newRow("port 65534") << "socket://127.0.0.1:65534" << true << 65534;
        QTest::newRow("port 65535") << "rfc2217://127.0.0.1:65535" << true << 65535;
        QTest::newRow("port 65536") << "rfc2217://127.0.0.1:65536" << false << 0;
        QTest::newRow("port 65537") << "socket://127.0.0.1:65537" << false << 0;
        QTest::newRow("port -1") << "socket://127.0.0.1:-1" << false << 0;
        QTest::newRow("no port") << "socket://127.0.0.1" << false << 0;
        QTest::newRow("IPv6, port 65535") << "socket://[::1]:65535" << true << 65535;
        QTest::newRow("IPv6, port 65536") << "socket://[::1]:65536" << false << 0;
    }

    void networkPortNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QFETCH(int, port);
        QVERIFY(TNetworkLine::IsNetworkName(name));
        const TNetworkLine::TAddress address = TNetworkLine::ParseName(name);
        QCOMPARE(address.Valid, valid);
        if (valid) {
            QCOMPARE(int(address.Port), port);
            return;
        }
        TNetworkLine line;
        TLineSettings settings;
        settings.PortName = name;
        try {
            line.Open(settings);
            QFAIL("a name out of range opened");
        } catch (const TPortError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Не удалось открыть порт %1: сетевой порт записывается как "
                                                 "socket://УЗЕЛ:ПОРТ или rfc2217://УЗЕЛ:ПОРТ")
                                      .arg(name));
        }
        QVERIFY(!line.IsOpen());
    }

    void encode_data()
    {
        QTest::addColumn<bool>("binary");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("0xFF doubled") << true << Hex("ce01ff01ff") << Hex("ce01ffff01ffff");
        QTest::newRow("CR stays bare in binary") << true << Hex("0d000d41") << Hex("0d000d41");
        QTest::newRow("CR NUL before binary") << false << Hex("0d41ff") << Hex("0d0041ffff");
    }

    void encode()
    {
        QFETCH(bool, binary);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, wire);
        TTelnetCodec codec;
        codec.Start();
        if (binary) {
            const QByteArray doBinary = Hex("fffd00");
            codec.Decode(doBinary.constData(), int(doBinary.size()));
        }
        const QByteArray out =
            codec.Encode(reinterpret_cast<const std::uint8_t *>(data.constData()), int(data.size()));
        QCOMPARE(out.toHex(' '), wire.toHex(' '));
        // What the server decodes is what the device must get.
        TTelnetCodec server;
        if (binary) {
            const QByteArray willBinary = Hex("fffb00");
            server.Decode(willBinary.constData(), int(willBinary.size()));
        }
        QCOMPARE(server.Decode(out.constData(), int(out.size())).toHex(' '), data.toHex(' '));
    }
};

QTEST_GUILESS_MAIN(TestTelnet)
#include "test_telnet.moc"
