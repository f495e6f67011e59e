#pragma once
// The choice that --port auto makes among the system's serial ports.

#include "Common/line/SystemPorts.h"

#include <QList>
#include <QString>
#include <QStringList>

// The one USB port among ports. With none or several, Error says why and
// names the ports there are; Port is then empty.
struct TPortChoice
{
    QString Port;
    QString Error;
};
TPortChoice ChooseAutoPort(const QList<TPortEntry> &ports);

// A port named by its USB adapter's identity: "usb:SERIAL", "usb:VVVV:PPPP"
// (every adapter of that kind), "usb:VVVV:PPPP:SERIAL"; the IDs in hex, in
// any case, the serial number as the adapter gives it.
bool IsUsbPortName(const QString &name);

// The ports among ports whose adapter the name describes, in their order;
// Error says why none can be (a name not understood, no such adapter,
// listing what there is).
struct TUsbMatch
{
    QStringList Ports;
    QString Error;
    // The name itself is no usb: name (not: no port has it now).
    bool Malformed = false;
};
TUsbMatch MatchUsbPort(const QString &name, const QList<TPortEntry> &ports);

// What tells two names of one device apart from two devices: a network
// port by its server and port (the host as written, in any case), a local
// one by the device it resolves to (links followed), or by the file for
// what is no device. Empty where nothing is there to compare (a port that
// does not exist), which its open then reports.
QString DeviceIdentity(const QString &port);

// Whether two ports with their identities (DeviceIdentity) are one device.
// Network servers on the same port whose hosts are written differently are
// looked up: a name and its address, or two names of one machine
// ("localhost" and "127.0.0.1"), are one server when they share an address.
bool SameDevice(const QString &identity, const QString &other);
