// Uploads through a real ser2net in front of zarnsim devices: zarnflash in
// its own process writes to socket:// and rfc2217:// ports on 127.0.0.1, as
// a production line reaches devices behind a serial device server.

#include "ZarnflashRun.h"

#include "LogFile.h"
#include "Loopback.h"
#include "ProcessSignals.h"
#include "Refusal.h"
#include "Ser2Net.h"
#include "SimProcess.h"
#include "TelnetPeer.h"
#include "TestImages.h"

#include "Common/line/NetworkLine.h"
#include "Common/wire/ZarnProtocol.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_DEVICE = 1;
constexpr int EXIT_OPEN = 3;
constexpr int EXIT_CANCELLED = 4;

const QString Success = QStringLiteral("Операция выполнена успешно");
// ser2net's options for this protocol: no waiting for more characters
// before a reply goes out, and no Nagle's algorithm on its side.
const QStringList Recommended{QStringLiteral("chardelay: false")};
const QString RecommendedAccepter = QStringLiteral("nodelay");

// Every Telnet command byte behind 0xFF, CR before NUL and LF, runs of 0xFF:
// what a Telnet line must carry untouched.
QByteArray TelnetHostileBody()
{
    QByteArray body;
    for (int b = 0xF0; b <= 0xFF; ++b)
        body.append(char(0xFF)).append(char(b));
    body += QByteArray(70, char(0xFF));
    body += QByteArray::fromHex("0d000d0a0d0dff0d00ff");
    while (body.size() % 64 != 0 || body.size() < 4 * 64)
        body.append(char(0xFF)).append('\r');
    return body.left(body.size() / 64 * 64);
}

QStringList LogTexts(const QString &path)
{
    QStringList texts;
    for (const QByteArray &entry : LogEntries(path))
        texts << QString::fromUtf8(entry);
    return texts;
}

// The speed of the pseudo-terminal as its device side sees it (one set of
// terminal settings belongs to both ends).
speed_t TerminalSpeed(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return B0;
    termios settings{};
    const speed_t speed = ::tcgetattr(fd, &settings) == 0 ? cfgetospeed(&settings) : B0;
    ::close(fd);
    return speed;
}

} // namespace

class TestNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void upload_data();
    void upload();
    void remoteLineSpeed_data();
    void remoteLineSpeed();
    void openFailures_data();
    void openFailures();
    void refusalNeverDropped_data();
    void refusalNeverDropped();
    void serverKilledMidUpload_data();
    void serverKilledMidUpload();
    void stopSignalCancelsUpload();
    void cancelWhileOpening_data();
    void cancelWhileOpening();
    void serverWarnings_data();
    void serverWarnings();
    void threeDevicesBehindOneServer();

private:
    QString Path(const QString &name) const { return FDir->filePath(name); }
    QString Log() const { return Path(QStringLiteral("ZarnFirm.log")); }
    QString MakeFile(const QByteArray &body);
    static QString Url(Ser2Net::TAccepter accepter, int port);
    // zarnflash uploads file at 115200 baud through a ser2net of that kind
    // (with the options of docs/network.md, or its defaults) in front of a
    // zarnsim with faults, whose flash goes to dump.bin; url is the port
    // used. False when the simulator or the server did not start.
    bool UploadThroughServer(Ser2Net::TAccepter accepter, bool recommended, const QStringList &faults,
                             const QString &file, QString &url, TRunResult &run);

    std::unique_ptr<QTemporaryDir> FDir;
};

void TestNetwork::initTestCase()
{
    if (SimProcess::programPath().isEmpty())
        QSKIP("zarnsim is not built");
    if (Ser2Net::programPath().isEmpty())
        QSKIP("ser2net is not installed (scripts/setup.sh installs it)");
}

void TestNetwork::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
}

QString TestNetwork::MakeFile(const QByteArray &body)
{
    const QString raw = Path(QStringLiteral("fw.raw"));
    const QString image = Path(QStringLiteral("fw.bin"));
    if (!WriteFile(raw, body))
        return QString();
    const TRunResult run = RunZarnflash({QStringLiteral("pack"), QStringLiteral("--type"), QStringLiteral("85.77"),
                                         QStringLiteral("--version"), QStringLiteral("1.7"), raw, image});
    return run.ExitCode == 0 ? image : QString();
}

