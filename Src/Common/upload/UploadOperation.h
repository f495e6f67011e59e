#pragma once
// TUploadOperation: one upload on one device, the way the front ends run
// it. The caller fills it (the settings, the observer) and runs it; it
// opens the line, runs the sequence, closes the line and hands back what
// happened (TOutcome). Cancel, from any thread, is the one way in while it
// runs. The link it drives stays inside: a front end never configures one.
// A verify-only operation, when there is one, sits beside this one and
// takes the same settings.

#include "Common/link/LinkPolicy.h"
#include "Common/link/WaitMode.h"
#include "Common/line/LineSettings.h"
#include "Common/upload/Outcome.h"
#include "Common/upload/UploadObserver.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <memory>

class TZarn;

// What an upload runs with.
struct TUploadSettings
{
    // The port's name (which also picks the kind of line), its rate and
    // framing.
    TLineSettings Line;
    // How patient the link is with the device and the line.
    TLinkPolicy Policy;
    // The device log's file (empty: none; a bare name is taken in the
    // working directory at each write), or a stream its entries go to
    // instead (standard error, say), and the prefix of its entries.
    QString LogFileName;
    std::FILE *LogStream = nullptr;
    QByteArray LogPrefix;
    // Events for a thread that runs an event loop (the window), Line for one
    // that runs nothing but the upload (each port's thread of zarnflash).
    TWaitMode WaitMode = TWaitMode::Events;
};

class TUploadOperation
{
public:
    // Made on the thread that runs it: the link and its timers live there.
    explicit TUploadOperation(const TUploadSettings &settings = TUploadSettings(),
                              TUploadObserver *observer = nullptr);
    // What the link still logs as it ends (a last line without its line
    // feed) goes to the log and to the observer, which must still be there.
    ~TUploadOperation();
    TUploadOperation(const TUploadOperation &) = delete;
    TUploadOperation &operator=(const TUploadOperation &) = delete;

    // Taken at once, for the next check and run; not while one runs.
    void SetSettings(const TUploadSettings &settings);
    const TUploadSettings &Settings() const { return FSettings; }
    // Who hears of the upload (nobody by default); not owned.
    void SetObserver(TUploadObserver *observer);

    // Before Run, so that a log that cannot be written is known before the
    // device is spoken to, not as a failure of its first stage: opens the
    // log as an entry would, and refuses a log that is the file at image
    // (the firmware, under any of its names). Throws TLogError.
    void CheckLog(const QString &image = QString()) const;

    // The whole upload of image (validated, whole file), as UploadDevice
    // runs it: nothing is thrown, a port that cannot be opened is the
    // outcome of the Open stage. A cancel made before it (since the last
    // run or ClearCancel) stops it before the first request.
    TOutcome Run(const QByteArray &image);
    // The line is open: only while Run runs.
    bool LineOpen() const;

    // Ends the wait in progress at once; the upload then unwinds without
    // sending more and closes the line, where the cancel is taken (one that
    // comes during the close's short wait ends that wait and stays until
    // ClearCancel). Safe from any thread while the operation exists.
    void Cancel();
    // The same, and safe from a signal handler too: it only sets the
    // request and raises the line's wakeup (a wait on the line wakes at
    // once, a wait in events at its next event).
    void CancelFromSignal();
    void ClearCancel();
    bool CancelRequested() const;

private:
    TUploadSettings FSettings;
    TUploadObserver *FObserver = &TUploadObserver::Nobody();
    std::unique_ptr<TZarn> FZarn;
};
