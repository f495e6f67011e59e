#include "Common/line/SystemPorts.h"

#include <QSerialPortInfo>

QList<TPortEntry> SystemPorts()
{
    QList<TPortEntry> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        TPortEntry port;
        port.Location = info.systemLocation();
        port.Usb = info.hasVendorIdentifier() && info.hasProductIdentifier();
        port.VendorId = info.vendorIdentifier();
        port.ProductId = info.productIdentifier();
        port.Description = info.description();
        port.Manufacturer = info.manufacturer();
        port.SerialNumber = info.serialNumber();
        ports << port;
    }
    return ports;
}