QString TestNetwork::Url(Ser2Net::TAccepter accepter, int port)
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(accepter == Ser2Net::TAccepter::Raw ? QStringLiteral("socket") : QStringLiteral("rfc2217"))
        .arg(port);
}

bool TestNetwork::UploadThroughServer(Ser2Net::TAccepter accepter, bool recommended, const QStringList &faults,
                                      const QString &file, QString &url, TRunResult &run)
{
    const QString device = Path(QStringLiteral("ttyZARN0"));
    SimProcess sim(QStringList{QStringLiteral("--baud"), QStringLiteral("115200"), QStringLiteral("--dump"),
                               Path(QStringLiteral("dump.bin")), QStringLiteral("--link"), device}
                   + faults);
    if (!sim.start())
        return false;
    Ser2Net server;
    const int port = server.AddConnection(accepter, device, QStringLiteral("115200n81"),
                                          recommended ? Recommended : QStringList(),
                                          recommended ? RecommendedAccepter : QString());
    if (port == 0 || !server.start())
        return false;
    url = Url(accepter, port);
    run = RunZarnflash({QStringLiteral("upload"), QStringLiteral("--quiet"), QStringLiteral("--port"), url,
                        QStringLiteral("--baud"), QStringLiteral("115200"), file},
                       FDir->path());
    server.stop();
    return sim.stop();
}

void TestNetwork::upload_data()
{
    QTest::addColumn<int>("accepter");
    QTest::addColumn<bool>("recommended"); // ser2net options of docs/network.md, else its defaults
    QTest::addColumn<QByteArray>("body");
    const QByteArray random = RandomBytes(128 * 64, 5);
    QTest::newRow("raw") << int(Ser2Net::TAccepter::Raw) << true << random;
    QTest::newRow("rfc2217") << int(Ser2Net::TAccepter::Rfc2217) << true << random;
    QTest::newRow("rfc2217, ser2net defaults") << int(Ser2Net::TAccepter::Rfc2217) << false << random;
    QTest::newRow("rfc2217, 0xFF and CR everywhere in the body")
        << int(Ser2Net::TAccepter::Rfc2217) << true << TelnetHostileBody();
}

void TestNetwork::upload()
{
    QFETCH(int, accepter);
    QFETCH(bool, recommended);
    QFETCH(QByteArray, body);
    const QString file = MakeFile(body);
    QVERIFY(!file.isEmpty());

    QString url;
    TRunResult run;
    QVERIFY(UploadThroughServer(Ser2Net::TAccepter(accepter), recommended, {}, file, url, run));

    QCOMPARE(run.Err, QString());
    QCOMPARE(run.Out, url + QStringLiteral(": ") + Success + QLatin1Char('\n'));
    QCOMPARE(run.ExitCode, EXIT_OK);
    QCOMPARE(ReadFile(Path(QStringLiteral("dump.bin"))).toHex(), body.toHex());
    // The device's text and nothing of Telnet's in the log.
    QCOMPARE(LogTexts(Log()),
             (QStringList{QStringLiteral("ZARN boot loader 2.1\r"), QStringLiteral("Firmware accepted, restarting\r")}));
}

// ser2net opens its device at the configured 9600 baud. Over RFC 2217 the
// upload's rate reaches the device's line; a raw line cannot say it.
void TestNetwork::remoteLineSpeed_data()
{
    QTest::addColumn<int>("accepter");
    QTest::addColumn<uint>("speed");
    QTest::newRow("rfc2217 sets 115200") << int(Ser2Net::TAccepter::Rfc2217) << uint(B115200);
    QTest::newRow("raw leaves 9600") << int(Ser2Net::TAccepter::Raw) << uint(B9600);
}

