// Opening a network line against servers that answer in every way they do
// in the field: an RFC 2217 server, sredird's longer rate answer, servers
// that refuse or ignore COM Port Control, a raw port, a server that says
// nothing, a Telnet server named as socket://, and servers that flood the
// client while it opens. The server is a TelnetPeer on 127.0.0.1 (the peer
// under test, on its own thread); the line is the product's, in this process.

#include "TelnetPeer.h"

#include "Common/line/LineSettings.h"
#include "Common/line/NetworkLine.h"
#include "Common/base/Errors.h"

#include <QFile>
#include <QtTest>

#include <optional>

namespace {

using TScript = TelnetPeer::TScript;

constexpr std::uint8_t WILL = 251, WONT = 252, DO = 253, DONT = 254, COM_PORT = 44;

QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// What ser2net's telnet accepter sends first, without and with rfc2217:
// WILL SGA, DO SGA, WILL ECHO, DONT ECHO, DO BINARY, WILL BINARY (and DO
// COM-PORT-OPTION).
const QByteArray TelnetGreeting = Hex("fffb03fffd03fffb01fffe01fffd00fffb00");
const QByteArray ComPortGreeting = TelnetGreeting + Hex("fffd2c");

// The servers of the tables, by name.
TScript Script(const QString &kind)
{
    TScript script;
    const auto answerWill44 = [](std::uint8_t verb) {
        return [verb](std::uint8_t asked, std::uint8_t option) {
            return asked == WILL && option == COM_PORT ? TelnetPeer::Command(verb, option) : QByteArray();
        };
    };
    if (kind == QLatin1String("rfc2217")) {
        script.Greeting = ComPortGreeting;
    } else if (kind == QLatin1String("text before the greeting")) {
        script.Greeting = QByteArray("power on\r\n") + ComPortGreeting;
    } else if (kind == QLatin1String("sredird")) {
        script.Answer = answerWill44(DO);
        script.RateValueBytes = 8;
    } else if (kind == QLatin1String("rate not set")) {
        script.Greeting = ComPortGreeting;
        script.RateReported = 9600;
    } else if (kind == QLatin1String("sredird, rate not set")) {
        script.Answer = answerWill44(DO);
        script.RateValueBytes = 8;
        script.RateReported = 9600;
    } else if (kind == QLatin1String("rate 0")) {
        script.Greeting = ComPortGreeting;
        script.RateReported = 0;
    } else if (kind == QLatin1String("DONT COM-PORT")) {
        script.Greeting = TelnetGreeting;
        script.Answer = answerWill44(DONT);
        script.RateValueBytes = 0;
    } else if (kind == QLatin1String("WONT COM-PORT")) {
        script.Answer = answerWill44(WONT);
        script.RateValueBytes = 0;
    } else if (kind == QLatin1String("DO to every DO")) {
        script.Answer = [](std::uint8_t verb, std::uint8_t option) {
            return verb == DO ? TelnetPeer::Command(DO, option) : QByteArray();
        };
        script.RateValueBytes = 0;
    } else if (kind == QLatin1String("DO to every DO, COM-PORT answered")) {
        script.Answer = [](std::uint8_t verb, std::uint8_t option) {
            return verb == DO ? TelnetPeer::Command(DO, option) : QByteArray();
        };
    } else if (kind == QLatin1String("text")) {
        script.Greeting = "ZARN boot loader 2.1\r\n";
        script.RateValueBytes = 0;
    } else if (kind == QLatin1String("0xFF data")) {
        script.Greeting = Hex("ffff41fff1");
        script.RateValueBytes = 0;
    } else if (kind == QLatin1String("telnet")) {
        script.Greeting = TelnetGreeting;
        script.RateValueBytes = 0;
    } else if (kind == QLatin1String("silent")) {
        script.RateValueBytes = 0;
    }
    return script;
}

TLineSettings Settings(const QString &scheme, int port, int baud = 115200)
{
    TLineSettings settings;
    settings.PortName = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port);
    settings.BaudRate = baud;
    return settings;
}

// Opens the line; the error's message, empty when it opened.
QString OpenLine(TNetworkLine &line, const TLineSettings &settings)
{
    try {
        line.Open(settings);
    } catch (const TPortError &e) {
        return e.Message();
    }
    return QString();
}

// Starts the process's peak resident memory (VmHWM) anew from what it holds
// now; false where the system does not allow it.
bool ResetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// The process's peak resident memory since the last reset, in bytes.
std::optional<qint64> PeakMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return std::nullopt;
}

} // namespace

