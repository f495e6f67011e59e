/*
 * Compares what each watched port name leads to now with what it led to at the last scan, and
 * signals the differences. Folder events and a timer end in the same rescan, which gathers names
 * from the path patterns and the usb: names, asks for the identity of each and updates FPresent
 * before each signal. Matches() starts FOrigin afresh, so it has to run before the usb: ports are
 * added there.
 */
#include "zarnflash/PortWatch.h"

#include "zarnflash/Ports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QStringList Chosen(const QStringList &patterns, bool usb)
{
    QStringList chosen;
    for (const QString &pattern : patterns)
        if (IsUsbPortName(pattern) == usb)
            chosen << pattern;
    return chosen;
}

} // namespace

TPortWatch::TPortWatch(const QStringList &patterns, QObject *parent)
    : QObject(parent), FPatterns(Chosen(patterns, false)), FUsb(Chosen(patterns, true)), FWatcher(this), FTimer(this)
{
    connect(&FWatcher, &QFileSystemWatcher::directoryChanged, this, &TPortWatch::Rescan);
    connect(&FTimer, &QTimer::timeout, this, &TPortWatch::Rescan);
    FTimer.setInterval(RESCAN_MS);
}

bool TPortWatch::IsGlob(const QString &pattern)
{
    return pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?'))
           || pattern.contains(QLatin1Char('['));
}

void TPortWatch::Start()
{
    Watch();
    Rescan();
    FTimer.start();
}

QByteArray TPortWatch::PathBytes(const QString &port) const
{
    return FBytes.value(port, QFile::encodeName(port));
}

void TPortWatch::Rescan()
{
    // A folder made or removed since: watch the right one again.
    Watch();
    QHash<QString, QString> now;
    FSystem = SystemPorts();
    QStringList matches = Matches();
    for (const QString &usb : FUsb)
        for (const QString &port : MatchUsbPort(usb, FSystem).Ports)
            if (!matches.contains(port)) {
                // Only a port that no path pattern matched gets here, so it is listed once and
                // FOrigin keeps the path pattern for the others.
                matches << port;
                FOrigin.insert(port, usb);
            }
    for (const QString &port : matches) {
        const QString identity = Identity(PathBytes(port));
        if (!identity.isEmpty())
            now.insert(port, identity);
    }
    // A name missing from now gives an empty string, which never equals a stored identity, so this
    // finds both a vanished port and one that leads elsewhere. The latter leaves FPresent here and
    // is announced again below.
    QStringList gone;
    for (auto it = FPresent.cbegin(); it != FPresent.cend(); ++it)
        if (now.value(it.key()) != it.value())
            gone << it.key();
    gone.sort();
    for (const QString &port : gone) {
        FPresent.remove(port);
        Q_EMIT Disappeared(port);
    }
    QStringList come;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (!FPresent.contains(it.key()))
            come << it.key();
    come.sort();
    for (const QString &port : come) {
        FPresent.insert(port, now.value(port));
        Q_EMIT Appeared(port);
    }
}

QStringList TPortWatch::MissingFolders() const
{
    QStringList missing;
    for (const QString &pattern : FPatterns) {
        const QString folder = QFileInfo(pattern).absolutePath();
        if (!QFileInfo(folder).isDir() && !missing.contains(folder))
            missing << folder;
    }
    return missing;
}
