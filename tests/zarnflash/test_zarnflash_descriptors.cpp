// zarnflash under a limit of open files, against zarnsim devices: a run
// whose ports do not fit is refused whole before any port opens, a soft
// limit is raised to the hard one, and the check's bound holds from both
// sides.

#include "ZarnflashFixture.h"

#include "SimProcess.h"

#include "Common/wire/ZarnProtocol.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

// The UUCP lock files of a port where the tests look for them.
QStringList PortLockFiles(const QString &port)
{
    const QString name = QStringLiteral("LCK..") + QString(port).mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
    QStringList found;
    for (const QString &folder : {QStringLiteral("/var/lock"), QStringLiteral("/run/lock")})
        if (QFileInfo::exists(QDir(folder).filePath(name)))
            found << QDir(folder).filePath(name);
    return found;
}

} // namespace

class TestZarnflashDescriptors : public TZarnflashUploads
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void descriptorShortfallRefusedWhole_data();
    void descriptorShortfallRefusedWhole();
    void descriptorShortfallLeavesPortsFree_data();
    void descriptorShortfallLeavesPortsFree();
    void descriptorSoftLimitRaised();
    void descriptorBudgetBounds();

private:
    struct TLimitedRun
    {
        std::vector<std::unique_ptr<SimProcess>> Sims; // one per port, then the ones put aside
        QStringList Ports;
        QList<QJsonObject> Results;
        QString Err;
        int ExitCode = -1;
    };
    // Runs zarnflash upload --json on that many simulators under the
    // shell's ulimit arguments.
    void RunUnderLimit(const QString &limit, int ports, const QString &file, TLimitedRun &run);
    // Each of the first ports simulators was asked to enter its loader once,
    // by the run that wrote it.
    void CheckEachWrittenOnce(int ports);
};

void TestZarnflashDescriptors::initTestCase()
{
    if (SimProcess::programPath().isEmpty())
        QSKIP("zarnsim is not built");
}

void TestZarnflashDescriptors::init()
{
    NewFolder();
}

void TestZarnflashDescriptors::RunUnderLimit(const QString &limit, int ports, const QString &file, TLimitedRun &run)
{
    QString command = QStringLiteral("ulimit %1 && exec \"$0\" upload -q --json -b 115200").arg(limit);
    // Pseudo-terminal numbers and the lock folder are the machine's: a
    // number another program used may still have its lock file there. Such
    // a simulator is put aside, kept running so that its number is not
    // handed out again, and another is started.
    std::vector<std::unique_ptr<SimProcess>> aside;
    while (int(run.Ports.size()) < ports) {
        auto sim = std::make_unique<SimProcess>(
            QStringList{QStringLiteral("--trace"), Path(QStringLiteral("sim%1.trace").arg(run.Ports.size()))});
        QVERIFY(sim->start());
        if (!PortLockFiles(sim->portPath()).isEmpty()) {
            QVERIFY2(aside.size() < 16, "every new pseudo-terminal has a lock file");
            aside.push_back(std::move(sim));
            continue;
        }
        run.Ports << sim->portPath();
        command += QStringLiteral(" -p ") + run.Ports.last();
        run.Sims.push_back(std::move(sim));
    }
    for (auto &sim : aside)
        run.Sims.push_back(std::move(sim));
    command += QStringLiteral(" ") + file;
    QProcess shell;
    shell.setWorkingDirectory(FDir->path());
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), command, QStringLiteral(ZARNFLASH_PATH)});
    QVERIFY(shell.waitForFinished(120000));
    QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
    run.ExitCode = shell.exitCode();
    run.Err = QString::fromUtf8(shell.readAllStandardError());
    const QString out = QString::fromUtf8(shell.readAllStandardOutput());
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        run.Results << QJsonDocument::fromJson(line.toUtf8()).object();
    QCOMPARE(run.Results.size(), ports);
    QStringList reported;
    for (const QJsonObject &result : run.Results)
        reported << result.value(QStringLiteral("port")).toString();
    reported.sort();
    QStringList expected = run.Ports;
    expected.sort();
    QCOMPARE(reported, expected);
}