void TestNetwork::remoteLineSpeed()
{
    QFETCH(int, accepter);
    QFETCH(uint, speed);
    const QString file = MakeFile(RandomBytes(256 * 64, 8));
    QVERIFY(!file.isEmpty());
    const QString device = Path(QStringLiteral("ttyZARN0"));
    SimProcess sim({QStringLiteral("--link"), device, QStringLiteral("--flash-ms"), QStringLiteral("5")});
    QVERIFY(sim.start());
    Ser2Net server;
    const int port = server.AddConnection(Ser2Net::TAccepter(accepter), device, QStringLiteral("9600n81"), Recommended);
    QVERIFY(server.start());

    QProcess upload;
    upload.setWorkingDirectory(FDir->path());
    upload.start(QStringLiteral(ZARNFLASH_PATH),
                 {QStringLiteral("upload"), QStringLiteral("--quiet"), QStringLiteral("--port"),
                  Url(Ser2Net::TAccepter(accepter), port), QStringLiteral("--baud"), QStringLiteral("115200"), file});
    QVERIFY(upload.waitForStarted());
    // Once the loader has spoken the line is open and set: sample its speed
    // while the blocks go (256 blocks of at least 5 ms each).
    QTRY_VERIFY_WITH_TIMEOUT(LogTexts(Log()).contains(QStringLiteral("ZARN boot loader 2.1\r")), 10000);
    QCOMPARE(uint(TerminalSpeed(sim.portPath())), speed);
    QVERIFY(upload.waitForFinished(60000));
    QCOMPARE(upload.exitCode(), EXIT_OK);
}

void TestNetwork::openFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // %1: HOST:PORT
    QTest::newRow("refused") << "refused"
                             << "сервер %1 отказал в соединении (на этом порту никто не принимает соединений)";
    QTest::newRow("unresolvable host name") << "unresolvable" << "имя узла «zarn-no-such-host.invalid» не найдено";
    QTest::newRow("raw server busy with another client") << "busy-raw" << "сервер %1 закрыл соединение: «Port already in use»";
    QTest::newRow("rfc2217 server busy with another client")
        << "busy-rfc2217" << "сервер %1 закрыл соединение: «Port already in use»";
    QTest::newRow("server's device missing")
        << "no-device" << "сервер %1 закрыл соединение: «Device open failure: Value or file not found»";
    // zarnsim says nothing until asked: the raw port sends no byte at all.
    QTest::newRow("rfc2217:// to a raw accepter")
        << "not-telnet"
        << "сервер %1 принял соединение, но за 3 с не прислал ни байта: он занят или остановлен, или это порт без "
           "Telnet (такой открывается как socket://%1)";
    // The kernel still accepts for a stopped server; nothing answers.
    QTest::newRow("server stopped") << "stopped"
                                    << "сервер %1 принял соединение, но за 3 с не прислал ни байта: он занят или "
                                       "остановлен, или это порт без Telnet (такой открывается как socket://%1)";
    QTest::newRow("rfc2217:// to a telnet accepter without rfc2217")
        << "telnet" << "сервер %1 не поддерживает управление портом (RFC 2217); его включают в настройках сервера "
                       "(у ser2net: accepter: telnet(rfc2217),tcp,…)";
    QTest::newRow("socket:// to a telnet accepter")
        << "socket-to-telnet" << "сервер %1 говорит по Telnet: используйте rfc2217://%1";
    QTest::newRow("no answer to the connection") << "silent" << "сервер %1 не ответил за 5 с";
}

