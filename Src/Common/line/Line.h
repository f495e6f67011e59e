#pragma once
// A byte stream to the device: what the link needs of a serial port (or of
// anything else that carries the device's bytes). TZarn builds frames and
// runs transactions on top of it and knows nothing of the kind of line.
//
// The line reports arrival with ReadyRead and a lost connection with Failed;
// both come from the event loop of the line's thread. After Failed the line
// is closed, and Read still returns what arrived before the loss.

#include "Common/base/FailureText.h"
#include "Common/line/LineSettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>

class TWakeup;

class TLine : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Opens the line; throws TPortError naming the port and the reason.
    virtual void Open(const TLineSettings &settings) = 0;
    // The link's cancel, for an Open that waits on the network: raised, it
    // ends that Open at once with a TPortError (the link knows it as its own
    // cancel). Not owned; none by default. A local port opens at once and
    // does not look at it.
    void SetOpenCancel(const TWakeup *cancel) { FOpenCancel = cancel; }
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // Hands count bytes to the line, returning once they are on their way.
    // Throws TPortError when the line is closed or fails.
    virtual void Write(const std::uint8_t *bytes, int count) = 0;
    // Everything that has arrived and was announced by ReadyRead, and after
    // a failure what arrived before it.
    virtual QByteArray Read() = 0;
    // As Read, and also the bytes the system holds that have not been
    // announced yet.
    virtual QByteArray ReadPending() = 0;
    // Whether the device's bytes cross the line at the rate of the settings.
    // A raw network socket leaves the server's own rate in force, so the
    // link cannot read anything from the timing of what comes.
    virtual bool CarriesRate() const { return true; }

    // The blocking wait, for a link whose thread runs no event loop (each
    // port's thread of zarnflash). A line that cannot wait so keeps false
    // here and is waited for in the event loop, through ReadyRead.
    virtual bool CanWaitBlocking() const { return false; }
    // Sleeps in the system until bytes arrive, the deadline passes, wakeup
    // is raised or the line fails, and returns what arrived, unannounced
    // (empty on the deadline, a wakeup or a failure). Both times are points
    // on MonotonicNs (MonoClock.h). notBefore: the reader
    // can make no progress before then (the rest of a frame that needs that
    // much line time); the line need not look at its bytes until then and
    // sleeps through the bytes that come meanwhile instead of waking for
    // each, a wakeup still ending the sleep at once. The bytes returned may
    // lie in the line's own buffer: they are valid until the next call on
    // the line, and a caller that keeps them copies them.
    virtual QByteArray WaitRead(qint64 deadlineNs, TWakeup &wakeup, qint64 notBeforeNs)
    {
        Q_UNUSED(deadlineNs);
        Q_UNUSED(wakeup);
        Q_UNUSED(notBeforeNs);
        return QByteArray();
    }
    // True when the last WaitRead took everything the line held: nothing
    // was waiting behind what it returned.
    virtual bool Drained() const { return false; }

    // Why the line was lost (a failure of kind Lost); none while it is
    // healthy and after a new Open.
    const TPortFailure &Failure() const { return FFailure; }
    bool HasFailed() const { return FFailure.Kind != TPortFailureKind::None; }

Q_SIGNALS:
    void ReadyRead();
    // Emitted once, after the line closed itself.
    void Failed(const TPortFailure &failure);
    // Something the line noticed that does not stop it, in its own words
    // naming the server (one that did not confirm the port's settings, or
    // set others than asked); emitted while it opens or later.
    void Warning(const QString &text);

protected:
    void SetFailure(TPortFailure failure) { FFailure = std::move(failure); }
    const TWakeup *OpenCancel() const { return FOpenCancel; }

private:
    TPortFailure FFailure;
    const TWakeup *FOpenCancel = nullptr;
};
