#pragma once
// TUploadObserver: what an upload reports while it runs, to whoever shows
// it. The link and the sequence call it on the thread that runs the upload;
// each front end implements the calls it needs (the window draws its bar
// and pane, zarnflash its progress line and JSON), the rest do nothing.

#include "Common/Outcome.h"

#include <QByteArray>
#include <QString>

class TUploadObserver
{
public:
    virtual ~TUploadObserver() = default;

    // The sequence begins a stage (address: the block's, for Block).
    virtual void StageEntered(TStage stage, int address) { (void)stage, (void)address; }
    // A block was acknowledged: written body bytes of the body's total.
    virtual void BlockWritten(int written, int total) { (void)written, (void)total; }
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
    // The upload has ended.
    virtual void Finished(const TOutcome &outcome) { (void)outcome; }

    // The observer that does nothing, for an upload nobody watches.
    static TUploadObserver &Nobody()
    {
        static TUploadObserver nobody;
        return nobody;
    }
};
