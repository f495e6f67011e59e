/*
 * Chooses the line's class from the port name alone, without opening it.
 */
#include "Common/Line.h"

#include "Common/NetworkLine.h"
#include "Common/SerialLine.h"

TLine *CreateLine(const QString &portName, QObject *owner)
{
    if (TNetworkLine::IsNetworkName(portName))
        return new TNetworkLine(owner);
    return new TSerialLine(owner);
}
