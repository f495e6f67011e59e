#include "Common/DeviceLog.h"

#include "Common/errors.h"
#include "Common/reasons.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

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

QString TDeviceLog::Path() const
{
    if (FFileName.isEmpty() || FStream)
        return QString();
    return QDir::isAbsolutePath(FFileName) ? FFileName : QDir::currentPath() + QLatin1Char('/') + FFileName;
}

void TDeviceLog::CheckOpen() const
{
    const QString path = Path();
    if (path.isEmpty())
        return;
    const bool existed = QFileInfo::exists(path);
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw TLogError(QStringLiteral("Не удалось открыть журнал устройства %1: %2")
                            .arg(QDir::toNativeSeparators(path),
                                 QFileInfo(path).isDir() ? ReasonText(EISDIR) : ReasonText(file)));
    file.close();
    if (!existed)
        file.remove();
}

void TDeviceLog::Append(const QByteArray &line) const
{
    if (FFileName.isEmpty() && !FStream)
        return;
    const QByteArray entry =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toLatin1() + "  "
        + FPrefix + line + "\r\n";
    if (FStream) {
        if (std::fwrite(entry.constData(), 1, std::size_t(entry.size()), FStream) != std::size_t(entry.size())
            || std::fflush(FStream) != 0)
            throw TLogError(QStringLiteral("Не удалось записать журнал устройства: %1").arg(ReasonText(errno)));
        return;
    }
    const QString path = Path();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throw TLogError(QStringLiteral("Не удалось открыть журнал устройства %1: %2")
                            .arg(QDir::toNativeSeparators(path), ReasonText(file)));
    if (file.write(entry) != entry.size())
        throw TLogError(QStringLiteral("Не удалось записать журнал устройства %1: %2")
                            .arg(QDir::toNativeSeparators(path), ReasonText(file)));
}