void TestNetwork::openFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString file = MakeFile(RandomBytes(4 * 64, 9));
    QVERIFY(!file.isEmpty());
    const QString device = Path(QStringLiteral("ttyZARN0"));
    SimProcess sim({QStringLiteral("--link"), device, QStringLiteral("--dump"), Path(QStringLiteral("dump.bin"))});
    QVERIFY(sim.start());

    Ser2Net server;
    QTcpSocket firstClient;
    QString host = QStringLiteral("127.0.0.1");
    int port = 0;
    QString scheme = QStringLiteral("rfc2217");
    SilentListener silent;
    if (kind == QLatin1String("refused")) {
        port = Ser2Net::freePort();
    } else if (kind == QLatin1String("silent")) {
        port = silent.Listen();
    } else if (kind == QLatin1String("unresolvable")) {
        host = QStringLiteral("zarn-no-such-host.invalid");
        port = 2217;
    } else {
        const bool raw = kind == QLatin1String("busy-raw") || kind == QLatin1String("not-telnet");
        const bool telnet = kind == QLatin1String("telnet") || kind == QLatin1String("socket-to-telnet");
        if (kind == QLatin1String("busy-raw") || kind == QLatin1String("socket-to-telnet"))
            scheme = QStringLiteral("socket");
        const QString path = kind == QLatin1String("no-device") ? Path(QStringLiteral("ttyGONE")) : device;
        port = server.AddConnection(raw      ? Ser2Net::TAccepter::Raw
                                    : telnet ? Ser2Net::TAccepter::Telnet
                                             : Ser2Net::TAccepter::Rfc2217,
                                    path);
        QVERIFY(server.start());
        if (kind == QLatin1String("stopped"))
            QCOMPARE(::kill(pid_t(server.pid()), SIGSTOP), 0);
        if (kind.startsWith(QLatin1String("busy-"))) {
            firstClient.connectToHost(QHostAddress::LocalHost, quint16(port));
            QVERIFY(firstClient.waitForConnected(5000));
            // Until ser2net has opened the device for it, the port is not busy.
            QTest::qWait(300);
            QCOMPARE(firstClient.state(), QAbstractSocket::ConnectedState);
        }
    }
    QVERIFY(port != 0);
    const QString address = QStringLiteral("%1:%2").arg(host).arg(port);
    const QString url = QStringLiteral("%1://%2").arg(scheme, address);

    const TRunResult run = RunZarnflash({QStringLiteral("upload"), QStringLiteral("--quiet"), QStringLiteral("--port"),
                                         url, QStringLiteral("--baud"), QStringLiteral("115200"), file},
                                        FDir->path());
    QCOMPARE(run.ExitCode, EXIT_OPEN);
    // zarnflash puts the port in front and leaves it out of the text.
    const QString expected = reason.contains(QLatin1String("%1")) ? reason.arg(address) : reason;
    QVERIFY2(run.Err.startsWith(url + QStringLiteral(": Не удалось открыть порт")), qPrintable(run.Err));
    // An RFC 2217 client negotiates at once; when the server turns it away
    // in the same moment, the negotiation reaches a closed socket, whose
    // reset may discard the server's words unread. The close itself is then
    // all there is to say.
    const QString closed = QStringLiteral("сервер %1 закрыл соединение").arg(address);
    const bool wordsMayBeLost = scheme == QLatin1String("rfc2217") && expected.startsWith(closed + QStringLiteral(": "));
    QVERIFY2(run.Err.endsWith(QStringLiteral(": ") + expected + QLatin1Char('\n'))
                 || (wordsMayBeLost && run.Err.endsWith(QStringLiteral(": ") + closed + QLatin1Char('\n'))),
             qPrintable(run.Err));
    if (kind == QLatin1String("stopped"))
        ::kill(pid_t(server.pid()), SIGCONT);
    QVERIFY(sim.stop());
    QCOMPARE(ReadFile(Path(QStringLiteral("dump.bin"))), QByteArray());
}

// ser2net vanishes mid-upload: the transaction ends at once with the
// server named, as a pulled adapter does, and the log keeps what the device
// said before.
// Behind a server every reply may come twice, and the link runs ahead of
// the device by a request per copy it takes: the device's refusal of a late
// block comes while a later one is in flight or while the line settles, and
// the verify cannot catch the missing block behind a body over 64 KiB. The
// upload fails, naming the block or a range that holds it.
void TestNetwork::refusalNeverDropped_data()
{
    QTest::addColumn<int>("accepter");
    QTest::addColumn<QStringList>("faults");
    const QStringList everyCopy{QStringLiteral("--duplicate"), QStringLiteral("all"), QStringLiteral("--error"),
                                QStringLiteral("addr=0xF000:17")};
    QTest::newRow("rfc2217, paced") << int(Ser2Net::TAccepter::Rfc2217) << everyCopy;
    QTest::newRow("rfc2217, whole frames") << int(Ser2Net::TAccepter::Rfc2217)
                                           << everyCopy + QStringList{QStringLiteral("--whole")};
    QTest::newRow("raw, paced") << int(Ser2Net::TAccepter::Raw) << everyCopy;
}

