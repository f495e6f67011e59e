#pragma once
// The choice that --port auto makes among the system's serial ports.

#include "Common/SystemPorts.h"

#include <QList>
#include <QString>

// The one USB port among ports. With none or several, Error says why and
// names the ports there are; Port is then empty.
struct TPortChoice
{
    QString Port;
    QString Error;
};
TPortChoice ChooseAutoPort(const QList<TPortEntry> &ports);
