#pragma once
// The ports a station watches: paths and shell globs ("/dev/ttyUSB*",
// "/dev/serial/by-path/*"; the wildcards in the last name only), told as
// they appear and disappear. The folders are watched (inotify through
// QFileSystemWatcher), so a port is seen as soon as its name is made; a
// slow rescan also catches what no folder event announces: a link whose
// device appears after it, a folder that is made later.
//
// A port is present while its name leads to something: a link to a device
// not there (yet) is not. A name that comes back leading elsewhere, or as
// a new link, is a new device: Disappeared then Appeared.
//
// A "usb:..." pattern (Ports.h) is matched against the system's list of
// ports, enumerated once per scan: its ports are the locations of the
// adapters it describes.
//
// On Windows the ports are COM names ("COM*", "COM1[0-9]": matched in any
// case), and no folder tells of them: the system's ports are scanned again
// every RESCAN_MS. A name is present while the system has that device
// (QueryDosDevice) or its port list names it (the registry's SERIALCOMM,
// where a driver, or a Wine prefix, may list a port the other misses).

#include "Common/line/SystemPorts.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>

class TPortWatch : public QObject
{
    Q_OBJECT

public:
    // The slow rescan's period.
    static constexpr int RESCAN_MS = 1000;

    explicit TPortWatch(const QStringList &patterns, QObject *parent = nullptr);

    // The first scan (Appeared for every port present), then the watch.
    void Start();
    // Scans now: the folders said something changed.
    void Rescan();

    // Whether a pattern has wildcards ("*", "?", "[").
    static bool IsGlob(const QString &pattern);

    // A name is matched by its bytes, as the shell matches it: one that is
    // not UTF-8 is told by a name with those bytes written out ("\xFF",
    // escape.h), and this gives the bytes the system knows it by.
    QByteArray PathBytes(const QString &port) const;

    // The pattern, as given, that matched a present port at the last scan
    // (the first one, when several did).
    QString PatternOf(const QString &port) const { return FOrigin.value(port); }

    // The system's ports as the last scan enumerated them: what a port that
    // has just appeared is known by.
    const QList<TPortEntry> &SystemList() const { return FSystem; }

    // The path patterns whose folder does not exist (yet).
    QStringList MissingFolders() const;

Q_SIGNALS:
    void Appeared(const QString &port);
    void Disappeared(const QString &port);

private:
    // What differs between the systems (PortScan_*.cpp): the watch of the
    // folders, the names that match now, what a name leads to.
    void Watch();
    QStringList Matches();
    QString Identity(const QByteArray &name) const;

    const QStringList FPatterns; // paths and globs
    const QStringList FUsb;      // usb: names
    QList<TPortEntry> FSystem;
    QHash<QString, QString> FOrigin; // port -> its pattern
    QFileSystemWatcher FWatcher;
    QTimer FTimer;
    QHash<QString, QString> FPresent; // port -> what it leads to
    QHash<QString, QByteArray> FBytes; // the names not UTF-8 -> their bytes
    QStringList FListed; // Windows: the system's COM names at the last scan
};
