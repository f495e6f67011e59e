// The ZarnFirm program stopped by a signal (SIGTERM from a service manager,
// SIGHUP at logout, Ctrl-C in its terminal): the program itself runs here,
// on Qt's offscreen platform, against zarnsim. An upload in progress is
// cancelled, the device's text that was still pending reaches the log, the
// settings file is whole, no temporary file is left, and the program ends
// normally, also when a message box was waiting for an answer. And the
// port it is given with --port is the one it uploads to.

#include "Gui/IniFile.h"
#include "LogFile.h"
#include "ProcessSignals.h"
#include "SimProcess.h"
#include "TestFiles.h"
#include "TestImages.h"
#include "Common/image/Image.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int EXIT_TIMEOUT_MS = 15000;
// At 9600 baud the upload of these blocks takes about 20 s: a signal sent
// once the blocks have begun always comes in the middle.
constexpr int BLOCKS = 200;
constexpr int LATE_BLOCK = 4;
const QByteArray PARTIAL = "partial-no-lf ";

// The window program in a working folder of its own.
class TWindowProcess
{
public:
    // preload: a library to load into it first (LD_PRELOAD).
    TWindowProcess(const QString &folder, const QStringList &args, const QString &preload = QString())
    {
        FProcess.setWorkingDirectory(folder);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!preload.isEmpty()) {
            environment.insert(QStringLiteral("LD_PRELOAD"), preload);
            // In the sanitizer build the preloaded library comes before the
            // sanitizer's runtime, which is then to be allowed.
            const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               (asan.isEmpty() ? QString() : asan + QLatin1Char(':'))
                                   + QStringLiteral("verify_asan_link_order=0"));
        }
        FProcess.setProcessEnvironment(environment);
        // It goes when its test goes, however the test ends.
        const pid_t parent = ::getpid();
        FProcess.setChildProcessModifier([parent] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(1);
        });
        FProcess.start(QStringLiteral(ZARNFIRM_PATH), args);
    }
    ~TWindowProcess()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished();
        }
    }

    bool Started() { return FProcess.waitForStarted(); }
    void Send(int signalNumber) const { ::kill(pid_t(FProcess.processId()), signalNumber); }
    bool Finished() { return FProcess.waitForFinished(EXIT_TIMEOUT_MS); }
    bool EndedNormally() const
    {
        return FProcess.exitStatus() == QProcess::NormalExit && FProcess.exitCode() == 0;
    }
    QByteArray Stderr() { return FProcess.readAllStandardError(); }

    // True once the program catches SIGTERM (its stop handler is set): a
    // signal sent from then on is the program's to handle.
    bool CatchesStopSignals() const { return CatchesSignal(FProcess.processId(), SIGTERM); }

private:
    QProcess FProcess;
};

QStringList Files(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The settings the program starts with: port and rate, and lines of other
// writers that every save keeps.
QByteArray StartSettings(const QString &port)
{
    return "; kept by every save\r\n[ComPort]\r\nPort=" + port.toUtf8()
           + "\r\nBaudRate=9600\r\n\r\n[Other]\r\nKey=kept\r\n";
}

} // namespace