void TestNetwork::refusalNeverDropped()
{
    QFETCH(int, accepter);
    QFETCH(QStringList, faults);
    const QByteArray body = RandomBytes(1026 * 64, 11);
    const QString file = MakeFile(body);
    QVERIFY(!file.isEmpty());

    QString url;
    TRunResult run;
    QVERIFY(UploadThroughServer(Ser2Net::TAccepter(accepter), true, faults, file, url, run));

    QVERIFY2(ReadFile(Path(QStringLiteral("dump.bin"))) != body, "the device was expected to miss the refused block");
    QCOMPARE(run.ExitCode, EXIT_DEVICE);
    const QString prefix = url + QStringLiteral(": ");
    // The failure's line, then the warning that the line repeats replies.
    const QStringList lines = run.Err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    const QString message = lines[0].mid(prefix.size());
    QVERIFY2(NamesRefusal(message, 0xF000, QStringLiteral("Ошибка записи флэш-памяти")), qPrintable(message));
    QVERIFY2(lines[1].startsWith(prefix + QStringLiteral("линия дублирует ответы: пришло ответов ")), qPrintable(lines[1]));
}

void TestNetwork::serverKilledMidUpload_data()
{
    QTest::addColumn<int>("accepter");
    QTest::newRow("raw") << int(Ser2Net::TAccepter::Raw);
    QTest::newRow("rfc2217") << int(Ser2Net::TAccepter::Rfc2217);
}

void TestNetwork::serverKilledMidUpload()
{
    QFETCH(int, accepter);
    const QString file = MakeFile(RandomBytes(400 * 64, 10));
    QVERIFY(!file.isEmpty());
    const QString device = Path(QStringLiteral("ttyZARN0"));
    SimProcess sim({QStringLiteral("--baud"), QStringLiteral("115200"), QStringLiteral("--link"), device,
                    QStringLiteral("--text"), QStringLiteral("cmd=3#20:after:block 20 stored\\r\\n")});
    QVERIFY(sim.start());
    Ser2Net server;
    const int port = server.AddConnection(Ser2Net::TAccepter(accepter), device, QStringLiteral("115200n81"),
                                          Recommended, RecommendedAccepter);
    QVERIFY(server.start());
    const QString url = Url(Ser2Net::TAccepter(accepter), port);

    QProcess upload;
    upload.setWorkingDirectory(FDir->path());
    upload.start(QStringLiteral(ZARNFLASH_PATH), {QStringLiteral("upload"), QStringLiteral("--quiet"), QStringLiteral("--port"),
                                                 url, QStringLiteral("--baud"), QStringLiteral("115200"), file});
    QVERIFY(upload.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(LogTexts(Log()).contains(QStringLiteral("block 20 stored\r")), 20000);
    server.kill();
    // Not a retry in sight: five silent attempts would take five seconds.
    QVERIFY(upload.waitForFinished(4000));
    QCOMPARE(upload.exitCode(), EXIT_DEVICE);
    const QString err = QString::fromUtf8(upload.readAllStandardError());
    QVERIFY2(err.startsWith(url + QStringLiteral(": ")), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("потеряна: сервер 127.0.0.1:%1 закрыл соединение").arg(port)), qPrintable(err));
    // One line: the port leads it and is not named again inside.
    const QRegularExpression line(QStringLiteral("^%1: Ошибка при загрузке прошивки по адресу 0x[0-9A-F]{6}: "
                                                 "Связь с устройством потеряна: сервер 127\\.0\\.0\\.1:%2 закрыл "
                                                 "соединение\n")
                                      .arg(QRegularExpression::escape(url))
                                      .arg(port));
    QVERIFY2(line.match(err).hasMatch(), qPrintable(err));
    // The server may die in the middle of a reply: the bytes of it that came
    // are the device's too and end the log as they came.
    QList<QByteArray> entries = LogEntries(Log());
    if (entries.size() == 3 && entries.last().startsWith(char(DEVICE_START))
        && entries.last().size() < FRAME_OVERHEAD + 1)
        entries.removeLast();
    QCOMPARE(entries, (QList<QByteArray>{"ZARN boot loader 2.1\r", "block 20 stored\r"}));
}

