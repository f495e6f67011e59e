#pragma once
// A file as it stands: which file a name leads to (the file system's own
// identity of it) and when it was last written. Two stamps are equal when
// the name still leads to the same file, not written since.

#include <QString>

struct TFileStamp
{
    bool Valid = false; // false: the name leads to nothing that can be looked at
    quint64 Device = 0; // the device, or the volume's serial number
    quint64 Index = 0;  // the inode, or the volume's file index
    qint64 Size = 0;
    qint64 ModifiedNs = 0;
    bool operator==(const TFileStamp &other) const
    {
        return Valid && other.Valid && Device == other.Device && Index == other.Index && Size == other.Size
               && ModifiedNs == other.ModifiedNs;
    }
};

TFileStamp FileStampOf(const QString &path);
