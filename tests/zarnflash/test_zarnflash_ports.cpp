// Serial ports as zarnflash finds and opens them, no device: the system's
// ports listed, --port auto's choice, and a port another user holds or may
// not open.

#include "ZarnflashFixture.h"

#include "zarnflash/Ports.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSerialPortInfo>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(TPortEntry)

class TestZarnflashPorts : public TZarnflashFiles
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void portsListsTheSystemPorts();
    void autoPortChoice_data();
    void autoPortChoice();
    void autoPortWithoutUsb();
    void usbPortForUpload_data();
    void usbPortForUpload();
    void portAsAnotherUser_data();
    void portAsAnotherUser();
};

void TestZarnflashPorts::initTestCase()
{
    MakeFiles();
}

void TestZarnflashPorts::portsListsTheSystemPorts()
{
    const TRunResult json = RunZarnflash({QStringLiteral("ports"), QStringLiteral("--json")});
    QCOMPARE(json.ExitCode, EXIT_OK);
    const QList<QJsonObject> objects = JsonLines(json.Out);
    QCOMPARE(objects.size(), json.Out.count(QLatin1Char('\n')));
    const QList<TPortEntry> entries = SystemPorts();
    QCOMPARE(objects.size(), entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        QCOMPARE(objects[i][QStringLiteral("port")].toString(), entries[i].Location);
        QCOMPARE(objects[i][QStringLiteral("usb")].toBool(), entries[i].Usb);
        QVERIFY(objects[i][QStringLiteral("port")].toString().startsWith(QLatin1Char('/')));
    }

    const TRunResult run = RunZarnflash({QStringLiteral("ports")});
    QCOMPARE(run.ExitCode, EXIT_OK);
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    const QStringList lines = run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (ports.isEmpty()) {
        QCOMPARE(lines, QStringList{QStringLiteral("Система не нашла ни одного последовательного порта")});
        return;
    }
    QCOMPARE(lines.size(), ports.size());
    for (int i = 0; i < ports.size(); ++i) {
        QVERIFY(lines[i].startsWith(ports[i].systemLocation()));
        if (!ports[i].description().isEmpty())
            QVERIFY(lines[i].contains(ports[i].description()));
    }
}

// --port auto takes the one USB port; anything else is refused with the
// ports there are.
void TestZarnflashPorts::autoPortChoice_data()
{
    QTest::addColumn<QList<TPortEntry>>("ports");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("error");
    const TPortEntry s0{QStringLiteral("/dev/ttyS0"), false, 0, 0, {}, {}, {}};
    const TPortEntry s1{QStringLiteral("/dev/ttyS1"), false, 0, 0, {}, {}, {}};
    const TPortEntry usb0{QStringLiteral("/dev/ttyUSB0"), true, 0x0403, 0x6001, {}, {}, {}};
    const TPortEntry acm0{QStringLiteral("/dev/ttyACM0"), true, 0x2341, 0x0043, {}, {}, {}};
    QTest::newRow("none") << QList<TPortEntry>{} << QString()
                          << QStringLiteral("в системе нет ни одного последовательного порта");
    QTest::newRow("one USB among others") << QList<TPortEntry>{s0, usb0, s1} << QStringLiteral("/dev/ttyUSB0") << QString();
    QTest::newRow("several USB") << QList<TPortEntry>{usb0, s0, acm0} << QString()
                                 << QStringLiteral("портов USB несколько (/dev/ttyUSB0, /dev/ttyACM0): укажите нужный в --port");
    QTest::newRow("no USB, others") << QList<TPortEntry>{s0, s1} << QString()
                                    << QStringLiteral("нет ни одного порта USB (есть только /dev/ttyS0, /dev/ttyS1): "
                                                      "укажите порт в --port");
}

void TestZarnflashPorts::autoPortChoice()
{
    QFETCH(QList<TPortEntry>, ports);
    QFETCH(QString, port);
    QFETCH(QString, error);
    const TPortChoice choice = ChooseAutoPort(ports);
    QCOMPARE(choice.Port, port);
    QCOMPARE(choice.Error, error);
}

