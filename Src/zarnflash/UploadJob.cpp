#include "zarnflash/UploadJob.h"
#include "ZarnflashTr.h"

#include "zarnflash/Cli.h"

#include "Common/base/MonoClock.h"
#include "Common/upload/UploadOperation.h"
#include "Common/base/Errors.h"
#include "Common/upload/OutcomeText.h"
#include "Common/upload/Hints.h"
#include "Common/base/Escape.h"
#include "Common/image/Image.h"

#include <QDateTime>
#include <QMetaMethod>
#include <QMutexLocker>
#include <QThread>

namespace {

// Trace lines of all devices go to one stream; whole lines, never interleaved.
QMutex TraceLock;

// Start, L, header CRC, code and the three address bytes of a block frame are
// shown; of its 64 data bytes only the first four.
constexpr int BLOCK_FRAME_SIZE = FRAME_OVERHEAD + 1 + 3 + IMAGE_BLOCK_SIZE;
constexpr int SHOWN_DATA = 4;

// The device lines a --json result carries at most.
constexpr int MAX_RESULT_LINES = 1000;

QString HexBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString FrameText(const QByteArray &frame)
{
    if (frame.size() == BLOCK_FRAME_SIZE && std::uint8_t(frame[0]) == HOST_START
        && std::uint8_t(frame[3]) == CMD_WRITE_BLOCK) {
        const int head = 4 + 3; // start, L, header CRC, code; then the address
        return HexBytes(frame.left(head)) + QStringLiteral(" [") + HexBytes(frame.mid(head, SHOWN_DATA))
               + TZarnflashTr::tr(" … %1 байт] ").arg(IMAGE_BLOCK_SIZE) + HexBytes(frame.right(1));
    }
    return HexBytes(frame);
}

} // namespace

TUploadJob::TUploadJob(const TSettings &settings, const QByteArray &image, QObject *owner)
    : QObject(owner), FSettings(settings), FImage(image)
{
    qRegisterMetaType<TUploadResult>();
}

TUploadJob::~TUploadJob()
{
    if (FThread) {
        Cancel();
        FThread->wait();
    }
}

void TUploadJob::Start()
{
    FThread.reset(QThread::create([this] { RunHere(); }));
    FThread->setObjectName(FSettings.Port);
    FThread->start();
}

void TUploadJob::Cancel()
{
    FCancelled.store(true);
    FLiveOperation.Use([](TUploadOperation &operation) { operation.Cancel(); });
}

void TUploadJob::CancelFromSignal()
{
    FCancelled.store(true);
    FLiveOperation.Use([](TUploadOperation &operation) { operation.CancelFromSignal(); });
}

void TUploadJob::Trace(const QString &direction, const QByteArray &frame, const QString &note)
{
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz"))
                         + QLatin1Char(' ') + FSettings.Port + QLatin1Char(' ') + direction
                         + QLatin1Char(' ') + (frame.isNull() ? note : FrameText(frame) + note)
                         + QLatin1Char('\n');
    QMutexLocker locker(&TraceLock);
    Err(line);
}

// Runs on the job's thread (its own, or the caller's): the operation, its
// port and the waits of its transactions all live here.
void TUploadJob::RunHere()
{
    TUploadResult result;
    {
        TUploadSettings settings;
        settings.Line.PortName = FSettings.Port;
        settings.Line.BaudRate = FSettings.BaudRate;
        if (FSettings.LogPath == QLatin1String("-"))
            settings.LogStream = stderr;
        else
            settings.LogFileName = FSettings.LogPath;
        settings.LogPrefix = FSettings.LogPrefix;
        // This thread runs nothing but the upload: its transactions wait on
        // the line itself; Cancel wakes them from another thread, or
        // CancelFromSignal from a handler.
        settings.WaitMode = TWaitMode::Line;
        TUploadOperation operation(settings, this);
        FReportProgress = isSignalConnected(QMetaMethod::fromSignal(&TUploadJob::Progress));
        FStartNs = FEndNs = 0;
        FLines.clear();
        FLineWarnings.clear();
        FBackground.clear();
        // Set before the flag is read, as a cancel sets the flag before it
        // reads this: a cancel is seen by one side or both.
        FLiveOperation.Set(&operation);
        if (FCancelled.load())
            operation.Cancel();
        const TOutcome outcome = operation.Run(FImage);
        result = Result(outcome);
        if (!FBackground.isEmpty() && result.Warning.isEmpty())
            result.Warning = FBackground;
        FLiveOperation.Clear();
    } // the operation's end logs a last partial line
    Q_EMIT Finished(result);
}