class TestNetworkOpen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openAgainstServers_data();
    void openAgainstServers();
    void deviceBytesHeldWhileOpening_data();
    void deviceBytesHeldWhileOpening();
    void floodsWhileOpening_data();
    void floodsWhileOpening();
    void portSettingsAskedOfServer_data();
    void portSettingsAskedOfServer();
    void portSettingsWarnings_data();
    void portSettingsWarnings();
};

void TestNetworkOpen::openAgainstServers_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("reason"); // %1: HOST:PORT; empty: the line opens
    QTest::addColumn<QByteArray>("data"); // the device's bytes read once it opened

    const QString configure = QStringLiteral("его включают в настройках сервера (у ser2net: "
                                             "accepter: telnet(rfc2217),tcp,…)");
    QTest::newRow("RFC 2217 server") << "rfc2217" << "rfc2217" << QString() << QByteArray();
    QTest::newRow("device text before the server's greeting is the device's")
        << "rfc2217" << "text before the greeting" << QString() << QByteArray("power on\r\n");
    QTest::newRow("sredird: the rate in 8 bytes") << "rfc2217" << "sredird" << QString() << QByteArray();
    QTest::newRow("rate the server could not set")
        << "rfc2217" << "rate not set" << "сервер %1 установил скорость 9600 вместо 115200" << QByteArray();
    QTest::newRow("sredird: rate it could not set")
        << "rfc2217" << "sredird, rate not set" << "сервер %1 установил скорость 9600 вместо 115200" << QByteArray();
    QTest::newRow("rate reported as 0") << "rfc2217" << "rate 0" << "сервер %1 не смог установить скорость 115200"
                                        << QByteArray();
    QTest::newRow("plain Telnet server: DONT COM-PORT")
        << "rfc2217" << "DONT COM-PORT" << "сервер %1 не поддерживает управление портом (RFC 2217); " + configure
        << QByteArray();
    QTest::newRow("WONT COM-PORT is a refusal")
        << "rfc2217" << "WONT COM-PORT" << "сервер %1 не поддерживает управление портом (RFC 2217); " + configure
        << QByteArray();
    QTest::newRow("DO to every DO, COM-PORT never agreed")
        << "rfc2217" << "DO to every DO"
        << "сервер %1 говорит по Telnet, но не согласился на управление портом (RFC 2217); " + configure << QByteArray();
    QTest::newRow("COM-PORT answered but never agreed")
        << "rfc2217" << "DO to every DO, COM-PORT answered"
        << "сервер %1 говорит по Telnet, но не согласился на управление портом (RFC 2217); " + configure << QByteArray();
    QTest::newRow("raw port: data, no Telnet")
        << "rfc2217" << "text"
        << "сервер %1 не ответил на согласование Telnet за 3 с; порт без Telnet открывается как socket://%1"
        << QByteArray();
    QTest::newRow("nothing at all")
        << "rfc2217" << "silent"
        << "сервер %1 принял соединение, но за 3 с не прислал ни байта: он занят или остановлен, или это порт "
           "без Telnet (такой открывается как socket://%1)"
        << QByteArray();
    QTest::newRow("socket:// to a Telnet server")
        << "socket" << "telnet" << "сервер %1 говорит по Telnet: используйте rfc2217://%1" << QByteArray();
    QTest::newRow("socket:// to a raw port") << "socket" << "text" << QString()
                                             << QByteArray("ZARN boot loader 2.1\r\n");
    // 0xFF first, but no option request behind it: the device's bytes.
    QTest::newRow("socket:// to a raw port, 0xFF first") << "socket" << "0xFF data" << QString() << Hex("ffff41fff1");
    QTest::newRow("socket:// to a silent raw port") << "socket" << "silent" << QString() << QByteArray();
}

void TestNetworkOpen::openAgainstServers()
{
    QFETCH(QString, scheme);
    QFETCH(QString, server);
    QFETCH(QString, reason);
    QFETCH(QByteArray, data);
    TelnetPeer peer(Script(server));
    const int port = peer.Listen();
    QVERIFY(port != 0);
    const TLineSettings settings = Settings(scheme, port);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);

    TNetworkLine line;
    const QString message = OpenLine(line, settings);
    if (!reason.isEmpty()) {
        QCOMPARE(message, QStringLiteral("Не удалось открыть порт %1: ").arg(settings.PortName) + reason.arg(address));
        QVERIFY(!line.IsOpen());
        return;
    }
    QCOMPARE(message, QString());
    QVERIFY(line.IsOpen());
    QByteArray got;
    QTRY_COMPARE_WITH_TIMEOUT((got += line.Read()).toHex(' '), data.toHex(' '), 2000);
    // Nothing else comes, and the line stays up (a late Telnet greeting
    // would close it).
    QTest::qWait(100);
    QCOMPARE(line.Read().toHex(' '), QByteArray());
    QVERIFY(line.IsOpen());
    line.Close();
}

