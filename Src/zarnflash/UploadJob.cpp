#include "zarnflash/UploadJob.h"

#include "zarnflash/Cli.h"

#include "Common/MonoClock.h"
#include "Common/Upload.h"
#include "Common/Zarn.h"
#include "Common/errors.h"
#include "Common/escape.h"
#include "Common/image.h"

#include <QDateTime>
#include <QMetaMethod>
#include <QMutexLocker>
#include <QThread>

namespace {

// What failed, for a line that names the port already.
QString AfterPortName(const TZarnError &error)
{
    if (const auto *port = dynamic_cast<const TPortError *>(&error))
        return port->MessageWithoutPort();
    return error.Message();
}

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
               + QStringLiteral(" … %1 bytes] ").arg(IMAGE_BLOCK_SIZE) + HexBytes(frame.right(1));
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
    FLiveZarn.Use([](TZarn &zarn) { zarn.Cancel(); });
}

void TUploadJob::CancelFromSignal()
{
    FCancelled.store(true);
    FLiveZarn.Use([](TZarn &zarn) { zarn.CancelFromSignal(); });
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

// Runs on the job's thread (its own, or the caller's): the TZarn, its port
// and the waits of its transactions all live here.
void TUploadJob::RunHere()
{
    TUploadResult result;
    {
        TZarn zarn;
        // This thread runs nothing but the upload: its transactions wait on
        // the line itself; Cancel wakes them from another thread, or
        // CancelFromSignal from a handler.
        zarn.SetWaitMode(TZarn::TWaitMode::Line);
        zarn.SetPortName(FSettings.Port);
        zarn.SetBaudRate(FSettings.BaudRate);
        if (FSettings.LogPath == QLatin1String("-"))
            zarn.Log().SetStream(stderr);
        else
            zarn.Log().SetFileName(FSettings.LogPath);
        zarn.Log().SetPrefix(FSettings.LogPrefix);
        if (FSettings.Trace) {
            connect(&zarn, &TZarn::FrameSent, &zarn,
                    [this](const QByteArray &frame) { Trace(QStringLiteral(">"), frame, QString()); });
            connect(&zarn, &TZarn::FrameReceived, &zarn, [this](const QByteArray &frame, bool accepted) {
                Trace(QStringLiteral("<"), frame, accepted ? QString() : QStringLiteral("  (dropped)"));
            });
            connect(&zarn, &TZarn::LineLogged, &zarn, [this](const QByteArray &line) {
                Trace(QStringLiteral("text"), QByteArray(), QString::fromLatin1(EscapedText(line)));
            });
        }
        // A repeat is the same frame sent again with no reply taken between.
        QByteArray lastSent;
        int attempt = 0;
        if (FSettings.ReportRetries) {
            connect(&zarn, &TZarn::FrameSent, &zarn, [&](const QByteArray &frame) {
                if (frame == lastSent) {
                    Q_EMIT Retry(++attempt);
                    return;
                }
                lastSent = frame;
                attempt = 1;
            });
            connect(&zarn, &TZarn::FrameReceived, &zarn, [&](const QByteArray &, bool accepted) {
                if (!accepted)
                    return;
                if (attempt > 1)
                    Q_EMIT Retry(0);
                lastSent.clear();
                attempt = 0;
            });
        }
        if (FSettings.KeepLines)
            connect(&zarn, &TZarn::LineLogged, &zarn,
                    [&result](const QByteArray &line) {
                        // Bounded as every buffer a device can fill: the log has them all.
                        if (result.DeviceLines.size() < MAX_RESULT_LINES)
                            result.DeviceLines << line;
                    });
        connect(&zarn, &TZarn::BackgroundError, &zarn, [&result](const QString &message) {
            if (result.Warning.isEmpty())
                result.Warning = message;
        });
        // Set before the flag is read, as a cancel sets the flag before it
        // reads this: a cancel is seen by one side or both.
        FLiveZarn.Set(&zarn);
        if (FCancelled.load())
            zarn.Cancel();

        qint64 startNs = 0;
        int errorCode = ERR_UNKNOWN;
        try {
            zarn.Open();
            result.Opened = true;
            startNs = MonotonicNs();
            // The main thread redraws at most every 100 ms and prints each
            // tenth: an event per block would cost more than the block. With
            // nobody listening (a quiet run) nothing is reported at all.
            struct
            {
                TUploadResult &Result;
                const int Body;
                const bool Reported;
                const qint64 StartNs;
                int ShownTenth = 0;
                qint64 ShownUs = 0;
            } shown{result, int(FImage.size()) - IMAGE_HEADER_SIZE,
                    isSignalConnected(QMetaMethod::fromSignal(&TUploadJob::Progress)), startNs};
            // Two pointers, so that the callback holds them in place.
            UploadImage(zarn, FImage, errorCode, [this, &shown](int position) {
                const int written = position - IMAGE_HEADER_SIZE;
                shown.Result.BodyWritten = written;
                if (!shown.Reported)
                    return;
                const qint64 us = (MonotonicNs() - shown.StartNs) / 1000;
                const int tenth = int(qint64(written) * 10 / shown.Body);
                if (tenth == shown.ShownTenth && us - shown.ShownUs < 50000 && written < shown.Body)
                    return;
                shown.ShownTenth = tenth;
                shown.ShownUs = us;
                Q_EMIT Progress(written, us);
            });
            result.ErrorCode = errorCode;
            result.Status = errorCode == ERR_SUCCESS ? EXIT_SUCCESS_ALL : EXIT_CANCELLED;
            result.Message = errorCode == ERR_SUCCESS ? QString() : ErrorText(errorCode);
        } catch (const TZarnError &e) {
            result.ErrorCode = errorCode;
            result.Status = result.Opened ? EXIT_DEVICE : EXIT_PORT;
            result.Message = AfterPortName(e);
            if (const auto *failed = dynamic_cast<const TUploadError *>(&e)) {
                result.Stage = failed->Stage();
                result.Address = failed->Address();
                result.LastAddress = failed->LastAddress();
            }
        }
        if (result.Opened)
            result.ElapsedUs = (MonotonicNs() - startNs) / 1000;
        // The device's last words still come after a cancel: the cancel
        // ends the upload, not the short wait for a quiet line.
        zarn.ClearCancel();
        try {
            zarn.Close();
        } catch (const TZarnError &e) {
            result.Warning = AfterPortName(e);
        }
        // A line that returns more replies than requests is told of, even
        // when the upload went well: the next one may not.
        // Counted once the close has read what was still on the line, as
        // the warning counts them.
        result.Replies = zarn.RepliesFound();
        result.Requests = zarn.RequestsSent();
        const auto warn = [&result](const QString &text) {
            if (!text.isEmpty())
                result.Warning = result.Warning.isEmpty() ? text : result.Warning + QStringLiteral("; ") + text;
        };
        warn(TellDuplicates(zarn));
        // The upload went on when the log failed; that is told with its result.
        warn(zarn.Log().TakeFailure());
        FLiveZarn.Clear();
    } // the TZarn's destructor logs a last partial line
    Q_EMIT Finished(result);
}
