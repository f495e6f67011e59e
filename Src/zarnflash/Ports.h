#pragma once
// The serial ports of the system as zarnflash lists them, and the choice
// that --port auto makes among them.

#include <QList>
#include <QString>

struct TPortEntry
{
    QString Location;     // full path, "/dev/ttyUSB0"
    bool Usb = false;     // a USB adapter: the system knows its vendor and product
    quint16 VendorId = 0;
    quint16 ProductId = 0;
    QString Description;
    QString Manufacturer;
    QString SerialNumber;
};

QList<TPortEntry> SystemPorts();

// The one USB port among ports. With none or several, Error says why and
// names the ports there are; Port is then empty.
struct TPortChoice
{
    QString Port;
    QString Error;
};
TPortChoice ChooseAutoPort(const QList<TPortEntry> &ports);
