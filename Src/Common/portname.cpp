#include "Common/portname.h"

QString PortLocation(const QString &name)
{
#ifdef Q_OS_WIN
    return name;
#else
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return name;
    return QStringLiteral("/dev/") + name;
#endif
}
