#pragma once
// The image a station's session checked at its start. Before each device
// the file is read again: one that holds another image now (rewritten,
// replaced, removed, now rejected) is not written into the device, as a
// station must not mix firmware unseen. A file that could not be read
// this time (no descriptor free, a failing disk) has not changed for all
// that: the device is not written, and the reason is the one told.

#include <QByteArray>
#include <QString>

#include <sys/types.h>

class TImageGuard
{
public:
    enum class TState { Same, Changed, Unread };
    struct TCheck
    {
        TState State = TState::Same;
        QString Message; // "FILE: ...", empty when Same
    };

    TImageGuard(QString path, QByteArray image);

    const QByteArray &Image() const { return FImage; }
    const QString &Path() const { return FPath; }

    TCheck Check() const;

private:
    // The file as it stood at the start: the same file, not written since.
    struct TStamp
    {
        bool Valid = false;
        dev_t Device = 0;
        ino_t Inode = 0;
        off_t Size = 0;
        long long ModifiedNs = 0;
        bool operator==(const TStamp &other) const;
    };
    static TStamp StampOf(const QString &path);

    const QString FPath;
    const QByteArray FImage;
    const TStamp FStamp;
};
