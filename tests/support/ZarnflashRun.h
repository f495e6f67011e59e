#pragma once
// Runs the built zarnflash program (ZARNFLASH_PATH) and collects what it said.

#include "TestFiles.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QtTest>

struct TRunResult
{
    int ExitCode = -1;
    bool Crashed = false;
    QString Out;
    QString Err;
};

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

// Permissions bind root only through another user: as root the program runs
// as "nobody" (setpriv), so an unreadable file or a read-only folder is so
// for it too (runuser where setpriv is missing). Empty when that cannot be
// done here.
inline QStringList AsUnprivileged()
{
    if (::geteuid() != 0)
        return {QString()};
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (!setpriv.isEmpty())
        return {setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                QStringLiteral("--clear-groups")};
    const QString runuser = QStandardPaths::findExecutable(QStringLiteral("runuser"));
    if (!runuser.isEmpty())
        return {runuser, QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--")};
    return {};
}

// environment: "NAME=value" entries added to the program's environment.
// prefix: a program and its arguments that run zarnflash (AsUnprivileged).
inline TRunResult RunZarnflash(const QStringList &args, const QString &workDir = QString(),
                               const QStringList &environment = QStringList(), int timeoutMs = 120000,
                               const QStringList &prefix = QStringList())
{
    QProcess process;
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ZARNFLASH_PORT"));
    env.remove(QStringLiteral("ZARNFLASH_BAUD"));
    for (const QString &entry : environment)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    if (prefix.isEmpty() || prefix.first().isEmpty())
        process.start(QStringLiteral(ZARNFLASH_PATH), args);
    else
        process.start(prefix.first(), prefix.mid(1) << QStringLiteral(ZARNFLASH_PATH) << args);
    TRunResult result;
    if (!process.waitForStarted() || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.Crashed = true;
        return result;
    }
    result.Crashed = process.exitStatus() != QProcess::NormalExit;
    result.ExitCode = process.exitCode();
    result.Out = QString::fromUtf8(process.readAllStandardOutput());
    result.Err = QString::fromUtf8(process.readAllStandardError());
    return result;
}


// Runs zarnflash with a pseudo-terminal as its standard output, as on a
// user's terminal, and returns what it drew there ("\r\n" as "\n").
inline TRunResult RunZarnflashOnTerminal(const QStringList &args, const QString &workDir)
{
    TRunResult result;
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return result;
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    QProcess upload;
    upload.setWorkingDirectory(workDir);
    upload.setChildProcessModifier([slave] { ::dup2(slave, STDOUT_FILENO); });
    upload.start(QStringLiteral(ZARNFLASH_PATH), args);
    const bool started = upload.waitForStarted();
    ::close(slave);
    QByteArray out;
    const auto drain = [&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(master, buffer, sizeof buffer)) > 0)
            out.append(buffer, int(n));
    };
    while (started && !upload.waitForFinished(20))
        drain();
    drain();
    ::close(master);
    result.Crashed = !started || upload.exitStatus() != QProcess::NormalExit;
    result.ExitCode = upload.exitCode();
    result.Out = QString::fromUtf8(out).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.Err = QString::fromUtf8(upload.readAllStandardError());
    return result;
}