// The device's bytes that come before an RFC 2217 server has answered are
// held for the link up to OPEN_HOLD_BYTES: just below it the line opens with
// every byte readable; at it and beyond it the open fails at once instead of
// holding more. A raw port's bytes are held back in the socket, none lost.
void TestNetworkOpen::deviceBytesHeldWhileOpening_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("opens");
    constexpr int hold = TNetworkLine::OPEN_HOLD_BYTES;
    QTest::newRow("rfc2217, one byte below the bound") << "rfc2217" << hold - 1 << true;
    QTest::newRow("rfc2217, at the bound") << "rfc2217" << hold << false;
    QTest::newRow("rfc2217, one byte beyond") << "rfc2217" << hold + 1 << false;
    QTest::newRow("socket, three times the bound") << "socket" << 3 * hold << true;
}

void TestNetworkOpen::deviceBytesHeldWhileOpening()
{
    QFETCH(QString, scheme);
    QFETCH(int, count);
    QFETCH(bool, opens);
    QByteArray text;
    for (int i = 0; text.size() < count; ++i)
        text += QByteArray::number(i).rightJustified(7, '0') + '\n';
    text.truncate(count);
    TScript script;
    script.Greeting = text + (scheme == QLatin1String("rfc2217") ? ComPortGreeting : QByteArray());
    TelnetPeer peer(script);
    const int port = peer.Listen();
    QVERIFY(port != 0);
    const TLineSettings settings = Settings(scheme, port);

    TNetworkLine line;
    const QString message = OpenLine(line, settings);
    QVERIFY(line.PeakHeldBytes() <= TNetworkLine::OPEN_HOLD_BYTES + 2 * TNetworkLine::SOCKET_BUFFER_BYTES);
    if (!opens) {
        QCOMPARE(message, QStringLiteral("Не удалось открыть порт %1: сервер 127.0.0.1:%2 прислал 64 КиБ данных, "
                                         "так и не закончив согласование Telnet")
                              .arg(settings.PortName)
                              .arg(port));
        return;
    }
    QCOMPARE(message, QString());
    QByteArray got;
    QTRY_COMPARE_WITH_TIMEOUT((got += line.Read()).size(), text.size(), 5000);
    QVERIFY(got == text);
}

// Servers that send without end while the client opens, reading nothing:
// text before any answer, or option requests each owed an answer. What the
// client holds stays bounded, by its own count and by the process's peak.
void TestNetworkOpen::floodsWhileOpening_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QByteArray>("flood");
    QTest::addColumn<QString>("reason"); // %1: HOST:PORT; empty: the line opens
    QByteArray requests;
    for (int option = 5; requests.size() < 60000; option = option % 40 + 5)
        requests += TelnetPeer::Command(DO, std::uint8_t(option)) + TelnetPeer::Command(WILL, std::uint8_t(option));
    QTest::newRow("rfc2217, text") << "rfc2217" << QByteArray(64 * 1024, 'x')
                                   << "сервер %1 прислал 64 КиБ данных, так и не закончив согласование Telnet";
    QTest::newRow("rfc2217, option requests")
        << "rfc2217" << requests
        << "сервер %1 говорит по Telnet, но не согласился на управление портом (RFC 2217); его включают в "
           "настройках сервера (у ser2net: accepter: telnet(rfc2217),tcp,…)";
    QTest::newRow("socket, text") << "socket" << QByteArray(64 * 1024, 'x') << QString();
}

