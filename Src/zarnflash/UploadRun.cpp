#include "zarnflash/UploadRun.h"
#include "ZarnflashTr.h"

#include "zarnflash/Cli.h"
#include "zarnflash/Console.h"
#include "zarnflash/PortJson.h"

#include "Common/base/Escape.h"
#include "Common/image/Image.h"
#include "Common/link/LinkPolicy.h"
#include "Common/upload/OutcomeText.h"
#include "Common/upload/Hints.h"
#include "Common/wire/ResultText.h"
#include "Common/wire/ZarnProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

TUploadRun::TUploadRun(const QStringList &ports, const QByteArray &image, const TUploadSettings &options)
    : FOptions(options), FBody(int(image.size()) - IMAGE_HEADER_SIZE),
      FProgress(!options.Quiet && !options.Json),
      FInPlace(FProgress && !options.Trace && OutputIsTerminal())
{
    for (const QString &port : ports) {
        TUploadJob::TSettings settings;
        settings.Port = port;
        settings.BaudRate = options.Baud;
        settings.LogPath = options.LogPath;
        // One device keeps the log exactly as the window writes it.
        if (ports.size() > 1)
            settings.LogPrefix = EscapedName(port) + ": ";
        settings.Trace = options.Trace;
        // Also without the in-place line: a retry restarts the rate's measurement.
        settings.ReportRetries = FProgress;
        settings.KeepLines = options.Json;
        TDevice device;
        device.Job = std::make_unique<TUploadJob>(settings, image);
        FDevices.push_back(std::move(device));
    }
    for (std::size_t i = 0; i < FDevices.size(); ++i) {
        TUploadJob *job = FDevices[i].Job.get();
        // Unconnected, the job's progress wakes nobody: a quiet run's
        // main thread sleeps until the results come.
        if (FProgress)
            connect(job, &TUploadJob::Progress, this,
                    [this, i](int written, qint64 us) { OnProgress(i, written, us); });
        connect(job, &TUploadJob::Retry, this, [this, i](int attempt) { OnRetry(i, attempt); });
        connect(job, &TUploadJob::Finished, this,
                [this, i](const TUploadResult &result) { OnFinished(i, result); });
    }
}

int TUploadRun::Run()
{
    if (TUploadJob *job = SingleJob()) {
        // Its signals come on this thread, straight to the handlers.
        job->RunHere();
    } else {
        for (TDevice &device : FDevices)
            device.Job->Start();
        FLoop.exec();
    }
    if (FLineShown)
        Out(QStringLiteral("\n"));
    int status = EXIT_SUCCESS_ALL;
    int written = 0;
    for (const TDevice &device : FDevices) {
        status = std::max(status, device.Result.Status);
        if (device.Result.Status == EXIT_SUCCESS_ALL)
            ++written;
    }
    // Several devices end with the count of those written, after every
    // port's own result.
    if (FDevices.size() > 1 && !FOptions.Quiet && !FOptions.Json)
        Out(TZarnflashTr::tr("записано %1 из %2\n").arg(written).arg(FDevices.size()));
    return status;
}

void TUploadRun::CancelAll()
{
    for (TDevice &device : FDevices)
        device.Job->Cancel();
}

void TUploadRun::OnProgress(std::size_t index, int written, qint64 us)
{
    TDevice &device = FDevices[index];
    device.Written = written;
    device.ElapsedUs = us;
    if (device.Rebase) {
        device.Rebase = false;
        device.BaseWritten = written;
        device.BaseUs = us;
    }
    if (FInPlace) {
        if (written < FBody && FRedraw.isValid() && FRedraw.elapsed() < 100)
            return;
        FRedraw.start();
        DrawLine();
        return;
    }
    const int decile = int(qint64(written) * 10 / FBody);
    if (decile > device.Decile) {
        device.Decile = decile;
        Out(ProgressText(Name(index), device) + QLatin1Char('\n'));
    }
}

void TUploadRun::OnRetry(std::size_t index, int attempt)
{
    TDevice &device = FDevices[index];
    if (device.Done)
        return;
    // 0: the repeated request was answered.
    if (attempt == 0 && device.Attempt > 1)
        device.Rebase = true;
    device.Attempt = attempt;
    if (FInPlace)
        DrawLine();
}

