#pragma once
// One device of a zarnflash upload: its upload operation (TUploadOperation)
// is made and run on one thread, either a thread of its own (Start:
// progress and the result reach the main thread through queued signals) or
// the calling thread (RunHere: the signals are emitted there, and it
// returns after Finished). Cancel may be called from any thread at any
// time, CancelFromSignal from a signal handler.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "zarnflash/SignalTarget.h"

#include "Common/upload/Outcome.h"
#include "Common/upload/UploadObserver.h"

#include <atomic>
#include <memory>

class QThread;
class TUploadOperation;

struct TUploadResult
{
    int Status = 0;      // TExitStatus of this device
    int ErrorCode = 0;   // result code of the sequence
    QString Message;     // what failed, on one line after the port's name; empty after success
    QString Warning;     // a failure beside the result (the line's warnings, the log, the close), as Message
    QString Hint;        // what to do next after a failure, shown on a line of its own; empty for none
    bool Opened = false; // the port was opened; the figures below count from there
    int BodyWritten = 0; // body bytes the device acknowledged
    // Where a failed upload stopped: the stage's key (StageKey), and for
    // blocks the address, or the first and last of those it may be.
    QString Stage;
    int Address = -1;
    int LastAddress = -1;
    // Reply frames and requests counted on the line: more replies than
    // requests show a line that duplicates them.
    int Replies = 0;
    int Requests = 0;
    qint64 ElapsedUs = 0; // microseconds
    QList<QByteArray> DeviceLines; // the device's text lines, when asked for
};

class TUploadJob : public QObject, private TUploadObserver
{
    Q_OBJECT

public:
    struct TSettings
    {
        QString Port;
        int BaudRate = 19200;
        QString LogPath;       // the device log's full path; "-": standard error; empty: none
        QByteArray LogPrefix;
        bool Trace = false;
        bool ReportRetries = false; // emit Retry
        bool KeepLines = false;     // collect the device's lines into the result
    };

    TUploadJob(const TSettings &settings, const QByteArray &image, QObject *owner = nullptr);
    ~TUploadJob() override;

    const TSettings &Settings() const { return FSettings; }
    void Start();
    void RunHere();
    void Cancel();
    // Async-signal-safe: a stop signal may come while the calling thread
    // itself runs the upload (RunHere), whose wait then runs no event loop
    // that could hear of it any other way.
    void CancelFromSignal();

Q_SIGNALS:
    void Progress(int bodyWritten, qint64 elapsedUs);
    // A request sent again for want of a reply (attempt 2..5), and 0 when a
    // reply has come after such a repeat.
    void Retry(int attempt);
    void Finished(const TUploadResult &result);

private:
    void Trace(const QString &direction, const QByteArray &frame, const QString &note);
    // What the upload reports, on the job's thread.
    void StageEntered(TStage stage, int address) override;
    void BlockWritten(int written, int total) override;
    void Retrying(int attempt, int attempts) override;
    void RetryAnswered() override;
    void DeviceLine(const QByteArray &text, const QByteArray &entry) override;
    void LineWarning(const QString &text) override;
    void RequestWritten(QByteArrayView frame) override;
    void ReplyFound(QByteArrayView frame, bool accepted) override;
    void BackgroundError(const QString &message) override;
    TUploadResult Result(const TOutcome &outcome) const;

    const TSettings FSettings;
    const QByteArray FImage;
    std::unique_ptr<QThread> FThread;

    // A cancel before the operation exists, and the operation while it
    // lives: set and read without a lock, so that a signal handler may
    // cancel as any thread does.
    std::atomic<bool> FCancelled{false};
    TSignalTarget<TUploadOperation> FLiveOperation;

    // The upload in progress, on its thread. The main thread redraws at
    // most every 100 ms and prints each tenth: an event per block would
    // cost more than the block. With nobody listening (a quiet run) nothing
    // is reported at all.
    bool FReportProgress = false;
    qint64 FStartNs = 0; // the port was opened
    qint64 FEndNs = 0;   // the sequence ended
    int FShownTenth = 0;
    qint64 FShownUs = 0;
    QList<QByteArray> FLines;
    QStringList FLineWarnings; // what the line warned of, in order
    QString FBackground;       // the first error raised while no transaction waited
};

Q_DECLARE_METATYPE(TUploadResult)