void TestZarnflashDescriptors::CheckEachWrittenOnce(int ports)
{
    for (int i = 0; i < ports; ++i) {
        const QByteArray trace = ReadFile(Path(QStringLiteral("sim%1.trace").arg(i)));
        // One upload: the enter first, the verify last and once, and its
        // seven requests (enter, descriptor, four blocks, verify) at least.
        // On a machine loaded enough to hold the simulator's answers back,
        // the link may prove a step (the enter among them) by sending it
        // again alone; a second upload would verify twice.
        QList<int> commands; // the command byte of every request received
        for (const QByteArray &line : trace.split('\n')) {
            const int at = line.indexOf(" rx #");
            if (at < 0)
                continue;
            const QList<QByteArray> bytes = line.mid(at + 5).split(' ');
            if (bytes.size() >= 5)
                commands << bytes.at(4).toInt(nullptr, 16);
        }
        QVERIFY2(commands.size() >= 7, trace.constData());
        QCOMPARE(commands.first(), int(CMD_ENTER_LOADER));
        QCOMPARE(commands.count(int(CMD_VERIFY)), 1);
        QCOMPARE(commands.last(), int(CMD_VERIFY));
    }
}

// Each port holds several descriptors for the whole upload; a run whose
// ports do not fit under the limit is refused before any port opens (not
// ended by Qt when a thread of its own finds none), in one line that says
// what is needed, and nothing is left behind: no log, no lock file, not a
// byte sent to a device. Run through a shell, as the user sets the limit.
void TestZarnflashDescriptors::descriptorShortfallRefusedWhole_data()
{
    QTest::addColumn<QString>("limit"); // the shell's ulimit arguments
    QTest::addColumn<int>("ports");
    QTest::newRow("8 ports under a limit of 24") << QStringLiteral("-n 24") << 8;
    QTest::newRow("32 ports under a limit of 32") << QStringLiteral("-n 32") << 32;
}

void TestZarnflashDescriptors::descriptorShortfallRefusedWhole()
{
    QFETCH(QString, limit);
    QFETCH(int, ports);
    const QString file = MakeFile(QStringLiteral("fw"), 4 * 64, 15);
    QVERIFY(!file.isEmpty());
    TLimitedRun run;
    RunUnderLimit(limit, ports, file, run);
    if (QTest::currentTestFailed())
        return;
    for (const QJsonObject &result : run.Results) {
        QCOMPARE(result.value(QStringLiteral("status")).toInt(), 3);
        QCOMPARE(result.value(QStringLiteral("stage")).toString(), QStringLiteral("open"));
    }
    QCOMPARE(run.ExitCode, 3);
    QVERIFY2(run.Err.startsWith(QStringLiteral("zarnflash: Не удалось открыть порты: не хватит дескрипторов файлов "
                                               "(портов: %1, нужно дескрипторов: %2, свободно: ")
                                    .arg(ports)
                                    .arg(ports * 5 + 3)),
             qPrintable(run.Err));
    QVERIFY2(run.Err.endsWith(QStringLiteral("); поднимите предел (ulimit -n) или укажите меньше портов\n")),
             qPrintable(run.Err));
    QCOMPARE(run.Err.count(QLatin1Char('\n')), 1);
    QVERIFY(!QFile::exists(Log()));
    for (const QString &port : run.Ports)
        QVERIFY2(PortLockFiles(port).isEmpty(), qPrintable(PortLockFiles(port).join(QLatin1Char(' '))));
    for (auto &sim : run.Sims)
        QVERIFY(sim->stop());
    for (int i = 0; i < ports; ++i) {
        const QString trace = Path(QStringLiteral("sim%1.trace").arg(i));
        QVERIFY2(QFile::exists(trace), qPrintable(trace));
        QCOMPARE(ReadFile(trace).count(" rx #"), 0);
    }
}

// A refused run leaves the ports as it found them: the next run, with
// descriptors enough, writes every port at once, each device asked to enter
// its loader once.
void TestZarnflashDescriptors::descriptorShortfallLeavesPortsFree_data()
{
    descriptorShortfallRefusedWhole_data();
}

