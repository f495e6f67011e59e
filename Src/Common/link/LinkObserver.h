#pragma once
// TLinkObserver: what the link (TZarn) reports while it works, to whoever
// shows it: requests sent again, the device's lines, a line's warnings, the
// frames on the line, an error nobody waited for. Called on the link's
// thread; the calls nobody needs do nothing. The upload's observer
// (TUploadObserver) extends it with stages and blocks.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class TLinkObserver
{
public:
    virtual ~TLinkObserver() = default;

    // The request in flight is sent again for want of a reply: attempt
    // 2..attempts.
    virtual void Retrying(int attempt, int attempts) { (void)attempt, (void)attempts; }
    // A request that had to be repeated was answered at last.
    virtual void RetryAnswered() {}
    // A line the device printed, as its entry goes to the device log: text
    // without its line feed, entry as written (time stamp, prefix, text, CR
    // LF) in the log's encoding.
    virtual void DeviceLine(const QByteArray &text, const QByteArray &entry) { (void)text, (void)entry; }
    // The line noticed something that does not stop it (a server that set
    // its port otherwise than asked): its text, naming the server.
    virtual void LineWarning(const QString &text) { (void)text; }
    // Every request frame written, and every valid reply frame found
    // (accepted as the answer, or dropped). Called for each frame, on the
    // upload's fast path: the view lies in the link's buffer for the call
    // alone, and an observer that keeps it takes a copy.
    virtual void RequestWritten(QByteArrayView frame) { (void)frame; }
    virtual void ReplyFound(QByteArrayView frame, bool accepted) { (void)frame, (void)accepted; }
    // An error raised while no transaction was waiting (the log could not
    // be written during an idle receive notification): its message.
    virtual void BackgroundError(const QString &message) { (void)message; }

    // The observer that does nothing, for a link nobody watches.
    static TLinkObserver &Nobody()
    {
        static TLinkObserver nobody;
        return nobody;
    }
};
