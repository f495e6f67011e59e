// TSerialLine on a real pseudo-terminal: what the line sets is what the
// terminal holds afterwards (read back from the test's own descriptor of
// it), and the port's open says what went wrong when the process is out of
// descriptors or a lock file left by a program that ended is in the way,
// never leaving a lock file of its own behind.
//
// A pseudo-terminal holds every setting but two: its driver keeps 8 data
// bits and no parity whatever it is asked (and refuses a later change of
// them). Those two are read where the line hands them to the driver: this
// program's tcgetattr and tcsetattr take note, for the terminal under test,
// of what was read and what was asked, and pass every call on to the C
// library's unchanged. A setting asked is one that differs from what was
// read before: a read-modify-write of another setting that hands back the
// driver's own 8 bits is no request for them.

#include "Common/line/LineSettings.h"
#include "Common/line/SerialLine.h"
#include "Common/base/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <atomic>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// The kernel's terminal settings with the rates as numbers (TCGETS2): a
// rate outside the B-constants reads back as itself.
struct termios2
{
    tcflag_t c_iflag;
    tcflag_t c_oflag;
    tcflag_t c_cflag;
    tcflag_t c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed;
    speed_t c_ospeed;
};

namespace {

// The terminal whose settings are noted (its device number), what was last
// read of it, and the data bits and parity last asked for it.
std::atomic<dev_t> Watched{0};
termios LastRead{};
std::atomic<tcflag_t> AskedFraming{0};

// The character framing a pseudo-terminal's driver does not keep.
constexpr tcflag_t FRAMING = CSIZE | PARENB;

bool IsWatched(int fd)
{
    struct stat info {};
    return Watched.load() != 0 && ::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode)
           && info.st_rdev == Watched.load();
}

} // namespace

extern "C" int tcsetattr(int fd, int action, const termios *settings)
{
    using TReal = int (*)(int, int, const termios *);
    static const auto real = reinterpret_cast<TReal>(::dlsym(RTLD_NEXT, "tcsetattr"));
    if (settings && IsWatched(fd) && ((settings->c_cflag ^ LastRead.c_cflag) & FRAMING) != 0)
        AskedFraming.store(settings->c_cflag & FRAMING);
    return real(fd, action, settings);
}

extern "C" int tcgetattr(int fd, termios *settings)
{
    using TReal = int (*)(int, termios *);
    static const auto real = reinterpret_cast<TReal>(::dlsym(RTLD_NEXT, "tcgetattr"));
    const int result = real(fd, settings);
    if (result == 0 && IsWatched(fd))
        LastRead = *settings;
    return result;
}

namespace {

// A pseudo-terminal whose slave the line opens by name; the test keeps a
// descriptor of the slave too, to read its settings back.
struct TPty
{
    int Master = -1;
    int Slave = -1;
    QString Path;

    TPty()
    {
        char name[256] = {};
        if (::openpty(&Master, &Slave, name, nullptr, nullptr) == 0)
            Path = QString::fromLocal8Bit(name);
    }
    ~TPty()
    {
        for (const int fd : {Master, Slave})
            if (fd >= 0)
                ::close(fd);
    }
};

// Where the port's open makes its lock file: the first of these folders it
// may write, as Qt's serial port picks it.
QStringList LockFolders()
{
    return {QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"), QStringLiteral("/var/spool/locks"),
            QStringLiteral("/var/spool/uucp"), QStringLiteral("/tmp"), QStringLiteral("/var/tmp"),
            QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock")};
}

QString LockName(const QString &port)
{
    return QStringLiteral("LCK..") + QString(port).remove(0, 5).replace(QLatin1Char('/'), QLatin1Char('_'));
}

// The lock files of port in every folder that has one.
QStringList LockFiles(const QString &port)
{
    QStringList found;
    for (const QString &folder : LockFolders())
        if (QFileInfo::exists(QDir(folder).filePath(LockName(port))))
            found << QDir(folder).filePath(LockName(port));
    return found;
}

// Holds every descriptor the process may still open but free, lowering the
// soft limit for as long as it lives so that they are few.
class TDescriptorsTaken
{
public:
    explicit TDescriptorsTaken(int free)
    {
        ::getrlimit(RLIMIT_NOFILE, &FOld);
        int highest = 0;
        for (const QString &entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System))
            highest = std::max(highest, entry.toInt());
        rlimit low = FOld;
        low.rlim_cur = rlim_t(highest + 64);
        FLowered = low.rlim_cur < FOld.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &low) == 0;
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                break;
            FHeld.push_back(fd);
        }
        FFull = errno == EMFILE;
        for (int i = 0; i < free && !FHeld.empty(); ++i) {
            ::close(FHeld.back());
            FHeld.pop_back();
        }
    }
    ~TDescriptorsTaken()
    {
        for (const int fd : FHeld)
            ::close(fd);
        if (FLowered)
            ::setrlimit(RLIMIT_NOFILE, &FOld);
    }
    bool Full() const { return FFull; }