void TestNetworkOpen::floodsWhileOpening()
{
    QFETCH(QString, scheme);
    QFETCH(QByteArray, flood);
    QFETCH(QString, reason);
    TScript script;
    script.Flood = flood;
    TelnetPeer peer(script);
    const int port = peer.Listen();
    QVERIFY(port != 0);
    const TLineSettings settings = Settings(scheme, port);
    // AddressSanitizer keeps freed memory aside (its quarantine, 256 MiB),
    // so the process's peak says nothing of what the line holds there.
#ifdef __SANITIZE_ADDRESS__
    constexpr bool sanitized = true;
#else
    constexpr bool sanitized = false;
#endif
    const bool peakKnown = !sanitized && ResetPeakMemory();
    const std::optional<qint64> before = PeakMemory();

    TNetworkLine line;
    const QString message = OpenLine(line, settings);
    const std::optional<qint64> after = PeakMemory();
    line.Close();

    QVERIFY2(line.PeakHeldBytes() <= TNetworkLine::OPEN_HOLD_BYTES + 2 * TNetworkLine::SOCKET_BUFFER_BYTES,
             qPrintable(QString::number(line.PeakHeldBytes())));
    // Unbounded, the client grew by hundreds of megabytes in the open's 3 s.
    if (peakKnown && before && after)
        QVERIFY2(*after - *before < 32 * 1024 * 1024,
                 qPrintable(QStringLiteral("%1 -> %2").arg(*before).arg(*after)));
    QCOMPARE(message, reason.isEmpty() ? QString()
                                       : QStringLiteral("Не удалось открыть порт %1: ").arg(settings.PortName)
                                             + reason.arg(QStringLiteral("127.0.0.1:%1").arg(port)));
    if (!peakKnown || !before || !after)
        QSKIP("the process's peak memory cannot be reset here; the line's own count was checked");
}

// What the client asks the server's port to be is what the user chose:
// the COM Port Control commands as the server received them.
void TestNetworkOpen::portSettingsAskedOfServer_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("flow");
    QTest::addColumn<QByteArrayList>("commands");
    // SET-BAUDRATE, -DATASIZE, -PARITY, -STOPSIZE, SET-CONTROL flow, DTR off, RTS off.
    QTest::newRow("115200 8N1") << 115200 << 8 << int(TParity::None) << int(TStopBits::One)
                                << int(TFlowControl::None)
                                << QByteArrayList{Hex("010001c200"), Hex("0208"), Hex("0301"), Hex("0401"),
                                                  Hex("0501"), Hex("0509"), Hex("050c")};
    QTest::newRow("9600 7E2, software flow control")
        << 9600 << 7 << int(TParity::Even) << int(TStopBits::Two) << int(TFlowControl::Software)
        << QByteArrayList{Hex("0100002580"), Hex("0207"), Hex("0303"), Hex("0402"), Hex("0502"), Hex("0509"),
                          Hex("050c")};
    QTest::newRow("300 5O1.5") << 300 << 5 << int(TParity::Odd) << int(TStopBits::OneAndHalf)
                               << int(TFlowControl::None)
                               << QByteArrayList{Hex("010000012c"), Hex("0205"), Hex("0302"), Hex("0403"),
                                                 Hex("0501"), Hex("0509"), Hex("050c")};
    // RTS belongs to hardware flow control: it is not held off.
    QTest::newRow("57600 6 mark 1, hardware flow control")
        << 57600 << 6 << int(TParity::Mark) << int(TStopBits::One) << int(TFlowControl::Hardware)
        << QByteArrayList{Hex("010000e100"), Hex("0206"), Hex("0304"), Hex("0401"), Hex("0503"), Hex("0509")};
    // A rate with 0xFF in it reaches the server whole, its escape undone.
    QTest::newRow("255 8 space 2") << 255 << 8 << int(TParity::Space) << int(TStopBits::Two)
                                   << int(TFlowControl::None)
                                   << QByteArrayList{Hex("01000000ff"), Hex("0208"), Hex("0305"), Hex("0402"),
                                                     Hex("0501"), Hex("0509"), Hex("050c")};
}

void TestNetworkOpen::portSettingsAskedOfServer()
{
    QFETCH(int, baud);
    QFETCH(int, dataBits);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(int, flow);
    QFETCH(QByteArrayList, commands);
    TScript script;
    script.Greeting = ComPortGreeting;
    TelnetPeer peer(script);
    const int port = peer.Listen();
    QVERIFY(port != 0);
    TLineSettings settings = Settings(QStringLiteral("rfc2217"), port, baud);
    settings.DataBits = dataBits;
    settings.Parity = TParity(parity);
    settings.StopBits = TStopBits(stopBits);
    settings.FlowControl = TFlowControl(flow);

    TNetworkLine line;
    QCOMPARE(OpenLine(line, settings), QString());
    const auto hex = [](const QByteArrayList &list) {
        QStringList out;
        for (const QByteArray &bytes : list)
            out << QString::fromLatin1(bytes.toHex(' '));
        return out;
    };
    QTRY_COMPARE(hex(peer.ComPortCommands()), hex(commands));
    line.Close();
}