// Ctrl-C mid-upload through ser2net: a single port's upload runs on the
// main thread, whose waits on a network line run its event loop; the
// signal ends them there, and the connection is closed cleanly.
void TestNetwork::stopSignalCancelsUpload()
{
    const QString file = MakeFile(RandomBytes(400 * 64, 12));
    QVERIFY(!file.isEmpty());
    const QString device = Path(QStringLiteral("ttyZARN0"));
    SimProcess sim({QStringLiteral("--baud"), QStringLiteral("9600"), QStringLiteral("--link"), device,
                    QStringLiteral("--text"), QStringLiteral("cmd=3#3:after:block 3 stored\\r\\n")});
    QVERIFY(sim.start());
    Ser2Net server;
    const int port = server.AddConnection(Ser2Net::TAccepter::Rfc2217, device, QStringLiteral("9600n81"),
                                          Recommended, RecommendedAccepter);
    QVERIFY(server.start());
    const QString url = Url(Ser2Net::TAccepter::Rfc2217, port);

    QProcess upload;
    upload.setWorkingDirectory(FDir->path());
    upload.start(QStringLiteral(ZARNFLASH_PATH), {QStringLiteral("upload"), QStringLiteral("--quiet"), QStringLiteral("--port"),
                                                 url, QStringLiteral("--baud"), QStringLiteral("9600"), file});
    QVERIFY(upload.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(LogTexts(Log()).contains(QStringLiteral("block 3 stored\r")), 20000);
    QCOMPARE(::kill(pid_t(upload.processId()), SIGINT), 0);
    QVERIFY(upload.waitForFinished(10000));
    QCOMPARE(upload.exitStatus(), QProcess::NormalExit);
    QCOMPARE(upload.exitCode(), EXIT_CANCELLED);
    QCOMPARE(QString::fromUtf8(upload.readAllStandardError()), url + QStringLiteral(": Операция прервана пользователем\n"));
    // A reply that was arriving is read to its end: none of it is logged.
    QCOMPARE(LogTexts(Log()), (QStringList{QStringLiteral("ZARN boot loader 2.1\r"), QStringLiteral("block 3 stored\r")}));
    server.stop();
    QVERIFY(sim.stop());
}

// Ctrl-C half a second into an rfc2217:// open ends the open there and
// then: the upload and the station report a cancel (status 4, the cancel's
// words), not the open's failure, and end long before the open's own
// deadline. The servers never let the open end: one drops the connection
// requests (5 s), a stopped ser2net, for which the system accepts, never
// answers the Telnet negotiation (3 s). The station cancels at the second
// Ctrl-C; the first only stops it taking devices.
void TestNetwork::cancelWhileOpening_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("deadlineMs"); // when the open would end on its own
    QTest::newRow("upload, connection requests dropped") << "upload" << "dropped" << TNetworkLine::CONNECT_TIMEOUT_MS;
    QTest::newRow("upload, stopped ser2net") << "upload" << "stopped" << TNetworkLine::NEGOTIATION_TIMEOUT_MS;
    QTest::newRow("station, connection requests dropped")
        << "station" << "dropped" << TNetworkLine::CONNECT_TIMEOUT_MS;
    QTest::newRow("station, stopped ser2net") << "station" << "stopped" << TNetworkLine::NEGOTIATION_TIMEOUT_MS;
}

