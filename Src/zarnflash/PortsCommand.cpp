// zarnflash ports [--json]: the serial ports the system enumerates.

#include "zarnflash/Cli.h"
#include "ZarnflashTr.h"
#include "zarnflash/Commands.h"
#include "zarnflash/Ports.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <iterator>

namespace {

// Pads with zeros to four digits: 0x403 becomes "0403", the width a usb: name needs.
QString Hex4(quint16 value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

QJsonValue TextOrNull(const QString &text)
{
    // A default QJsonValue is null, so the key stays in the object and a reader finds the same
    // keys for every port.
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QJsonObject PortJson(const TPortEntry &port)
{
    return {{QStringLiteral("port"), port.Location},
            {QStringLiteral("usb"), port.Usb},
            {QStringLiteral("vendorId"), port.Usb ? QJsonValue(Hex4(port.VendorId)) : QJsonValue()},
            {QStringLiteral("productId"), port.Usb ? QJsonValue(Hex4(port.ProductId)) : QJsonValue()},
            {QStringLiteral("description"), TextOrNull(port.Description)},
            {QStringLiteral("manufacturer"), TextOrNull(port.Manufacturer)},
            {QStringLiteral("serialNumber"), TextOrNull(port.SerialNumber)}};
}

// Declared ahead because PortsCommand stores its address while its body parses the arguments with
// PortsCommand. The unnamed namespace blocks of a file are one namespace, so this is the function
// defined below.
int RunPorts(const QStringList &args);

const TOptionSpec Options[] = {
    {"json", 0, nullptr, TOptionSpec::Plain, QT_TRANSLATE_NOOP("zarnflash", "один объект JSON на порт")},
};

} // namespace

const TCommandSpec PortsCommand = {
    "ports", "", QT_TRANSLATE_NOOP("zarnflash", "Перечисляет последовательные порты системы."), Options, int(std::size(Options)), nullptr, RunPorts};

namespace {

int RunPorts(const QStringList &args)
{
    const TOptions options(args, PortsCommand);
    if (!options.Positional().isEmpty())
        throw TUsageError(TZarnflashTr::tr("лишний аргумент %1").arg(options.Positional().first()));

    const QList<TPortEntry> ports = SystemPorts();
    // One compact object per line, not an array, so the output can be read line by line. With no
    // ports this form prints nothing and still succeeds; the message below belongs to the plain
    // form.
    if (options.Has(QStringLiteral("json"))) {
        for (const TPortEntry &port : ports)
            Out(QString::fromUtf8(QJsonDocument(PortJson(port)).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
        return EXIT_SUCCESS_ALL;
    }
    if (ports.isEmpty()) {
        Out(TZarnflashTr::tr("Система не нашла ни одного последовательного порта\n"));
        return EXIT_SUCCESS_ALL;
    }
    for (const TPortEntry &port : ports) {
        // Only known details are collected, so no stray comma appears and a port with none prints
        // its location alone.
        QStringList details;
        if (!port.Description.isEmpty())
            details << port.Description;
        if (!port.Manufacturer.isEmpty())
            details << port.Manufacturer;
        if (port.Usb)
            details << Hex4(port.VendorId) + QLatin1Char(':') + Hex4(port.ProductId);
        if (!port.SerialNumber.isEmpty())
            details << TZarnflashTr::tr("серийный номер %1").arg(port.SerialNumber);
        Out(port.Location + (details.isEmpty() ? QString() : QStringLiteral("  ") + details.join(QStringLiteral(", ")))
            + QLatin1Char('\n'));
    }
    return EXIT_SUCCESS_ALL;
}

} // namespace