// The machine's own ports, with no USB adapter plugged in: refused before
// any port is opened, status 3.
void TestZarnflashPorts::autoPortWithoutUsb()
{
    const QList<TPortEntry> ports = SystemPorts();
    if (std::any_of(ports.cbegin(), ports.cend(), [](const TPortEntry &p) { return p.Usb; }))
        QSKIP("a USB serial port is present");
    const TRunResult run = RunZarnflash({QStringLiteral("upload"), QStringLiteral("--port"), QStringLiteral("auto"),
                                         Path(QStringLiteral("good.bin"))},
                                        FDir.path());
    QCOMPARE(run.ExitCode, EXIT_NO_PORT);
    QCOMPARE(run.Err, QStringLiteral("auto: Не удалось выбрать порт: ") + ChooseAutoPort(ports).Error + QLatin1Char('\n'));
    QVERIFY(!QFile::exists(Path(QStringLiteral("ZarnFirm.log"))) || ReadFile(Path(QStringLiteral("ZarnFirm.log"))).isEmpty());
}

// --port usb:... takes the port of the one adapter it describes, from the
// system's list (here given by a file: the machine has no adapters); none,
// or several, are refused before any port is opened, naming what is there.
void TestZarnflashPorts::usbPortForUpload_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("err"); // what standard error holds
    QTest::newRow("serial: its port opened")
        << "usb:FT01" << "/nonexistent/ttyUSB9: ";
    QTest::newRow("kind and serial")
        << "usb:0403:6001:FT02" << "/nonexistent/ttyUSB8: ";
    QTest::newRow("several of a kind: refused with the list")
        << "usb:0403:6001"
        << "usb:0403:6001: Не удалось выбрать порт: подходят несколько портов (/nonexistent/ttyUSB9, "
           "/nonexistent/ttyUSB8): укажите один\n";
    QTest::newRow("none: what there is")
        << "usb:1a86:7523"
        << "usb:1a86:7523: Не удалось выбрать порт: нет порта usb:1a86:7523; есть: /nonexistent/ttyUSB9 "
           "(usb:0403:6001:FT01), /nonexistent/ttyUSB8 (usb:0403:6001:FT02), /dev/ttyS0\n";
}

void TestZarnflashPorts::usbPortForUpload()
{
    QFETCH(QString, name);
    QFETCH(QString, err);
    const QString list = Path(QStringLiteral("usb-ports.json"));
    QVERIFY(WriteFile(list, R"([
        {"location": "/nonexistent/ttyUSB9", "vendorId": "0403", "productId": "6001", "serialNumber": "FT01"},
        {"location": "/nonexistent/ttyUSB8", "vendorId": "0403", "productId": "6001", "serialNumber": "FT02"},
        {"location": "/dev/ttyS0"}
    ])"));
    qputenv(SYSTEM_PORTS_FILE_VARIABLE, QFile::encodeName(list));
    const auto unset = qScopeGuard([] { qunsetenv(SYSTEM_PORTS_FILE_VARIABLE); });
    const TRunResult run = RunZarnflash({QStringLiteral("upload"), QStringLiteral("--no-log"), QStringLiteral("--port"),
                                         name, Path(QStringLiteral("good.bin"))},
                                        FDir.path());
    QCOMPARE(run.ExitCode, EXIT_NO_PORT);
    if (err.endsWith(QLatin1Char('\n')))
        QCOMPARE(run.Err, err);
    else
        QVERIFY2(run.Err.startsWith(err), qPrintable(run.Err));
}