// What the server reports of its port against what was asked: the line
// opens all the same and warns of every difference, naming what the port
// got, and of a rate the server never confirmed (the open then takes its
// whole wait). Each setting is told once, also when its answer comes only
// after the line opened.
void TestNetworkOpen::portSettingsWarnings_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<QStringList>("warnings"); // %1: HOST:PORT
    const QString port = QStringLiteral("сервер %1 установил на своём порту ");
    const QString unconfirmed = QStringLiteral("сервер %1 согласился на управление портом (RFC 2217), но за 3 с не "
                                               "подтвердил скорость 115200: порт открыт, скорость на нём не проверена");
    QTest::newRow("every setting as asked") << "as asked" << 7 << int(TParity::Mark) << int(TStopBits::Two)
                                            << QStringList();
    QTest::newRow("sredird: 8 bits for 7, no parity for mark")
        << "sredird 8N" << 7 << int(TParity::Mark) << int(TStopBits::One)
        << QStringList{port + "8 бит данных вместо 7", port + "чётность None вместо Mark"};
    QTest::newRow("one stop bit for two") << "stop 1" << 8 << int(TParity::None) << int(TStopBits::Two)
                                          << QStringList{port + "стоп-биты 1 вместо 2"};
    QTest::newRow("one and a half stop bits for one")
        << "stop 1.5" << 8 << int(TParity::None) << int(TStopBits::One) << QStringList{port + "стоп-биты 1.5 вместо 1"};
    QTest::newRow("a parity code outside the table")
        << "parity 9" << 8 << int(TParity::Even) << int(TStopBits::One)
        << QStringList{port + "чётность с кодом 9 вместо Even"};
    QTest::newRow("rate never answered") << "no answers" << 8 << int(TParity::None) << int(TStopBits::One)
                                         << QStringList{unconfirmed};
    // Its answers come after the open's wait: the rate it set, then the
    // data size it set, each told as it comes.
    QTest::newRow("rate answered late, another rate, 7 bits for 8")
        << "late" << 8 << int(TParity::None) << int(TStopBits::One)
        << QStringList{unconfirmed, "сервер %1 установил скорость 9600 вместо 115200", port + "7 бит данных вместо 8"};
}

void TestNetworkOpen::portSettingsWarnings()
{
    QFETCH(QString, server);
    QFETCH(int, dataBits);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(QStringList, warnings);
    TScript script = Script(QStringLiteral("rfc2217"));
    if (server == QLatin1String("sredird 8N")) {
        script = Script(QStringLiteral("sredird"));
        script.DataBitsReported = 8;
        script.ParityReported = 1;
    } else if (server == QLatin1String("stop 1")) {
        script.StopBitsReported = 1;
    } else if (server == QLatin1String("stop 1.5")) {
        script.StopBitsReported = 3;
    } else if (server == QLatin1String("parity 9")) {
        script.ParityReported = 9;
    } else if (server == QLatin1String("no answers")) {
        script.RateValueBytes = 0;
    } else if (server == QLatin1String("late")) {
        script.RateDelayMs = TNetworkLine::NEGOTIATION_TIMEOUT_MS + 300;
        script.RateReported = 9600;
        script.DataBitsReported = 7;
    }
    TelnetPeer peer(script);
    const int port = peer.Listen();
    QVERIFY(port != 0);
    TLineSettings settings = Settings(QStringLiteral("rfc2217"), port);
    settings.DataBits = dataBits;
    settings.Parity = TParity(parity);
    settings.StopBits = TStopBits(stopBits);
    for (QString &warning : warnings)
        warning = warning.arg(QStringLiteral("127.0.0.1:%1").arg(port));

    TNetworkLine line;
    QStringList got;
    connect(&line, &TLine::Warning, &line, [&got](const QString &text) { got << text; });
    QCOMPARE(OpenLine(line, settings), QString());
    QVERIFY(line.IsOpen());
    // The answers behind the rate's come with the next reads of the link.
    const auto answered = [&peer] { return peer.ComPortCommands().size() == 7; };
    QTRY_VERIFY_WITH_TIMEOUT(answered(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(got, warnings, 2000);
    QTest::qWait(200);
    QCOMPARE(got, warnings);
    QVERIFY(line.IsOpen());
    line.Close();
}

QTEST_GUILESS_MAIN(TestNetworkOpen)
#include "test_network_open.moc"