void TestNetwork::cancelWhileOpening()
{
    QFETCH(QString, command);
    QFETCH(QString, server);
    QFETCH(int, deadlineMs);
    const QString file = MakeFile(RandomBytes(4 * 64, 13));
    QVERIFY(!file.isEmpty());
    SilentListener dropping;
    Ser2Net ser2net;
    std::unique_ptr<SimProcess> sim;
    int port = 0;
    if (server == QLatin1String("dropped")) {
        port = dropping.Listen();
    } else {
        const QString device = Path(QStringLiteral("ttyZARN0"));
        sim = std::make_unique<SimProcess>(QStringList{QStringLiteral("--link"), device});
        QVERIFY(sim->start());
        port = ser2net.AddConnection(Ser2Net::TAccepter::Rfc2217, device);
        QVERIFY(ser2net.start());
        QCOMPARE(::kill(pid_t(ser2net.pid()), SIGSTOP), 0);
    }
    QVERIFY(port != 0);
    const QString url = Url(Ser2Net::TAccepter::Rfc2217, port);

    QProcess zarnflash;
    zarnflash.setWorkingDirectory(FDir->path());
    zarnflash.start(QStringLiteral(ZARNFLASH_PATH), {command, QStringLiteral("--port"), url, QStringLiteral("--baud"),
                                                     QStringLiteral("115200"), QStringLiteral("--no-log"), file});
    QVERIFY(zarnflash.waitForStarted());
    // The handler is set just before the ports open.
    QTRY_VERIFY_WITH_TIMEOUT(CatchesSignal(zarnflash.processId(), SIGINT), 10000);
    QTest::qWait(500);
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    QCOMPARE(::kill(pid_t(zarnflash.processId()), SIGINT), 0);
    if (command == QLatin1String("station")) {
        QTest::qWait(100);
        QCOMPARE(::kill(pid_t(zarnflash.processId()), SIGINT), 0);
    }
    QVERIFY(zarnflash.waitForFinished(10000));
    const qint64 endedMs = sinceSignal.elapsed();
    const QString out = QString::fromUtf8(zarnflash.readAllStandardOutput());
    const QString err = QString::fromUtf8(zarnflash.readAllStandardError());
    if (server == QLatin1String("stopped"))
        ::kill(pid_t(ser2net.pid()), SIGCONT);
    QCOMPARE(zarnflash.exitStatus(), QProcess::NormalExit);
    QCOMPARE(zarnflash.exitCode(), EXIT_CANCELLED);
    const QString cancelled = url + QStringLiteral(": Операция прервана пользователем\n");
    if (command == QLatin1String("upload"))
        QCOMPARE(err, cancelled);
    else
        QVERIFY2(out.contains(cancelled) && !out.contains(QStringLiteral("Не удалось открыть порт")),
                 qPrintable(out));
    // Waited out, the open would have ended at its deadline, at the soonest
    // its time less the half second before the signal; it ends long before.
    QVERIFY2(endedMs < (deadlineMs - 500) / 2,
             qPrintable(QStringLiteral("ended %1 ms after the signal").arg(endedMs)));
    if (sim)
        QVERIFY(sim->stop());
}

// A server that sets its port otherwise than asked, or never confirms the
// rate: the upload goes on, and zarnflash tells of it beside the result, on
// a line of its own after the port's name (upload), or after the result on
// the slot's line (station). The server is the tests' own (ser2net answers
// every setting as asked), relaying to a zarnsim.
void TestNetwork::serverWarnings_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("rateConfirmed");
    QTest::addColumn<QString>("warning"); // %1: HOST:PORT
    const QString dataBits = QStringLiteral("сервер %1 установил на своём порту 7 бит данных вместо 8");
    QTest::newRow("upload, 7 bits for 8") << "upload" << true << dataBits;
    QTest::newRow("upload, rate never confirmed")
        << "upload" << false
        << "сервер %1 согласился на управление портом (RFC 2217), но за 3 с не подтвердил скорость 115200: порт "
           "открыт, скорость на нём не проверена";
    QTest::newRow("station, 7 bits for 8") << "station" << true << dataBits;
}

