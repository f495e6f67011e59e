#pragma once
// A station's slots named by the technician: a file of lines "LABEL PORT"
// (a path, a glob, usb:..., a network port), "#" comments and blank lines.

#include <QByteArray>
#include <QList>
#include <QString>

struct TSlotLabel
{
    QString Label;
    QString Port;    // as written
    QString Pattern; // as the station watches it (filled by the command)
};

// The slots of text read from file, in its order; throws TUsageError
// naming the file and the line.
QList<TSlotLabel> ParseSlots(const QString &file, const QByteArray &text);

// The same, read from the file.
QList<TSlotLabel> ReadSlotsFile(const QString &file);
