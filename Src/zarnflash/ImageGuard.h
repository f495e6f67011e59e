#pragma once
// The image a station's session checked at its start. Before each device
// the file is read again: one that holds another image now (rewritten,
// replaced, removed, now rejected) is not written into the device, as a
// station must not mix firmware unseen. A file that could not be read
// this time (no descriptor free, a failing disk) has not changed for all
// that: the device is not written, and the reason is the one told.

#include "zarnflash/FileStamp.h"

#include <QByteArray>
#include <QString>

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
    const QString FPath;
    const QByteArray FImage;
    // The file as it stood at the start.
    const TFileStamp FStamp;
};
