// The window on a real X server (Xvfb) typed into from a real keyboard:
// xdotool's key presses go through the server to the window's focus, as a
// user's do, not to a widget the test picks. Alt+F, Ctrl+A, a path typed
// over the file loaded before and Return: the window takes the new file.
// Set ZARN_SCREENSHOT to a file name to keep a picture of the screen after.

#include "WindowFixture.h"

#include "TestImages.h"

#include <QProcess>
#include <QScreen>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Runs xdotool with args; true when it succeeded.
bool XDoTool(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// An Xvfb of its own, on the display it picks itself (-displayfd).
class TXvfb
{
public:
    TXvfb()
    {
        const QByteArray program = QStandardPaths::findExecutable(QStringLiteral("Xvfb")).toLocal8Bit();
        int fds[2];
        if (program.isEmpty() || ::pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        const char *argv[] = {program.constData(), "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                              "-nolisten", "tcp", nullptr};
        // Its output goes nowhere and it ends with this process, however
        // that ends: a test killed or stopped by a sanitizer must not leave
        // a server behind holding the test's output open.
        const pid_t parent = ::getpid();
        FPid = ::fork();
        if (FPid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit(1);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::close(fds[0]);
            ::execv(program.constData(), const_cast<char **>(argv));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (FPid < 0) {
            ::close(fds[0]);
            return;
        }
        // The server writes its display number once it takes connections.
        char buffer[32] = {};
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer - 1);
        ::close(fds[0]);
        if (got > 0)
            FDisplay = QByteArray(":") + QByteArray(buffer, got).trimmed();
    }
    ~TXvfb()
    {
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    TXvfb(const TXvfb &) = delete;
    TXvfb &operator=(const TXvfb &) = delete;

    const QByteArray &Display() const { return FDisplay; }

private:
    pid_t FPid = -1;
    QByteArray FDisplay;
};

} // namespace

class TestWindowXKeys : public QObject
{
    Q_OBJECT

public:
    explicit TestWindowXKeys(bool ready) : FReady(ready) {}

private Q_SLOTS:
    void initTestCase()
    {
        if (!FReady)
            QSKIP("Xvfb or xdotool is missing");
    }

    void enterLoadsTypedPath_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("Return") << "Return";
        QTest::newRow("keypad Enter") << "KP_Enter";
    }

    void enterLoadsTypedPath()
    {
        QFETCH(QString, key);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        const QByteArray before = MakeImage(PatternBody(1), 35, 83, 2, 9);
        const QByteArray typed = MakeImage(PatternBody(2), 85, 77, 1, 7);
        const QString typedPath = fixture.Write("typed.bin", typed);
        TfrmMain window;
        window.OpenFirmware(fixture.Write("before.bin", before));
        QCOMPARE(PanelText(window, 1), QStringLiteral("Type: HNT5947"));
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // With no window manager the keyboard follows the pointer.
        const QPoint centre = window.mapToGlobal(window.rect().center()) * window.devicePixelRatio();
        QVERIFY(XDoTool({"mousemove", QString::number(centre.x()), QString::number(centre.y())}));

        QVERIFY(XDoTool({"key", "--delay", "30", "alt+f", "ctrl+a"}));
        QVERIFY(XDoTool({"type", "--delay", "5", typedPath}));
        QVERIFY(XDoTool({"key", key}));
        auto *box = Control<QComboBox>(window, "cbFirmware");
        QTRY_COMPARE(box->currentText(), typedPath);
        QTRY_COMPARE(window.Image(), typed);
        QCOMPARE(PanelText(window, 1), QStringLiteral("Type: RTK3817-C42"));
        QCOMPARE(PanelText(window, 2), QStringLiteral("Version: 1.7"));
        QVERIFY(Control<QPushButton>(window, "btnUpload")->isEnabled());
        QCOMPARE(fixture.Errors, QStringList());

        const QString screenshot = qEnvironmentVariable("ZARN_SCREENSHOT");
        if (!screenshot.isEmpty()) {
            QTest::qWait(200);
            QCOMPARE(QProcess::execute(QStringLiteral("import"), {"-window", "root", screenshot}), 0);
        }
    }

private:
    bool FReady;
};

int main(int argc, char **argv)
{
    // The server first: the application connects to it as it is made.
    const bool tools = !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
    TXvfb xvfb;
    const bool ready = tools && !xvfb.Display().isEmpty();
    if (ready) {
        qputenv("DISPLAY", xvfb.Display());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qunsetenv("QT_SCALE_FACTOR");
    QApplication app(argc, argv);
    TestWindowXKeys test(ready);
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_xkeys.moc"