// What only a user other than root meets at a port, as root the program
// runs as nobody: a lock file naming a running process it may not signal
// (kill gives EPERM), which still makes the port busy; and a device node it
// may not open (the pseudo-terminal is root's, group tty), where the
// message says so, and the advice after it how to get access. Run by another user, the lock names the
// first process when that is another user's.
void TestZarnflashPorts::portAsAnotherUser_data()
{
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("reason"); // %1: the lock's process
    QTest::newRow("lock of another user's process") << true << QStringLiteral("порт занят другой программой (процесс %1)");
    QTest::newRow("device not open to the user")
        << false
        << QStringLiteral("нет доступа");
}

void TestZarnflashPorts::portAsAnotherUser()
{
    QFETCH(bool, locked);
    QFETCH(QString, reason);
    const QStringList prefix = AsUnprivileged();
    if (prefix.isEmpty())
        QSKIP("running as root without setpriv or runuser: nothing here belongs to another user");
    if (!locked && ::access(QFile::encodeName(FPtyPath).constData(), R_OK | W_OK) == 0 && prefix.first().isEmpty())
        QSKIP("the pseudo-terminal is this user's own");
    QProcess sleeper;
    qint64 owner = 1;
    if (locked && ::geteuid() == 0) {
        sleeper.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(sleeper.waitForStarted());
        owner = sleeper.processId();
    } else if (locked) {
        struct stat first {};
        if (::stat("/proc/1", &first) != 0 || first.st_uid == ::geteuid())
            QSKIP("the first process is this user's own");
    }
    const auto stopSleeper = qScopeGuard([&sleeper] {
        if (sleeper.state() != QProcess::NotRunning) {
            sleeper.kill();
            sleeper.waitForFinished();
        }
    });
    // The lock goes where the program looks first and may write.
    QString lock;
    for (const char *folder : {"/var/lock", "/run/lock", "/tmp"}) {
        if (QFileInfo(QLatin1String(folder)).isWritable()) {
            lock = QDir(QLatin1String(folder)).filePath(QStringLiteral("LCK..") + FPtyPath.mid(5).replace('/', '_'));
            break;
        }
    }
    if (lock.isEmpty())
        QSKIP("no lock folder is writable here");
    // The pseudo-terminal is the test's own: a lock naming it is stale, left
    // by a process that held an earlier terminal of the same number and was
    // killed before it could take its lock back.
    QFile::remove(lock);
    QVERIFY2(!QFile::exists(lock), qPrintable(lock));
    if (locked) {
        QVERIFY(WriteFile(lock, QByteArray::number(owner).rightJustified(10, ' ') + "\n"));
        QVERIFY(QFile::setPermissions(lock, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                | QFileDevice::ReadOther));
    }
    const auto removeLock = qScopeGuard([&lock, locked] {
        if (locked)
            QFile::remove(lock);
    });
    // An image the other user may read.
    QTemporaryDir open;
    QVERIFY(open.isValid());
    QVERIFY(QFile::setPermissions(open.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                   | QFileDevice::ReadOther | QFileDevice::ExeOther));
    const QString image = open.filePath(QStringLiteral("fw.bin"));
    QVERIFY(WriteFile(image, FGood));
    QVERIFY(QFile::setPermissions(image, QFileDevice::ReadOwner | QFileDevice::ReadOther));

    const TRunResult run = RunZarnflash({QStringLiteral("upload"), QStringLiteral("--no-log"), QStringLiteral("-p"),
                                         FPtyPath, image},
                                        open.path(), {}, 20000, prefix);
    QVERIFY2(!run.Crashed, "zarnflash hung or crashed");
    const QStringList lines = run.Err.split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), FPtyPath + QStringLiteral(": Не удалось открыть порт: ") + (locked ? reason.arg(owner) : reason));
    QVERIFY2(lines.size() == 3 && lines[1].startsWith(FPtyPath + QStringLiteral(": Подсказка: ")) && lines[2].isEmpty(),
             qPrintable(run.Err));
    QCOMPARE(run.ExitCode, EXIT_NO_PORT);
    QCOMPARE(QFile::exists(lock), locked); // another program's lock stays; none is left behind
}

QTEST_GUILESS_MAIN(TestZarnflashPorts)
#include "test_zarnflash_ports.moc"