private:
    rlimit FOld{};
    bool FLowered = false;
    bool FFull = false;
    std::vector<int> FHeld;
};

} // namespace

Q_DECLARE_METATYPE(TParity)
Q_DECLARE_METATYPE(TStopBits)
Q_DECLARE_METATYPE(TFlowControl)

class TestSerialLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void settingsReachTheTerminal_data();
    void settingsReachTheTerminal();
    void outOfDescriptors_data();
    void outOfDescriptors();
    void staleLockFileNamed();
};

void TestSerialLine::settingsReachTheTerminal_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<TParity>("parity");
    QTest::addColumn<TStopBits>("stopBits");
    QTest::addColumn<TFlowControl>("flow");
    QTest::newRow("8N1 at 115200") << 115200 << 8 << TParity::None << TStopBits::One << TFlowControl::None;
    QTest::newRow("7E1 at 9600") << 9600 << 7 << TParity::Even << TStopBits::One << TFlowControl::None;
    QTest::newRow("7O1 at 19200") << 19200 << 7 << TParity::Odd << TStopBits::One << TFlowControl::None;
    QTest::newRow("8M1, mark parity") << 19200 << 8 << TParity::Mark << TStopBits::One << TFlowControl::None;
    QTest::newRow("8S1, space parity") << 19200 << 8 << TParity::Space << TStopBits::One << TFlowControl::None;
    QTest::newRow("8N2 at 57600") << 57600 << 8 << TParity::None << TStopBits::Two << TFlowControl::None;
    QTest::newRow("6E2") << 38400 << 6 << TParity::Even << TStopBits::Two << TFlowControl::None;
    QTest::newRow("5N1") << 4800 << 5 << TParity::None << TStopBits::One << TFlowControl::None;
    QTest::newRow("hardware flow control") << 115200 << 8 << TParity::None << TStopBits::One << TFlowControl::Hardware;
    QTest::newRow("software flow control") << 115200 << 8 << TParity::None << TStopBits::One << TFlowControl::Software;
    QTest::newRow("921600") << 921600 << 8 << TParity::None << TStopBits::One << TFlowControl::None;
    QTest::newRow("250000, no B-constant") << 250000 << 8 << TParity::None << TStopBits::One << TFlowControl::None;
}

