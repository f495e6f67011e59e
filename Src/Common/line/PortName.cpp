/*
 * Builds port paths from the name and working folder alone, without checking that a device exists.
 */
#include "Common/line/PortName.h"

#include <QDir>

QString PortLocation(const QString &name)
{
#ifdef Q_OS_WIN
    return name;
#else
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".")
        || name == QLatin1String(".."))
        return name;
    return QStringLiteral("/dev/") + name;
#endif
}

QString PortOpenPath(const QString &name)
{
    const QString location = PortLocation(name);
    // Without a slash here it is "." or "..", or on Windows a bare name like COM3, which a folder
    // prefix would break.
    if (location.isEmpty() || QDir::isAbsolutePath(location) || !location.contains(QLatin1Char('/')))
        return location;
    return QDir::current().absoluteFilePath(location);
}