TUploadResult TUploadJob::Result(const TOutcome &outcome) const
{
    TUploadResult result;
    result.ErrorCode = outcome.Code;
    result.Opened = outcome.Stage != TStage::Open;
    result.Status = outcome.Succeeded()                 ? EXIT_SUCCESS_ALL
                    : outcome.Cause == TCause::Cancelled ? EXIT_CANCELLED
                    : result.Opened                      ? EXIT_DEVICE
                                                         : EXIT_PORT;
    // Each line names the port before the message.
    result.Message = outcome.Succeeded() ? QString() : OutcomeText(outcome, TLayout::OneLine, TNaming::WithoutSubject);
    if (outcome.Failed()) {
        TLineSettings line;
        line.PortName = FSettings.Port;
        line.BaudRate = FSettings.BaudRate;
        result.Hint = OutcomeHint(outcome, line);
    }
    result.BodyWritten = outcome.Written;
    result.Stage = StageKey(outcome);
    result.Address = outcome.Address;
    result.LastAddress = outcome.LastAddress;
    if (result.Opened) {
        result.ElapsedUs = (FEndNs - FStartNs) / 1000;
        // A line that returns more replies than requests is told of, even
        // when the upload went well: the next one may not.
        result.Replies = outcome.LineReplies;
        result.Requests = outcome.LineRequests;
    }
    result.Warning = (FLineWarnings + WarningTexts(outcome, TNaming::WithoutSubject)).join(QStringLiteral("; "));
    result.DeviceLines = FLines;
    return result;
}

void TUploadJob::StageEntered(TStage stage, int)
{
    // The figures count from the open port to the sequence's end.
    if (stage == TStage::Enter)
        FStartNs = MonotonicNs();
    else if (stage == TStage::Close)
        FEndNs = MonotonicNs();
}

void TUploadJob::BlockWritten(int written, int total)
{
    if (!FReportProgress)
        return;
    const qint64 us = (MonotonicNs() - FStartNs) / 1000;
    const int tenth = int(qint64(written) * 10 / total);
    if (tenth == FShownTenth && us - FShownUs < 50000 && written < total)
        return;
    FShownTenth = tenth;
    FShownUs = us;
    Q_EMIT Progress(written, us);
}

void TUploadJob::LineWarning(const QString &text)
{
    FLineWarnings << text;
}

void TUploadJob::Retrying(int attempt, int)
{
    if (FSettings.ReportRetries)
        Q_EMIT Retry(attempt);
}

void TUploadJob::RetryAnswered()
{
    if (FSettings.ReportRetries)
        Q_EMIT Retry(0);
}

void TUploadJob::RequestWritten(QByteArrayView frame)
{
    if (FSettings.Trace)
        Trace(QStringLiteral(">"), frame.toByteArray(), QString());
}

void TUploadJob::ReplyFound(QByteArrayView frame, bool accepted)
{
    if (FSettings.Trace)
        Trace(QStringLiteral("<"), frame.toByteArray(), accepted ? QString() : TZarnflashTr::tr("  (отброшен)"));
}

void TUploadJob::BackgroundError(const QString &message)
{
    if (FBackground.isEmpty())
        FBackground = message;
}

void TUploadJob::DeviceLine(const QByteArray &text, const QByteArray &)
{
    if (FSettings.Trace)
        Trace(QStringLiteral("text"), QByteArray(), QString::fromLatin1(EscapedText(text)));
    // Bounded as every buffer a device can fill: the log has them all.
    if (FSettings.KeepLines && FLines.size() < MAX_RESULT_LINES)
        FLines << text;
}
