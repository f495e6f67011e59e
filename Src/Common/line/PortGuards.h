#pragma once
// The serial line's guards around the port's own open: what is surely no
// device's port (a file, /dev/null, the program's own terminal, the master
// side of a pseudo-terminal), a port another program holds (its UUCP lock
// file, an exclusive flock), and what an open the port refused really failed
// for. Each gives the reason to show, empty when it finds none, and in
// error the system's error it stands for (EBUSY, EACCES) where one does; the
// line turns it into its error, naming the port.

#include <QString>
#include <QtGlobal>

// Asked of the file system before the port's own open; location is the
// path of the port's device.
QString RefusalBeforeOpen(const QString &location, int *error = nullptr);
// The port just opened (its descriptor): refused when it is a
// pseudo-terminal's master or another holds an exclusive flock on it, else
// made ours alone (flock and the terminal's exclusive mode).
QString ClaimOpenPort(qintptr handle, int *error = nullptr);

#if defined(Q_OS_UNIX)
// Whether the open descriptor is a pseudo-terminal's master.
bool IsPtyMaster(int fd);
// After an open the port refused: the process out of descriptors, or the
// port's lock file (made for openPath, the path opened) a name too long.
QString OpenShortageReason(const QString &openPath);
// After an open refused for want of permission: no access to the device
// node, or a lock file left by a program that ended.
QString HeldPortReason(const QString &location, int *error = nullptr);
// The running process, not this one, whose lock file holds the port; 0 for none.
qint64 PortLockHolder(const QString &location);
#endif