class TestWindowSignals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (SimProcess::programPath().isEmpty())
            QSKIP("zarnsim is not built");
    }

    // The signals come in the middle of the blocks. The device prints,
    // before every block's reply, text without a line feed: what came of it
    // stays pending in the link until the session ends, and must be the
    // log's last entry. More signals after the first change nothing.
    void stopMidUpload_data()
    {
        QTest::addColumn<QList<int>>("stopSignals");
        QTest::newRow("SIGTERM") << QList<int>{SIGTERM};
        QTest::newRow("SIGHUP") << QList<int>{SIGHUP};
        QTest::newRow("SIGINT") << QList<int>{SIGINT};
        QTest::newRow("SIGHUP, then SIGTERM and SIGINT") << QList<int>{SIGHUP, SIGTERM, SIGINT, SIGTERM};
    }

    void stopMidUpload()
    {
        QFETCH(QList<int>, stopSignals);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QTemporaryDir simDir;
        QVERIFY(simDir.isValid());
        const QString dump = simDir.filePath(QStringLiteral("dump.bin"));
        // The first block's reply comes after a whole line, the sign that
        // the blocks have begun. The fifth block's reply comes 5 s late: the
        // signals, sent 1.5 s after that sign, find the line quiet, with the
        // text of the first four blocks pending.
        SimProcess sim({"--baud", "9600", "--dump", dump, "--text", "addr=0:before:blocks begun\\r\\n", "--text",
                        "cmd=3:before:" + QString::fromLatin1(PARTIAL), "--late",
                        QStringLiteral("addr=%1:5000").arg(LATE_BLOCK * IMAGE_BLOCK_SIZE)});
        QVERIFY(sim.start());
        const QByteArray image = MakeImage(PatternBody(BLOCKS));
        QVERIFY(WriteFile(dir.filePath(QStringLiteral("fw.bin")), image));
        QVERIFY(WriteFile(dir.filePath(QStringLiteral("ZarnFirm.ini")), StartSettings(sim.portPath())));

        TWindowProcess window(dir.path(), {"--port", sim.portPath(), "--upload", dir.filePath("fw.bin")});
        QVERIFY(window.Started());
        const QString log = dir.filePath(QStringLiteral("ZarnFirm.log"));
        QTRY_VERIFY_WITH_TIMEOUT(LogEntries(log).contains("blocks begun\r"), 10000);
        QTest::qWait(1500);
        for (const int signalNumber : stopSignals)
            window.Send(signalNumber);
        QVERIFY2(window.Finished(), "the program did not end after the signal");
        const QByteArray errors = window.Stderr();
        QVERIFY2(window.EndedNormally(), errors.constData());
        QVERIFY2(!errors.contains("ZarnFirm: "), errors.constData());

        // The upload was cut short: the device holds only some blocks.
        QVERIFY(sim.stop());
        QVERIFY(ReadFile(dump).size() < image.size() - IMAGE_HEADER_SIZE);

        const QList<QByteArray> entries = LogEntries(log);
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0], QByteArray("ZARN boot loader 2.1\r"));
        QCOMPARE(entries[1], QByteArray("blocks begun\r"));
        // The text of every block answered, none cut: the first four (fewer
        // only on a machine too loaded to send them in 1.5 s).
        const qsizetype pending = entries[2].size() / PARTIAL.size();
        QVERIFY2(pending >= 1 && pending <= LATE_BLOCK && entries[2] == PARTIAL.repeated(pending),
                 entries[2].constData());

        // The settings file is the whole of the upload's save.
        TIniFile ini(dir.filePath(QStringLiteral("ZarnFirm.ini")));
        ini.Load();
        QCOMPARE(ini.ReadString("ComPort", "Port"), sim.portPath());
        QCOMPARE(ini.ReadString("ComPort", "BaudRate"), QStringLiteral("9600"));
        QCOMPARE(ini.ReadString("ComPort", "FlowControl"), QStringLiteral("None"));
        QCOMPARE(ini.ReadString("Firmware", "Firmware"), dir.filePath("fw.bin"));
        QCOMPARE(ini.ReadString("Other", "Key"), QStringLiteral("kept"));
        QVERIFY(ini.Text().startsWith("; kept by every save\r\n"));
        QCOMPARE(Files(dir), (QStringList{"ZarnFirm.ini", "ZarnFirm.log", "fw.bin"}));
    }

    void givenPortSelected_data()
    {
        QTest::addColumn<bool>("remembered"); // the settings file names another port, or none
        QTest::addColumn<bool>("otherFirst"); // --port other before the simulator's
        QTest::newRow("one --port") << false << false;
        QTest::newRow("over the remembered port") << true << false;
        QTest::newRow("the last of two --port") << false << true;
    }

    // ZarnFirm --port X --upload FILE: X is selected, over what the
    // settings file remembers; of two --port the last counts. The upload
    // goes to X and X is the port saved.
    void givenPortSelected()
    {
        QFETCH(bool, remembered);
        QFETCH(bool, otherFirst);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QTemporaryDir simDir;
        QVERIFY(simDir.isValid());
        const QString dump = simDir.filePath(QStringLiteral("dump.bin"));
        SimProcess sim({"--dump", dump});
        QVERIFY(sim.start());
        const QString other = dir.filePath(QStringLiteral("other-tty"));
        const QByteArray image = MakeImage(PatternBody(2));
        QVERIFY(WriteFile(dir.filePath(QStringLiteral("fw.bin")), image));
        const QString settings = dir.filePath(QStringLiteral("ZarnFirm.ini"));
        // The rate is remembered; the port only where the row says.
        QVERIFY(WriteFile(settings, StartSettings(remembered ? other : QString())));
        QStringList args;
        if (remembered || otherFirst)
            args << "--port" << other;
        args << "--port" << sim.portPath() << "--upload" << dir.filePath("fw.bin");

        TWindowProcess window(dir.path(), args);
        QVERIFY(window.Started());
        const QString log = dir.filePath(QStringLiteral("ZarnFirm.log"));
        QTRY_VERIFY_WITH_TIMEOUT(LogEntries(log).contains("Firmware accepted, restarting\r"), 10000);
        window.Send(SIGTERM);
        QVERIFY2(window.Finished(), "the program did not end after the signal");
        const QByteArray errors = window.Stderr();
        QVERIFY2(window.EndedNormally(), errors.constData());
        QVERIFY2(!errors.contains("ZarnFirm: "), errors.constData());
        QVERIFY(sim.stop());
        QCOMPARE(ReadFile(dump), image.mid(IMAGE_HEADER_SIZE));
        TIniFile ini(settings);
        ini.Load();
        QCOMPARE(ini.ReadString("ComPort", "Port"), sim.portPath());
    }

    // Signals while the upload's save has written the new settings file and
    // is about to rename it over the old one (the rename is held back for a
    // second here): the save ends whole, no temporary file stays, and then
    // the upload is cancelled.
    void stopDuringSave()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SimProcess sim({"--baud", "9600"});
        QVERIFY(sim.start());
        QVERIFY(WriteFile(dir.filePath(QStringLiteral("fw.bin")), MakeImage(PatternBody(BLOCKS))));
        const QString settings = dir.filePath(QStringLiteral("ZarnFirm.ini"));
        QVERIFY(WriteFile(settings, StartSettings(sim.portPath())));

        TWindowProcess window(dir.path(), {"--port", sim.portPath(), "--upload", dir.filePath("fw.bin")},
                              QStringLiteral(SLOW_RENAME_PATH));
        QVERIFY(window.Started());
        const auto saving = [&dir] {
            return Files(dir).filter(QRegularExpression(QStringLiteral("^ZarnFirm\\.ini\\.tmp"))).size() == 1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(saving(), 10000);
        window.Send(SIGTERM);
        window.Send(SIGHUP);
        window.Send(SIGTERM);
        QVERIFY2(window.Finished(), "the program did not end after the signal");
        const QByteArray errors = window.Stderr();
        // The log is there only if the device spoke before the cancel.
        QStringList files = Files(dir);
        files.removeOne(QStringLiteral("ZarnFirm.log"));
        QCOMPARE(files, (QStringList{"ZarnFirm.ini", "fw.bin"}));
        TIniFile ini(settings);
        ini.Load();
        QCOMPARE(ini.ReadString("ComPort", "Port"), sim.portPath());
        QCOMPARE(ini.ReadString("ComPort", "FlowControl"), QStringLiteral("None"));
        QCOMPARE(ini.ReadString("Firmware", "Firmware"), dir.filePath("fw.bin"));
        QCOMPARE(ini.ReadString("Other", "Key"), QStringLiteral("kept"));
        QVERIFY2(window.EndedNormally(), errors.constData());
        QVERIFY2(!errors.contains("ZarnFirm: "), errors.constData());
    }

    // No upload runs: the window closes at once. A message box left open
    // (here the one of a port that could not be opened) is dismissed, or
    // the program would wait for an answer nobody gives.
    void stopWhileIdle_data()
    {
        QTest::addColumn<bool>("messageBox");
        QTest::newRow("window idle") << false;
        QTest::newRow("message box open") << true;
    }

    void stopWhileIdle()
    {
        QFETCH(bool, messageBox);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString port = dir.filePath(QStringLiteral("no-such-tty"));
        const QString settings = dir.filePath(QStringLiteral("ZarnFirm.ini"));
        QVERIFY(WriteFile(dir.filePath(QStringLiteral("fw.bin")), MakeImage(PatternBody(2))));
        QVERIFY(WriteFile(settings, StartSettings(port)));

        QStringList args{"--port", port, dir.filePath("fw.bin")};
        if (messageBox)
            args << "--upload";
        TWindowProcess window(dir.path(), args);
        QVERIFY(window.Started());
        if (messageBox) {
            // The upload saves the settings, then fails to open the port and
            // shows why, in the same call: the box is up or about to be.
            QTRY_VERIFY_WITH_TIMEOUT(ReadFile(settings).contains("Firmware="), 10000);
        } else {
            // The program catches the signals from its first moment; the
            // window is up a while later.
            QTRY_VERIFY_WITH_TIMEOUT(window.CatchesStopSignals(), 10000);
            QTest::qWait(1000);
        }
        window.Send(SIGTERM);
        QVERIFY2(window.Finished(), "the program did not end after the signal");
        const QByteArray errors = window.Stderr();
        QVERIFY2(window.EndedNormally(), errors.constData());
        if (!messageBox)
            QCOMPARE(ReadFile(settings), StartSettings(port));
        QCOMPARE(Files(dir), (QStringList{"ZarnFirm.ini", "fw.bin"}));
    }

    // A message box of the start (a settings file too large to read, a
    // firmware file of the command line rejected) holds the program no
    // more than one that comes later: the signal closes it and the program
    // ends; the upload of --upload never starts, so nothing it would say
    // (here: the settings file it cannot save, the file it cannot take)
    // comes after the signal.
    void stopDuringStartMessageBox_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("settings file too large, SIGTERM") << "settings" << SIGTERM;
        QTest::newRow("settings file too large, SIGINT") << "settings" << SIGINT;
        QTest::newRow("firmware file rejected, SIGTERM") << "firmware" << SIGTERM;
    }

    void stopDuringStartMessageBox()
    {
        QFETCH(QString, cause);
        QFETCH(int, signalNumber);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString port = dir.filePath(QStringLiteral("no-such-tty"));
        const QString settings = dir.filePath(QStringLiteral("ZarnFirm.ini"));
        const QString firmware = dir.filePath(QStringLiteral("fw.bin"));
        // 3 GiB, and none of it on the disk.
        constexpr qint64 hugeSize = 3LL << 30;
        if (cause == QLatin1String("settings")) {
            QFile huge(settings);
            QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(hugeSize));
            QVERIFY(WriteFile(firmware, MakeImage(PatternBody(2))));
        } else {
            QVERIFY(WriteFile(settings, StartSettings(port)));
            QVERIFY(WriteFile(firmware, QByteArray(100, 'x')));
        }

        TWindowProcess window(dir.path(), {"--port", port, "--upload", firmware});
        QVERIFY(window.Started());
        QTRY_VERIFY_WITH_TIMEOUT(window.CatchesStopSignals(), 10000);
        // The box is up by now (the program reads the file as it starts).
        QTest::qWait(1000);
        window.Send(signalNumber);
        QVERIFY2(window.Finished(), "the program did not end after the signal");
        const QByteArray errors = window.Stderr();
        QVERIFY2(window.EndedNormally(), errors.constData());
        QVERIFY2(!errors.contains("ZarnFirm: "), errors.constData());
        QCOMPARE(Files(dir), (QStringList{"ZarnFirm.ini", "fw.bin"}));
        if (cause == QLatin1String("settings"))
            QCOMPARE(QFileInfo(settings).size(), hugeSize);
        else
            QCOMPARE(ReadFile(settings), StartSettings(port));
    }

    // A signal in the program's first moment, as soon as it catches it
    // (before the window is up): the program ends as for a signal at any
    // other time, and the upload of --upload never starts, so the settings
    // file is never saved. The program is held still from the moment it
    // catches the signal until the signal is on its way.
    void stopAtFirstMoment()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString port = dir.filePath(QStringLiteral("no-such-tty"));
        const QString settings = dir.filePath(QStringLiteral("ZarnFirm.ini"));
        QVERIFY(WriteFile(dir.filePath(QStringLiteral("fw.bin")), MakeImage(PatternBody(2))));
        QVERIFY(WriteFile(settings, StartSettings(port)));

        TWindowProcess window(dir.path(), {"--port", port, "--upload", dir.filePath("fw.bin")});
        QVERIFY(window.Started());
        QDeadlineTimer limit(10000);
        while (!window.CatchesStopSignals() && !limit.hasExpired())
            QThread::usleep(200);
        window.Send(SIGSTOP);
        QVERIFY(!limit.hasExpired());
        window.Send(SIGTERM);
        window.Send(SIGCONT);
        QVERIFY2(window.Finished(), "the program did not end after the signal");
        const QByteArray errors = window.Stderr();
        QVERIFY2(window.EndedNormally(), errors.constData());
        QVERIFY2(!errors.contains("ZarnFirm: "), errors.constData());
        QCOMPARE(ReadFile(settings), StartSettings(port));
        QCOMPARE(Files(dir), (QStringList{"ZarnFirm.ini", "fw.bin"}));
    }
};

QTEST_GUILESS_MAIN(TestWindowSignals)
#include "test_window_signals.moc"
