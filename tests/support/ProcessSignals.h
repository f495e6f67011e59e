#pragma once
// Whether a program under test has set its own handler for a signal yet
// (the SigCgt mask of /proc/PID/status): a signal sent from then on is the
// program's to handle, not its death by the default action.

#include <QByteArray>
#include <QFile>
#include <QString>

inline bool CatchesSignal(qint64 pid, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1;
    return false;
}
