#pragma once
// The serial ports the system enumerates, with what it knows of each: one
// list for the window's port list and zarnflash's.

#include <QList>
#include <QString>

struct TPortEntry
{
    QString Location;     // full path, "/dev/ttyUSB0"; on Windows the port's name, "COM5"
    bool Usb = false;     // a USB adapter: the system knows its vendor and product
    quint16 VendorId = 0;
    quint16 ProductId = 0;
    QString Description;
    QString Manufacturer;
    QString SerialNumber;
};

// When this variable names a JSON file of ports, its list is returned
// instead of the system's: for tests, which have no USB adapters to plug.
constexpr const char *SYSTEM_PORTS_FILE_VARIABLE = "ZARN_TEST_SYSTEM_PORTS";

QList<TPortEntry> SystemPorts();
