#include "Common/line/PortAccess.h"

// A COM port opened by another program reads as access denied and tells
// nothing of that program; ports have no group to join.
TPortHolder PortHolder(const QString &)
{
    return {};
}

TDeviceGroup DeviceGroup(const QString &)
{
    return {};
}
