#include "zarnflash/Ports.h"

#include "Common/LineFactory.h"

#include <QFile>
#include <QStringList>

#include <sys/stat.h>

TPortChoice ChooseAutoPort(const QList<TPortEntry> &ports)
{
    QStringList usb;
    QStringList others;
    for (const TPortEntry &port : ports)
        (port.Usb ? usb : others) << port.Location;
    if (usb.size() == 1)
        return {usb.first(), QString()};
    if (usb.size() > 1)
        return {QString(), QStringLiteral("портов USB несколько (%1): укажите нужный в --port")
                               .arg(usb.join(QStringLiteral(", ")))};
    if (others.isEmpty())
        return {QString(), QStringLiteral("в системе нет ни одного последовательного порта")};
    return {QString(), QStringLiteral("нет ни одного порта USB (есть только %1): укажите порт в --port")
                           .arg(others.join(QStringLiteral(", ")))};
}

QString DeviceIdentity(const QString &port)
{
    if (IsNetworkPortName(port)) {
        const QString server = NetworkServerOf(port);
        return server.isEmpty() ? QString() : QStringLiteral("net ") + server;
    }
    struct stat info {};
    if (::stat(QFile::encodeName(port).constData(), &info) != 0)
        return QString();
    if (S_ISCHR(info.st_mode))
        return QStringLiteral("char %1").arg(quint64(info.st_rdev));
    return QStringLiteral("file %1:%2").arg(quint64(info.st_dev)).arg(quint64(info.st_ino));
}
