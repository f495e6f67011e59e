/*
 * Outside Windows, puts /dev/ before a bare name; empty names, "." and ".." and names with a slash
 * pass unchanged.
 */
#include "Common/portname.h"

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