void TestZarnflashDescriptors::descriptorShortfallLeavesPortsFree()
{
    QFETCH(QString, limit);
    QFETCH(int, ports);
    const QString file = MakeFile(QStringLiteral("fw"), 4 * 64, 15);
    QVERIFY(!file.isEmpty());
    TLimitedRun run;
    RunUnderLimit(limit, ports, file, run);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(run.ExitCode, 3);
    QStringList again{QStringLiteral("upload"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("115200")};
    for (const QString &port : run.Ports)
        again << QStringLiteral("-p") << port;
    const TRunResult next = RunZarnflash(again << file, FDir->path());
    QCOMPARE(next.Err, QString());
    QCOMPARE(next.ExitCode, EXIT_OK);
    for (auto &sim : run.Sims)
        QVERIFY(sim->stop());
    CheckEachWrittenOnce(ports);
}

// A soft limit below the hard one is raised to it: a run that fits there
// goes.
void TestZarnflashDescriptors::descriptorSoftLimitRaised()
{
    constexpr int ports = 8;
    rlimit own{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max != RLIM_INFINITY && own.rlim_max < rlim_t(ports * 5 + 64))
        QSKIP("the hard limit of open files here is too low");
    const QString file = MakeFile(QStringLiteral("fw"), 4 * 64, 15);
    QVERIFY(!file.isEmpty());
    TLimitedRun run;
    RunUnderLimit(QStringLiteral("-S -n 24"), ports, file, run);
    if (QTest::currentTestFailed())
        return;
    for (const QJsonObject &result : run.Results)
        QCOMPARE(result.value(QStringLiteral("status")).toInt(), EXIT_OK);
    QCOMPARE(run.Err, QString());
    QCOMPARE(run.ExitCode, EXIT_OK);
    for (auto &sim : run.Sims)
        QVERIFY(sim->stop());
    CheckEachWrittenOnce(ports);
}

// The check's bound from both sides: with exactly the descriptors a run
// needs free it goes, with one fewer it is refused.
void TestZarnflashDescriptors::descriptorBudgetBounds()
{
    const QString file = MakeFile(QStringLiteral("fw"), 64, 16);
    QVERIFY(!file.isEmpty());
    SimProcess first;
    SimProcess second;
    QVERIFY(first.start() && second.start());
    const int needed = 2 * 5 + 3;
    const auto run = [&](int limit) {
        QProcess shell;
        shell.setWorkingDirectory(FDir->path());
        shell.start(QStringLiteral("bash"),
                    {QStringLiteral("-c"),
                     QStringLiteral("ulimit -n %1 && exec \"$0\" upload -q -p %2 -p %3 %4")
                         .arg(limit)
                         .arg(first.portPath(), second.portPath(), file),
                     QStringLiteral(ZARNFLASH_PATH)});
        shell.waitForFinished(120000);
        return std::make_pair(shell.exitCode(), QString::fromUtf8(shell.readAllStandardError()));
    };
    // What the program holds before the check, learnt from a refusal.
    const auto [status, err] = run(needed);
    QCOMPARE(status, 3);
    const QRegularExpressionMatch free = QRegularExpression(QStringLiteral("свободно: (\\d+),")).match(err);
    QVERIFY2(free.hasMatch(), qPrintable(err));
    const int held = needed - free.captured(1).toInt();
    QVERIFY(held > 0);

    const auto [below, belowErr] = run(needed + held - 1);
    QCOMPARE(below, 3);
    QVERIFY2(belowErr.contains(QStringLiteral("нужно дескрипторов: %1, свободно: %2,").arg(needed).arg(needed - 1)),
             qPrintable(belowErr));
#ifdef __SANITIZE_ADDRESS__
    // At the bound no descriptor is spare, and the sanitizers' runtime needs
    // one of its own to check an object's type (it probes memory through a
    // pipe).
    QVERIFY(first.stop() && second.stop());
    QSKIP("a sanitizer build cannot run with exactly the descriptors the ports need");
#endif
    const auto [at, atErr] = run(needed + held);
    QCOMPARE(atErr, QString());
    QCOMPARE(at, EXIT_OK);
    QVERIFY(first.stop() && second.stop());
}

QTEST_GUILESS_MAIN(TestZarnflashDescriptors)
#include "test_zarnflash_descriptors.moc"
