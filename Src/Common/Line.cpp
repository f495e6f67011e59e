#include "Common/Line.h"

#include "Common/SerialLine.h"

TLine *CreateLine(const QString &portName, QObject *owner)
{
    Q_UNUSED(portName);
    return new TSerialLine(owner);
}
