// zarnflash ports: the serial ports the system enumerates.

#include "zarnflash/Cli.h"
#include "zarnflash/Commands.h"

#include <QSerialPortInfo>

int RunPorts(const QStringList &args)
{
    const TOptions options(args, {}, {});
    if (!options.Positional().isEmpty())
        throw TUsageError(QStringLiteral("лишний аргумент %1").arg(options.Positional().first()));

    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    if (ports.isEmpty()) {
        Out(QStringLiteral("Система не нашла ни одного последовательного порта\n"));
        return EXIT_SUCCESS_ALL;
    }
    for (const QSerialPortInfo &port : ports) {
        QStringList details;
        if (!port.description().isEmpty())
            details << port.description();
        if (!port.manufacturer().isEmpty())
            details << port.manufacturer();
        if (port.hasVendorIdentifier() && port.hasProductIdentifier())
            details << QStringLiteral("%1:%2")
                           .arg(port.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                           .arg(port.productIdentifier(), 4, 16, QLatin1Char('0'));
        if (!port.serialNumber().isEmpty())
            details << QStringLiteral("serial ") + port.serialNumber();
        Out(port.systemLocation()
            + (details.isEmpty() ? QString() : QStringLiteral("  ") + details.join(QStringLiteral(", ")))
            + QLatin1Char('\n'));
    }
    return EXIT_SUCCESS_ALL;
}