void TestNetwork::serverWarnings()
{
    QFETCH(QString, command);
    QFETCH(bool, rateConfirmed);
    QFETCH(QString, warning);
    const QByteArray body = RandomBytes(8 * 64, 14);
    const QString file = MakeFile(body);
    QVERIFY(!file.isEmpty());
    const QString device = Path(QStringLiteral("ttyZARN0"));
    SimProcess sim({QStringLiteral("--baud"), QStringLiteral("115200"), QStringLiteral("--link"), device,
                    QStringLiteral("--dump"), Path(QStringLiteral("dump.bin"))});
    QVERIFY(sim.start());
    TelnetPeer::TScript script;
    // As ser2net's rfc2217 accepter greets: WILL SGA, DO SGA, WILL ECHO,
    // DONT ECHO, DO BINARY, WILL BINARY, DO COM-PORT-OPTION.
    script.Greeting = QByteArray::fromHex("fffb03fffd03fffb01fffe01fffd00fffb00fffd2c");
    script.Device = device;
    if (rateConfirmed)
        script.DataBitsReported = 7;
    else
        script.RateValueBytes = 0;
    TelnetPeer peer(script);
    const int port = peer.Listen();
    QVERIFY(port != 0);
    const QString url = Url(Ser2Net::TAccepter::Rfc2217, port);
    warning = warning.arg(QStringLiteral("127.0.0.1:%1").arg(port));

    QStringList args{command, QStringLiteral("--port"), url, QStringLiteral("--baud"), QStringLiteral("115200"),
                     QStringLiteral("--no-log")};
    if (command == QLatin1String("station"))
        args << QStringLiteral("--count") << QStringLiteral("1");
    else
        args << QStringLiteral("--quiet");
    const TRunResult run = RunZarnflash(args << file, FDir->path());
    QVERIFY2(run.ExitCode == EXIT_OK, qPrintable(run.Out + run.Err));
    if (command == QLatin1String("upload"))
        QCOMPARE(run.Err, url + QStringLiteral(": ") + warning + QLatin1Char('\n'));
    else
        QVERIFY2(run.Out.contains(QRegularExpression(QStringLiteral("\\n%1: %2, [0-9.]+ с; %3\\n")
                                                         .arg(QRegularExpression::escape(url), Success,
                                                              QRegularExpression::escape(warning)))),
                 qPrintable(run.Out));
    QVERIFY(sim.stop());
    QCOMPARE(ReadFile(Path(QStringLiteral("dump.bin"))), body);
}

// One zarnflash, three devices behind one ser2net (two Telnet lines, one
// raw) and one local port: every device written, every log line named by
// its port.
void TestNetwork::threeDevicesBehindOneServer()
{
    const QByteArray body = RandomBytes(128 * 64, 11);
    const QString file = MakeFile(body);
    QVERIFY(!file.isEmpty());
    std::vector<std::unique_ptr<SimProcess>> sims;
    Ser2Net server;
    QStringList ports;
    for (int i = 0; i < 4; ++i) {
        const QString device = Path(QStringLiteral("ttyZARN%1").arg(i));
        sims.push_back(std::make_unique<SimProcess>(QStringList{
            QStringLiteral("--baud"), QStringLiteral("115200"), QStringLiteral("--link"), device, QStringLiteral("--dump"),
            Path(QStringLiteral("dump%1.bin").arg(i)), QStringLiteral("--banner"),
            QStringLiteral("loader of device %1\\r\\n").arg(i)}));
        QVERIFY(sims.back()->start());
        if (i == 3) {
            ports << sims.back()->portPath();
            break;
        }
        const auto accepter = i == 2 ? Ser2Net::TAccepter::Raw : Ser2Net::TAccepter::Rfc2217;
        ports << Url(accepter, server.AddConnection(accepter, device, QStringLiteral("115200n81"), Recommended,
                                                    RecommendedAccepter));
    }
    QVERIFY(server.start());

    QStringList args{QStringLiteral("upload"), QStringLiteral("--quiet"), QStringLiteral("--baud"), QStringLiteral("115200")};
    for (const QString &port : ports)
        args << QStringLiteral("--port") << port;
    const TRunResult run = RunZarnflash(args << file, FDir->path());
    server.stop();
    for (auto &sim : sims)
        QVERIFY(sim->stop());

    QCOMPARE(run.Err, QString());
    QCOMPARE(run.ExitCode, EXIT_OK);
    QStringList entries = LogTexts(Log());
    QStringList expected;
    for (int i = 0; i < ports.size(); ++i) {
        QVERIFY2(run.Out.contains(ports[i] + QStringLiteral(": ") + Success + QLatin1Char('\n')), qPrintable(run.Out));
        QCOMPARE(ReadFile(Path(QStringLiteral("dump%1.bin").arg(i))), body);
        expected << ports[i] + QStringLiteral(": loader of device %1\r").arg(i)
                 << ports[i] + QStringLiteral(": Firmware accepted, restarting\r");
    }
    entries.sort();
    expected.sort();
    QCOMPARE(entries, expected);
}

QTEST_GUILESS_MAIN(TestNetwork)
#include "test_network.moc"
