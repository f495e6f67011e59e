#include "SimProcess.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

SimProcess::SimProcess(const QStringList &args) : FArgs(args)
{
    FProcess.setProcessChannelMode(QProcess::SeparateChannels);
    // The simulator dies with its test, however the test ends (a crash, a
    // timeout's SIGKILL): the kernel sends it SIGTERM when its parent goes,
    // and it then cleans up as on any stop. In a process group of its own,
    // a Ctrl-C meant for the test runner does not cut it short mid-stop.
    const pid_t parent = ::getpid();
    FProcess.setChildProcessModifier([parent] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) // the test died before the line above
            ::_exit(1);
    });
}

SimProcess::~SimProcess()
{
    if (FProcess.state() != QProcess::NotRunning)
        stop();
}

QString SimProcess::programPath()
{
#ifdef ZARNSIM_PATH
    return QStringLiteral(ZARNSIM_PATH);
#else
    return {};
#endif
}

bool SimProcess::start(int timeoutMs)
{
    const QString program = programPath();
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
        QWARN(qPrintable(QStringLiteral("zarnsim is not built (ZARNSIM_PATH '%1')").arg(program)));
        return false;
    }
    FPortPath.clear();
    FProcess.start(program, FArgs);
    if (!FProcess.waitForStarted(timeoutMs)) {
        QWARN(qPrintable(QStringLiteral("zarnsim did not start: %1").arg(FProcess.errorString())));
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    while (!FProcess.canReadLine()) {
        if (FProcess.state() == QProcess::NotRunning || deadline.hasExpired()
            || !FProcess.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (FProcess.canReadLine())
                break;
            FStderr += FProcess.readAllStandardError();
            QWARN(qPrintable(QStringLiteral("zarnsim printed no port path (args: %1; stderr: %2)")
                                 .arg(FArgs.join(QLatin1Char(' ')),
                                      QString::fromLocal8Bit(FStderr).trimmed())));
            return false;
        }
    }
    FPortPath = QString::fromLocal8Bit(FProcess.readLine()).trimmed();
    if (FPortPath.isEmpty()) {
        QWARN("zarnsim printed an empty port path");
        return false;
    }
    return true;
}

bool SimProcess::stop(int timeoutMs)
{
    if (FProcess.state() == QProcess::NotRunning)
        return FProcess.exitStatus() == QProcess::NormalExit && FProcess.exitCode() == 0;
    FProcess.terminate();
    if (!FProcess.waitForFinished(timeoutMs)) {
        QWARN("zarnsim did not stop on SIGTERM; killed");
        FProcess.kill();
        FProcess.waitForFinished(timeoutMs);
        return false;
    }
    FStderr += FProcess.readAllStandardError();
    return FProcess.exitStatus() == QProcess::NormalExit && FProcess.exitCode() == 0;
}

bool SimProcess::waitForExit(int timeoutMs)
{
    if (FProcess.state() != QProcess::NotRunning && !FProcess.waitForFinished(timeoutMs))
        return false;
    FStderr += FProcess.readAllStandardError();
    return true;
}

QByteArray SimProcess::standardError()
{
    FStderr += FProcess.readAllStandardError();
    return FStderr;
}
