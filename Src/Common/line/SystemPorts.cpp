#include "Common/line/SystemPorts.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPortInfo>

#include <algorithm>

namespace {

// For tests on a machine without USB adapters: a JSON array of ports,
// [{"location": "/dev/ttyUSB0", "vendorId": "0403", "productId": "6001",
// "serialNumber": "A5XK3RJT"}], stands for the system's list.
QList<TPortEntry> PortsFromFile(const QString &path)
{
    QList<TPortEntry> ports;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ports;
    for (const QJsonValue &value : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject object = value.toObject();
        TPortEntry port;
        port.Location = object.value(QStringLiteral("location")).toString();
        bool vendor = false;
        bool product = false;
        port.VendorId = object.value(QStringLiteral("vendorId")).toString().toUShort(&vendor, 16);
        port.ProductId = object.value(QStringLiteral("productId")).toString().toUShort(&product, 16);
        port.Usb = vendor && product;
        port.Description = object.value(QStringLiteral("description")).toString();
        port.Manufacturer = object.value(QStringLiteral("manufacturer")).toString();
        port.SerialNumber = object.value(QStringLiteral("serialNumber")).toString();
        ports << port;
    }
    return ports;
}

} // namespace

QList<TPortEntry> SystemPorts()
{
    if (!qEnvironmentVariableIsEmpty(SYSTEM_PORTS_FILE_VARIABLE))
        return PortsFromFile(qEnvironmentVariable(SYSTEM_PORTS_FILE_VARIABLE));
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
