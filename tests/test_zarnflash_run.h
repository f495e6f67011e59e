#pragma once
// Runs the built zarnflash program (ZARNFLASH_PATH) and collects what it said.

#include <QProcess>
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

inline TRunResult RunZarnflash(const QStringList &args, const QString &workDir = QString(),
                               int timeoutMs = 120000)
{
    QProcess process;
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.start(QStringLiteral(ZARNFLASH_PATH), args);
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

inline bool WriteFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

inline QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
