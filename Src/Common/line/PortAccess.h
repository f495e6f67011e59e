#pragma once
// Who keeps a port from us, found after its open failed: the process that
// holds it, the group its device node belongs to and whether the user is in
// it. Facts for the advice after a failure, never a reason for refusing;
// asked of the system as far as it lets this user see (nothing on Windows,
// whose ports have no group and do not tell their holder).

#include <QString>
#include <QtGlobal>

struct TPortHolder
{
    qint64 Pid = 0; // 0: none found
    QString Name;   // the process's own name, escaped; may be empty
};

// The running process, other than this one, that has the port: by its lock
// file, else by an open descriptor of the device (/proc/*/fd).
TPortHolder PortHolder(const QString &location);

struct TDeviceGroup
{
    QString Name;          // the device node's group; empty when unknown
    bool GroupMayUse = false; // its mode lets the group read and write
    bool Member = false;   // the user is in the group by the group database
    bool InSession = false; // this process has the group (a session begun after the user joined)
};

TDeviceGroup DeviceGroup(const QString &location);