void TUploadRun::OnFinished(std::size_t index, const TUploadResult &result)
{
    TDevice &device = FDevices[index];
    device.Done = true;
    device.Attempt = 0;
    device.Result = result;
    ClearLine();
    Report(index);
    bool all = true;
    for (const TDevice &d : FDevices)
        all = all && d.Done;
    if (all)
        FLoop.quit();
    else if (FInPlace)
        DrawLine();
}

QString TUploadRun::ProgressText(const QString &name, const TDevice &device) const
{
    return name + QStringLiteral(": ") + BytesDone(device.Written, FBody)
           + RateAndTimeLeft(device.Rate(), device.RateKnown(), device.LeftKnown(), device.LeftUs(FBody));
}

void TUploadRun::DrawLine()
{
    qint64 written = 0;
    double rate = 0; // bytes per microsecond
    qint64 leftUs = 0;
    bool rateKnown = false;
    bool leftKnown = true;
    QStringList retries;
    for (std::size_t i = 0; i < FDevices.size(); ++i) {
        const TDevice &device = FDevices[i];
        written += device.Written;
        if (device.Done)
            continue;
        if (device.Attempt > 1)
            retries << (FDevices.size() == 1 ? RetryText(device.Attempt, TLinkPolicy().Attempts)
                                             : Name(i) + QStringLiteral(" ") + RetryText(device.Attempt, TLinkPolicy().Attempts));
        // The sum is shown once every running device's rate is known,
        // the time left once the slowest one's is.
        rateKnown = true;
        rate += device.Rate();
        leftUs = std::max(leftUs, device.LeftUs(FBody));
        leftKnown = leftKnown && device.LeftKnown();
    }
    for (const TDevice &device : FDevices)
        if (!device.Done && !device.RateKnown())
            rateKnown = false;
    leftKnown = leftKnown && rateKnown;
    const qint64 total = qint64(FBody) * qint64(FDevices.size());
    const QString name = FDevices.size() == 1 ? Name(0) : TZarnflashTr::tr("портов: %1").arg(FDevices.size());
    QString line = name + QStringLiteral(": ") + BytesDone(written, total)
                   + RateAndTimeLeft(rate, rateKnown, leftKnown, leftUs);
    if (!retries.isEmpty())
        line += QStringLiteral(", ") + retries.join(QStringLiteral(", "));
    Out(QLatin1Char('\r') + line.leftJustified(FLineWidth));
    FLineWidth = std::max(FLineWidth, int(line.size()));
    FLineShown = true;
}

void TUploadRun::ClearLine()
{
    if (!FLineShown)
        return;
    Out(QLatin1Char('\r') + QString(FLineWidth, QLatin1Char(' ')) + QLatin1Char('\r'));
    FLineShown = false;
}

void TUploadRun::Report(std::size_t index)
{
    const TUploadResult &result = FDevices[index].Result;
    const QString port = Name(index);
    if (result.Status == EXIT_SUCCESS_ALL) {
        if (!FOptions.Json)
            Out(port + QStringLiteral(": ") + ErrorText(ERR_SUCCESS) + QLatin1Char('\n'));
    } else {
        ErrorLine(port, result.Message);
        if (!result.Hint.isEmpty())
            ErrorLine(port, HintLine(result.Hint));
    }
    if (!result.Warning.isEmpty())
        ErrorLine(port, result.Warning);
    if (FOptions.Json) {
        Out(QString::fromUtf8(QJsonDocument(ResultJson(port, result, FBody)).toJson(QJsonDocument::Compact))
            + QLatin1Char('\n'));
        return;
    }
    if (FOptions.Quiet || !result.Opened)
        return;
    const int blocks = FBody / IMAGE_BLOCK_SIZE;
    const QString amount = result.BodyWritten == FBody && result.Status == EXIT_SUCCESS_ALL
                               ? TZarnflashTr::tr("%1 байт, блоков: %2").arg(FBody).arg(blocks)
                               : TZarnflashTr::tr("%1 из %2 байт, %3 из %4 блоков")
                                     .arg(result.BodyWritten)
                                     .arg(FBody)
                                     .arg(result.BodyWritten / IMAGE_BLOCK_SIZE)
                                     .arg(blocks);
    Out(port + TZarnflashTr::tr(": %1 за %2 с").arg(amount, Seconds(result.ElapsedUs, TSecondsPlaces::Readable))
        + Figures(result.BodyWritten, result.ElapsedUs, FOptions.Baud) + QLatin1Char('\n'));
}
