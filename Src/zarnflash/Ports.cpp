/*
 * Splits the ports into USB and others and picks one only when exactly one is USB.
 */
#include "zarnflash/Ports.h"

#include <QStringList>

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
    // Even a single port that is not USB is left for the user to name: the error lists it.
    return {QString(), QStringLiteral("нет ни одного порта USB (есть только %1): укажите порт в --port")
                           .arg(others.join(QStringLiteral(", ")))};
}
