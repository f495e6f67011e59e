#include "Common/DeviceLog.h"

#include "Common/errors.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

void TDeviceLog::Write(const QByteArray &line)
{
    if (!FUnwritten.isEmpty()) {
        FUnwritten.append(line);
        Flush();
        return;
    }
    try {
        Append(line);
    } catch (...) {
        FUnwritten.append(line);
        throw;
    }
    if (OnWritten)
        OnWritten(line);
}

void TDeviceLog::Flush()
{
    while (!FUnwritten.isEmpty()) {
        Append(FUnwritten.first());
        const QByteArray line = FUnwritten.takeFirst();
        if (OnWritten)
            OnWritten(line);
    }
}

void TDeviceLog::Append(const QByteArray &line) const
{
    if (FFileName.isEmpty())
        return;
    const QString path = QDir::currentPath() + QLatin1Char('/') + FFileName;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throw TLogError(QStringLiteral("Не удалось открыть журнал устройства %1: %2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
    const QByteArray entry =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toLatin1() + "  "
        + FPrefix + line + "\r\n";
    if (file.write(entry) != entry.size())
        throw TLogError(QStringLiteral("Не удалось записать журнал устройства %1: %2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
}
