/*
 * Turns what a user writes for a port into a definite one: picks the sole USB adapter, finds the
 * adapters a usb: name describes, and decides whether two names are the same device. The first two
 * work on a list the caller has enumerated and return their failure as text. For the last,
 * DeviceIdentity reduces each name to a string and SameDevice compares two such strings, looking
 * hosts up only when the strings differ.
 */
#include "zarnflash/Ports.h"
#include "ZarnflashTr.h"

#include "Common/line/LineFactory.h"

#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QStringList>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

TPortChoice ChooseAutoPort(const QList<TPortEntry> &ports)
{
    QStringList usb;
    QStringList others;
    for (const TPortEntry &port : ports)
        (port.Usb ? usb : others) << port.Location;
    if (usb.size() == 1)
        return {usb.first(), QString()};
    if (usb.size() > 1)
        return {QString(), TZarnflashTr::tr("портов USB несколько (%1): укажите нужный в --port")
                               .arg(usb.join(QStringLiteral(", ")))};
    if (others.isEmpty())
        return {QString(), TZarnflashTr::tr("в системе нет ни одного последовательного порта")};
    return {QString(), TZarnflashTr::tr("нет ни одного порта USB (есть только %1): укажите порт в --port")
                           .arg(others.join(QStringLiteral(", ")))};
}

bool IsUsbPortName(const QString &name)
{
    return name.startsWith(QLatin1String("usb:"), Qt::CaseInsensitive);
}

namespace {

bool ReadId(const QString &text, quint16 &id)
{
    // The length check refuses shortened IDs: "403" parses as 0x403 but has three characters, so
    // it is no ID.
    bool ok = false;
    id = text.toUShort(&ok, 16);
    return ok && text.size() == 4;
}

QString Described(const TPortEntry &port)
{
    if (!port.Usb)
        return port.Location;
    // The IDs are padded to the four digits ReadId asks for, so 0x403 shows as "0403" and the text
    // in brackets can be typed back as a usb: name.
    QString text = QStringLiteral("%1 (usb:%2:%3")
                       .arg(port.Location)
                       .arg(port.VendorId, 4, 16, QLatin1Char('0'))
                       .arg(port.ProductId, 4, 16, QLatin1Char('0'));
    if (!port.SerialNumber.isEmpty())
        text += QLatin1Char(':') + port.SerialNumber;
    return text + QLatin1Char(')');
}

} // namespace

TUsbMatch MatchUsbPort(const QString &name, const QList<TPortEntry> &ports)
{
    // The name must have passed IsUsbPortName, since four characters are cut unseen.
    // "usb:0403:6001:A:B" splits into 0403, 6001, A and B, and the serial number is joined again
    // as "A:B".
    const QStringList parts = name.mid(4).split(QLatin1Char(':'));
    quint16 vendor = 0;
    quint16 product = 0;
    bool byIds = false;
    QString serial;
    if (parts.size() == 1) {
        serial = parts.first();
    } else if (parts.size() >= 2 && ReadId(parts[0], vendor) && ReadId(parts[1], product)) {
        byIds = true;
        serial = parts.mid(2).join(QLatin1Char(':'));
    }
    // Refused here are "usb:" with nothing after it, "usb:AB:CD" whose parts are no IDs, and
    // "usb:0403:6001:" whose last colon promises a serial number. Without the last test that empty
    // serial would match every adapter of the kind.
    if ((!byIds && serial.isEmpty()) || (parts.size() >= 3 && serial.isEmpty()))
        return {{}, TZarnflashTr::tr("порт %1 не понят: нужно usb:SERIAL, usb:VVVV:PPPP или usb:VVVV:PPPP:SERIAL "
                                   "(VVVV и PPPP — шестнадцатеричные коды производителя и изделия)")
                        .arg(name), true};
    TUsbMatch match;
    QStringList there;
    for (const TPortEntry &port : ports) {
        there << Described(port);
        if (!port.Usb || (byIds && (port.VendorId != vendor || port.ProductId != product))
            || (!serial.isEmpty() && port.SerialNumber != serial))
            continue;
        match.Ports << port.Location;
    }
    if (match.Ports.isEmpty())
        match.Error = there.isEmpty() ? TZarnflashTr::tr("нет порта %1: в системе нет ни одного последовательного порта").arg(name)
                                      : TZarnflashTr::tr("нет порта %1; есть: %2").arg(name, there.join(QStringLiteral(", ")));
    return match;
}

QString DeviceIdentity(const QString &port)
{
    if (IsNetworkPortName(port)) {
        const QString server = NetworkServerOf(port);
        return server.isEmpty() ? QString() : QStringLiteral("net ") + server;
    }
#ifdef Q_OS_WIN
    // A COM port is its name, in any case, with the device prefix or not
    // ("com5", "\\.\COM5").
    QString name = port;
    if (name.startsWith(QLatin1String("\\\\.\\")))
        name = name.mid(4);
    return QStringLiteral("port ") + name.toUpper();
#else
    struct stat info {};
    if (::stat(QFile::encodeName(port).constData(), &info) != 0)
        return QString();
    // A device node is known by its device number, so two nodes or links for one device give the
    // same string.
    if (S_ISCHR(info.st_mode))
        return QStringLiteral("char %1").arg(quint64(info.st_rdev));
    return QStringLiteral("file %1:%2").arg(quint64(info.st_dev)).arg(quint64(info.st_ino));
#endif
}

namespace {

// The addresses a host resolves to ("127.0.0.1" to itself); none when the
// lookup fails, and the host is then compared as written.
QList<QHostAddress> Addresses(const QString &host)
{
    QHostAddress literal;
    if (literal.setAddress(host))
        return {literal};
    return QHostInfo::fromName(host).addresses();
}

} // namespace

bool SameDevice(const QString &identity, const QString &other)
{
    if (identity.isEmpty() || other.isEmpty())
        return false;
    if (identity == other)
        return true;
    const QString net = QStringLiteral("net ");
    if (!identity.startsWith(net) || !other.startsWith(net))
        return false;
    const qsizetype colon = identity.lastIndexOf(QLatin1Char(':'));
    const qsizetype otherColon = other.lastIndexOf(QLatin1Char(':'));
    if (identity.mid(colon) != other.mid(otherColon))
        return false;
    // In "net localhost:4000" the last colon is at 13 and the prefix takes 4, which leaves the 9
    // characters of "localhost". A lookup can block, so it comes only after the port parts have
    // proved equal.
    const QList<QHostAddress> first = Addresses(identity.mid(net.size(), colon - net.size()));
    const QList<QHostAddress> second = Addresses(other.mid(net.size(), otherColon - net.size()));
    for (const QHostAddress &a : first)
        for (const QHostAddress &b : second)
            if (a.isEqual(b, QHostAddress::TolerantConversion))
                return true;
    return false;
}
