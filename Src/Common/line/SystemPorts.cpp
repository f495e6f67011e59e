#include "Common/line/SystemPorts.h"

#include <QSerialPortInfo>

#include <algorithm>

QList<TPortEntry> SystemPorts()
{
    QList<TPortEntry> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        TPortEntry port;
#if defined(Q_OS_WIN)
        // "COM5": the name the user types and the line opens ("\\.\COM5" is
        // the line's own business).
        port.Location = info.portName();
#else
        port.Location = info.systemLocation();
#endif
        port.Usb = info.hasVendorIdentifier() && info.hasProductIdentifier();
        port.VendorId = info.vendorIdentifier();
        port.ProductId = info.productIdentifier();
        port.Description = info.description();
        port.Manufacturer = info.manufacturer();
        port.SerialNumber = info.serialNumber();
        ports << port;
    }
#if defined(Q_OS_WIN)
    // The registry lists them in no order; as text, case aside: COM10 before COM2.
    std::sort(ports.begin(), ports.end(), [](const TPortEntry &a, const TPortEntry &b) {
        return a.Location.compare(b.Location, Qt::CaseInsensitive) < 0;
    });
#endif
    return ports;
}