void TestSerialLine::settingsReachTheTerminal()
{
    QFETCH(int, baud);
    QFETCH(int, dataBits);
    QFETCH(TParity, parity);
    QFETCH(TStopBits, stopBits);
    QFETCH(TFlowControl, flow);
    TPty pty;
    QVERIFY(!pty.Path.isEmpty());
    TLineSettings settings;
    settings.PortName = pty.Path;
    settings.BaudRate = baud;
    settings.DataBits = dataBits;
    settings.Parity = parity;
    settings.StopBits = stopBits;
    settings.FlowControl = flow;
    struct stat slave {};
    QCOMPARE(::fstat(pty.Slave, &slave), 0);
    termios fresh{};
    QCOMPARE(::tcgetattr(pty.Slave, &fresh), 0);
    AskedFraming.store(fresh.c_cflag & FRAMING);
    Watched.store(slave.st_rdev);
    TSerialLine line;
    line.Open(settings);
    Watched.store(0);
    QVERIFY(line.IsOpen());

    // Data bits and parity as asked of the driver.
    const tcflag_t size = AskedFraming.load() & CSIZE;
    QCOMPARE(size, dataBits == 5 ? tcflag_t(CS5) : dataBits == 6 ? tcflag_t(CS6) : dataBits == 7 ? tcflag_t(CS7) : tcflag_t(CS8));
    QCOMPARE(bool(AskedFraming.load() & PARENB), parity != TParity::None);

    // Everything else as the terminal holds it.
    termios2 held{};
    QCOMPARE(::ioctl(pty.Slave, TCGETS2, &held), 0);
    QCOMPARE(held.c_cflag & FRAMING, tcflag_t(CS8)); // the driver's own, see above
    QCOMPARE(bool(held.c_cflag & CMSPAR), parity == TParity::Mark || parity == TParity::Space);
    QCOMPARE(bool(held.c_cflag & PARODD), parity == TParity::Odd || parity == TParity::Mark);
    QCOMPARE(bool(held.c_cflag & CSTOPB), stopBits == TStopBits::Two);
    QCOMPARE(bool(held.c_cflag & CRTSCTS), flow == TFlowControl::Hardware);
    QCOMPARE(bool(held.c_iflag & IXON), flow == TFlowControl::Software);
    QCOMPARE(bool(held.c_iflag & IXOFF), flow == TFlowControl::Software);
    QCOMPARE(int(held.c_ospeed), baud);
    QCOMPARE(int(held.c_ispeed), baud);
    // Raw bytes both ways: no line editing, no echo, no translation.
    QCOMPARE(held.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(0));
    QCOMPARE(held.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), tcflag_t(0));
    QCOMPARE(held.c_oflag & OPOST, tcflag_t(0));
    line.Close();
}

// With no descriptor free the port's lock file cannot be made; with one,
// the device cannot be opened behind it. Either way the reason is that, not
// a port some other program holds, and no lock file stays.
void TestSerialLine::outOfDescriptors_data()
{
    QTest::addColumn<int>("free");
    QTest::newRow("none free") << 0;
    QTest::newRow("one free") << 1;
}

void TestSerialLine::outOfDescriptors()
{
    QFETCH(int, free);
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' runtime needs descriptors of its own to check the
    // error object's type as it is thrown (it probes memory through a pipe).
    QSKIP("a sanitizer build cannot run with every descriptor taken");
#endif
    TPty pty;
    QVERIFY(!pty.Path.isEmpty());
    TLineSettings settings;
    settings.PortName = pty.Path;
    QString thrown;
    {
        TSerialLine line;
        TDescriptorsTaken taken(free);
        QVERIFY(taken.Full());
        try {
            line.Open(settings);
        } catch (const TPortError &e) {
            thrown = e.Message();
        }
    }
    QCOMPARE(thrown, QStringLiteral("Не удалось открыть порт %1: открыто слишком много файлов").arg(pty.Path));
    QCOMPARE(LockFiles(pty.Path), QStringList());
    // Nothing of the failed open is in the way of the next.
    TSerialLine line;
    line.Open(settings);
    QVERIFY(line.IsOpen());
}

// An empty lock file, as a program killed between making and filling it
// leaves, keeps the port's own open out: the message names the file.
void TestSerialLine::staleLockFileNamed()
{
    TPty pty;
    QVERIFY(!pty.Path.isEmpty());
    QString folder;
    for (const QString &candidate : LockFolders()) {
        const QFileInfo info(candidate);
        if (info.isDir() && info.isWritable()) {
            folder = candidate;
            break;
        }
    }
    if (folder.isEmpty())
        QSKIP("no lock folder is writable here");
    const QString lock = QDir(folder).filePath(LockName(pty.Path));
    QFile empty(lock);
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    TLineSettings settings;
    settings.PortName = pty.Path;
    QString thrown;
    try {
        TSerialLine line;
        line.Open(settings);
    } catch (const TPortError &e) {
        thrown = e.Message();
    }
    QFile::remove(lock);
    QCOMPARE(thrown, QStringLiteral("Не удалось открыть порт %1: порт заперт файлом блокировки %2, который "
                                    "оставила завершившаяся программа")
                         .arg(pty.Path, lock));
}

QTEST_GUILESS_MAIN(TestSerialLine)
#include "test_serial_line.moc"
