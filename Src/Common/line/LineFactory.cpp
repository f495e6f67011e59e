#include "Common/line/LineFactory.h"

#include "Common/line/NetworkLine.h"
#include "Common/line/SerialLine.h"

TLine *CreateLine(const QString &portName, QObject *owner)
{
    if (IsNetworkPortName(portName))
        return new TNetworkLine(owner);
    return new TSerialLine(owner);
}

bool IsNetworkPortName(const QString &portName)
{
    return TNetworkLine::IsNetworkName(portName);
}

QString NetworkServerOf(const QString &portName)
{
    const TNetworkLine::TAddress address = TNetworkLine::ParseName(portName);
    return address.Valid ? QStringLiteral("%1:%2").arg(address.Host.toLower()).arg(address.Port) : QString();
}
