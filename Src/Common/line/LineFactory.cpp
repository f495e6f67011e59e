/*
 * Picks the line class from the port name's scheme, with the local serial class settled at build
 * time by the platform.
 */
#include "Common/line/LineFactory.h"

#include "Common/line/NetworkLine.h"
#if defined(Q_OS_WIN)
#include "Common/line/WinSerialLine.h"
#else
#include "Common/line/SerialLine.h"
#endif

TLine *CreateLine(const QString &portName, QObject *owner)
{
    if (IsNetworkPortName(portName))
        return new TNetworkLine(owner);
#if defined(Q_OS_WIN)
    return new TWinSerialLine(owner);
#else
    return new TSerialLine(owner);
#endif
}

bool IsNetworkPortName(const QString &portName)
{
    return TNetworkLine::IsNetworkName(portName);
}

QString NetworkServerOf(const QString &portName)
{
    const TNetworkLine::TAddress address = TNetworkLine::ParseName(portName);
    // The scheme is left out, so a raw and a Telnet name for the same host and port give equal
    // text.
    return address.Valid ? QStringLiteral("%1:%2").arg(address.Host.toLower()).arg(address.Port) : QString();
}
