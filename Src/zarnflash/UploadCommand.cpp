// zarnflash upload --port PORT [--port PORT ...] [--baud RATE] [--quiet]
// [--trace] [--json] [--log FILE | --no-log] FILE: writes one image into one
// or several devices at once.

#include "zarnflash/Cli.h"
#include "zarnflash/Commands.h"
#include "zarnflash/Descriptors.h"
#include "zarnflash/PortJson.h"
#include "zarnflash/Ports.h"
#include "zarnflash/SignalTarget.h"
#include "zarnflash/StopSignals.h"
#include "zarnflash/UploadJob.h"

#include "Common/line/BaudRates.h"
#include "Common/link/LinkPolicy.h"
#include "Common/wire/ResultText.h"
#include "Common/upload/Upload.h"
#include "Common/wire/ZarnProtocol.h"
#include "Common/base/Errors.h"
#include "Common/base/Escape.h"
#include "Common/link/DeviceLog.h"
#include "Common/line/LineFactory.h"
#include "Common/upload/OutcomeText.h"
#include "Common/image/Image.h"
#include "Common/line/PortName.h"
#include "Common/base/Reasons.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Ctrl-C, SIGTERM and SIGHUP (the terminal or the SSH session behind it went
// away) cancel the upload, and the log keeps what came. The handler hands
// the signal to the main thread's event loop, and cancels a single port's
// upload, which runs on the main thread without an event loop, directly
// (its link's wait wakes on the link's own wakeup).
TSignalTarget<TUploadJob> DirectJob;

extern "C" void OnStopSignal(int signal)
{
    const int saved = errno;
    // A second Ctrl-C ends the program at once. A hang-up often comes twice
    // (from the terminal and from the shell), and the second must not cut
    // the clean end short.
    SetStopHandler(SIGINT, SIG_DFL);
    SetStopHandler(SIGTERM, SIG_DFL);
    NoteStopSignal(signal);
    DirectJob.Use([](TUploadJob &job) { job.CancelFromSignal(); });
    errno = saved;
}

// Durations are in microseconds: a short upload on a fast line takes a few
// milliseconds, and its rate must still come out right.

// The time left is a guess below this (the rate's threshold is RATE_AFTER_US).
constexpr qint64 TIME_LEFT_AFTER_US = 1000000;

// "7.1"; under a second "0.04", so a short upload does not read "0.0 s".
QString Seconds(qint64 us)
{
    return QString::number(double(us) / 1e6, 'f', us < 1000000 ? 2 : 1);
}

// Body bytes per second in kB/s (1 kB = 1000 bytes).
QString Rate(qint64 bytes, qint64 us)
{
    return QString::number(us > 0 ? double(bytes) * 1000.0 / double(us) : 0.0, 'f', 1)
           + QStringLiteral(" kB/s");
}

// The body's share of the line: every byte costs 10 bit times on an 8N1
// line, so body bytes per second x 10 / baud.
int LineShare(qint64 bytes, qint64 us, int baud)
{
    if (us <= 0 || baud <= 0)
        return 0;
    return int(double(bytes) * 10.0 * 1e6 / double(us) / double(baud) * 100.0 + 0.5);
}

// ", 9.2 kB/s, 80 % of 115200 baud"; nothing for a run too short to measure,
// and no share above 100 %: the line was not paced at that rate (a
// pseudo-terminal, a USB adapter that ignores the rate).
QString Figures(qint64 bytes, qint64 us, int baud)
{
    if (us < RATE_AFTER_US)
        return QString();
    const int share = LineShare(bytes, us, baud);
    return QStringLiteral(", ") + Rate(bytes, us)
           + (share <= 100 ? QStringLiteral(", %1 % of %2 baud").arg(share).arg(baud)
                           : QStringLiteral(", line not paced at %1 baud").arg(baud));
}

QString MinutesSeconds(qint64 us)
{
    const qint64 s = (us + 999999) / 1000000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// ", 9.2 kB/s, 0:05 left", each part once it means something.
QString RateAndTimeLeft(double bytesPerUs, bool rateKnown, bool leftKnown, qint64 leftUs)
{
    QString text;
    if (rateKnown)
        text += QStringLiteral(", %1 kB/s").arg(QString::number(bytesPerUs * 1000.0, 'f', 1));
    if (leftKnown)
        text += QStringLiteral(", %1 left").arg(MinutesSeconds(leftUs));
    return text;
}

class TUploadRun : public QObject
{
public:
    struct TOptions
    {
        int Baud = 19200;
        bool Quiet = false;
        bool Trace = false;
        bool Json = false;
        QString LogPath;
    };

    struct TDevice
    {
        std::unique_ptr<TUploadJob> Job;
        int Written = 0;
        qint64 ElapsedUs = 0;
        int Decile = 0;
        int Attempt = 0; // > 1 while a request is being repeated
        bool Done = false;
        TUploadResult Result;
        // The rate is measured from here: the start, or the first progress
        // after a repeated request was answered. The seconds spent waiting
        // for replies that did not come say nothing of the line's speed, and
        // counted in they would make the time left absurd.
        int BaseWritten = 0;
        qint64 BaseUs = 0;
        bool Rebase = false;

        qint64 MeasuredUs() const { return ElapsedUs - BaseUs; }
        qint64 MeasuredBytes() const { return Written - BaseWritten; }
        bool Settled() const { return Attempt <= 1 && !Rebase; }
        bool RateKnown() const { return Settled() && MeasuredUs() >= RATE_AFTER_US && MeasuredBytes() > 0; }
        bool LeftKnown() const { return Settled() && MeasuredUs() >= TIME_LEFT_AFTER_US && MeasuredBytes() > 0; }
        double Rate() const { return MeasuredUs() > 0 ? double(MeasuredBytes()) / double(MeasuredUs()) : 0.0; }
        qint64 LeftUs(int body) const
        {
            return MeasuredBytes() > 0 ? qint64(body - Written) * MeasuredUs() / MeasuredBytes() : 0;
        }
    };

    TUploadRun(const QStringList &ports, const QByteArray &image, const TOptions &options)
        : FOptions(options), FBody(int(image.size()) - IMAGE_HEADER_SIZE),
          FProgress(!options.Quiet && !options.Json),
          FInPlace(FProgress && !options.Trace && ::isatty(STDOUT_FILENO))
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

    // A single port's upload, when the run has one: it runs on the calling
    // thread. A thread created right before an upload leaves the line's
    // kernel work on another CPU for the whole upload, which costs a
    // crossing between CPUs on every block.
    TUploadJob *SingleJob() const { return FDevices.size() == 1 ? FDevices.front().Job.get() : nullptr; }

    int Run()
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
            Out(QStringLiteral("записано %1 из %2\n").arg(written).arg(FDevices.size()));
        return status;
    }

    void CancelAll()
    {
        for (TDevice &device : FDevices)
            device.Job->Cancel();
    }

private:
    void OnProgress(std::size_t index, int written, qint64 us)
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

    void OnRetry(std::size_t index, int attempt)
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

    void OnFinished(std::size_t index, const TUploadResult &result)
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

    QString Name(std::size_t index) const { return FDevices[index].Job->Settings().Port; }

    // "PORT:  40 % 26240/65536 bytes, 9.1 kB/s, 0:05 left"
    QString ProgressText(const QString &name, const TDevice &device) const
    {
        return QStringLiteral("%1: %2 % %3/%4 bytes")
                   .arg(name)
                   .arg(int(qint64(device.Written) * 100 / FBody), 3)
                   .arg(device.Written)
                   .arg(FBody)
               + RateAndTimeLeft(device.Rate(), device.RateKnown(), device.LeftKnown(), device.LeftUs(FBody));
    }

    // One line for all devices: their bytes summed, the rates of those still
    // running summed, the time the slowest of them still needs, and each
    // device that is repeating a request for want of a reply.
    void DrawLine()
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
        const QString name = FDevices.size() == 1 ? Name(0) : QStringLiteral("%1 ports").arg(FDevices.size());
        QString line = QStringLiteral("%1: %2 % %3/%4 bytes")
                           .arg(name)
                           .arg(int(written * 100 / total), 3)
                           .arg(written)
                           .arg(total)
                       + RateAndTimeLeft(rate, rateKnown, leftKnown, leftUs);
        if (!retries.isEmpty())
            line += QStringLiteral(", ") + retries.join(QStringLiteral(", "));
        Out(QLatin1Char('\r') + line.leftJustified(FLineWidth));
        FLineWidth = std::max(FLineWidth, int(line.size()));
        FLineShown = true;
    }

    void ClearLine()
    {
        if (!FLineShown)
            return;
        Out(QLatin1Char('\r') + QString(FLineWidth, QLatin1Char(' ')) + QLatin1Char('\r'));
        FLineShown = false;
    }

    void Report(std::size_t index)
    {
        const TUploadResult &result = FDevices[index].Result;
        const QString port = Name(index);
        if (result.Status == EXIT_SUCCESS_ALL) {
            if (!FOptions.Json)
                Out(port + QStringLiteral(": ") + ErrorText(ERR_SUCCESS) + QLatin1Char('\n'));
        } else {
            ErrorLine(port, result.Message);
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
                                   ? QStringLiteral("%1 bytes, %2 blocks").arg(FBody).arg(blocks)
                                   : QStringLiteral("%1 of %2 bytes, %3 of %4 blocks")
                                         .arg(result.BodyWritten)
                                         .arg(FBody)
                                         .arg(result.BodyWritten / IMAGE_BLOCK_SIZE)
                                         .arg(blocks);
        Out(port + QStringLiteral(": %1 in %2 s").arg(amount, Seconds(result.ElapsedUs))
            + Figures(result.BodyWritten, result.ElapsedUs, FOptions.Baud) + QLatin1Char('\n'));
    }

    const TOptions FOptions;
    const int FBody;
    const bool FProgress;
    const bool FInPlace;
    std::vector<TDevice> FDevices;
    QEventLoop FLoop;
    QElapsedTimer FRedraw;
    int FLineWidth = 0;
    bool FLineShown = false;
};

// The ports of --port, else ZARNFLASH_PORT; "auto" is replaced by the one
// USB port there is. Every name in its full form, each device once: the
// same port under another name (a link, a relative path, /dev/pts/N behind
// a simulator's link) is a usage error as the same name twice is.
QStringList PortsToWrite(const QStringList &given, QString &autoError)
{
    QStringList names = given;
    const bool fromEnvironment = names.isEmpty() && !qEnvironmentVariableIsEmpty("ZARNFLASH_PORT");
    if (fromEnvironment)
        names << qEnvironmentVariable("ZARNFLASH_PORT");
    if (names.isEmpty())
        throw TUsageError(QStringLiteral("не указан порт (--port PORT)"));
    QStringList ports;
    QStringList identities;
    for (const QString &given : names) {
        const QString name = given.trimmed();
        if (name.isEmpty())
            throw TUsageError(fromEnvironment ? QStringLiteral("пустое имя порта в ZARNFLASH_PORT")
                                              : QStringLiteral("пустое имя порта"));
        QString port = PortLocation(name);
        if (name == QLatin1String("auto")) {
            const TPortChoice choice = ChooseAutoPort(SystemPorts());
            if (!choice.Error.isEmpty()) {
                autoError = choice.Error;
                return {};
            }
            port = choice.Port;
        }
        if (ports.contains(port))
            throw TUsageError(QStringLiteral("порт %1 указан дважды").arg(port));
        const QString identity = DeviceIdentity(port);
        int earlier = -1;
        for (int i = 0; i < identities.size() && earlier < 0; ++i)
            if (SameDevice(identity, identities[i]))
                earlier = i;
        if (earlier >= 0)
            throw TUsageError(QStringLiteral("порт %1: этот порт уже указан как %2").arg(port, ports[earlier]));
        ports << port;
        identities << identity;
    }
    return ports;
}

// A run that ends before any port is tried still gives --json its result:
// one object per port (port null when the command line could not be read
// that far), with the fields of a port's result, nothing written.
void PrintFailures(const QStringList &ports, int status, const QString &stage, const QString &message,
                   int totalBytes = -1)
{
    TUploadResult result;
    result.Status = status;
    result.ErrorCode = ERR_UNKNOWN;
    for (const QString &port : ports) {
        const QJsonObject json = PortJson(port.isEmpty() ? QJsonValue() : QJsonValue(port), result,
                                          totalBytes < 0 ? QJsonValue() : QJsonValue(totalBytes), message, stage,
                                          message);
        Out(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
    }
}

// "--json" among the options, before "--" ends them.
bool AsksForJson(const QStringList &args)
{
    for (const QString &arg : args) {
        if (arg == QLatin1String("--"))
            return false;
        if (arg == QLatin1String("--json"))
            return true;
    }
    return false;
}

int Upload(const QStringList &args);

} // namespace

int RunUpload(const QStringList &args)
{
    try {
        return Upload(args);
    } catch (const TUsageError &e) {
        if (AsksForJson(args))
            PrintFailures({QString()}, EXIT_USAGE, QStringLiteral("usage"), e.Message());
        throw;
    }
}

namespace {

// What the command line asks of a run.
struct TRequest
{
    TUploadRun::TOptions Run;
    QStringList Ports;
    QString AutoError; // --port auto found no single USB port: why
    QString Path;      // the image file
};

// Reads the command line; throws TUsageError.
TRequest ReadRequest(const QStringList &args)
{
    const ::TOptions options(args, {QStringLiteral("port"), QStringLiteral("baud"), QStringLiteral("log")},
                             {QStringLiteral("quiet"), QStringLiteral("trace"), QStringLiteral("json"),
                              QStringLiteral("no-log")},
                             {{QStringLiteral("-p"), QStringLiteral("port")},
                              {QStringLiteral("-b"), QStringLiteral("baud")},
                              {QStringLiteral("-q"), QStringLiteral("quiet")}});
    TRequest request;
    TUploadRun::TOptions &run = request.Run;
    if (options.Has(QStringLiteral("baud")))
        run.Baud = ParseBaudRate(options.Value(QStringLiteral("baud")));
    else if (!qEnvironmentVariableIsEmpty("ZARNFLASH_BAUD"))
        run.Baud = ParseBaudRate(qEnvironmentVariable("ZARNFLASH_BAUD"), QStringLiteral("ZARNFLASH_BAUD"));
    run.LogPath = DeviceLogPath(options);
    if (options.Positional().size() != 1)
        throw TUsageError(options.Positional().isEmpty()
                              ? QStringLiteral("не указан файл прошивки")
                              : QStringLiteral("нужен один файл прошивки, а указано %1").arg(options.Positional().size()));
    request.Ports = PortsToWrite(options.Values(QStringLiteral("port")), request.AutoError);
    run.Quiet = options.Has(QStringLiteral("quiet"));
    run.Trace = options.Has(QStringLiteral("trace"));
    run.Json = options.Has(QStringLiteral("json"));
    request.Path = options.Positional().first();
    return request;
}

// The checks before any port is opened: the image, the automatic choice of
// the port, the log, the file descriptors. Each failure is told on standard
// error and, with --json, for every port; returns its exit status, or -1
// when everything is ready and image holds the file.
int CheckBeforeUpload(const TRequest &request, QByteArray &image)
{
    const TUploadRun::TOptions &run = request.Run;
    const QString &path = request.Path;
    // The ports a failure before the upload is told for in --json.
    const QStringList named = request.AutoError.isEmpty() ? request.Ports : QStringList{QStringLiteral("auto")};
    try {
        image = LoadImageFile(path);
    } catch (const TZarnError &e) {
        const QString error = FileErrorAfterName(path, e.Message());
        ErrorLine(path, error);
        if (run.Json)
            PrintFailures(named, EXIT_USAGE, QStringLiteral("image"), path + QStringLiteral(": ") + error);
        return EXIT_USAGE;
    }
    const int body = int(image.size()) - IMAGE_HEADER_SIZE;
    if (!request.AutoError.isEmpty()) {
        const QString message = QStringLiteral("Не удалось выбрать порт: ") + request.AutoError;
        ErrorLine(QStringLiteral("auto"), message);
        if (run.Json)
            PrintFailures(named, EXIT_PORT, QStringLiteral("open"), message, body);
        return EXIT_PORT;
    }
    // The log is tried before any port: one that cannot be written is said
    // to be so, not reported as a failure of the loader's first stage.
    if (!run.LogPath.isEmpty() && run.LogPath != QLatin1String("-")) {
        TDeviceLog log;
        log.SetFileName(run.LogPath);
        try {
            log.CheckOpen(path); // never the image itself
        } catch (const TLogError &e) {
            ErrorLine(run.LogPath, e.MessageWithoutPath());
            if (run.Json)
                PrintFailures(named, EXIT_USAGE, QStringLiteral("log"),
                              run.LogPath + QStringLiteral(": ") + e.MessageWithoutPath(), body);
            return EXIT_USAGE;
        }
    }
    // All ports must fit among the descriptors the process may open, or a
    // thread started for the last of them could end the program with the
    // first ones half-written. Refused before any of them opens.
    const int needed = int(request.Ports.size()) * DESCRIPTORS_PER_PORT + DESCRIPTORS_PER_RUN;
    const int free = FreeDescriptors(needed);
    if (free < needed) {
        const long limit = DescriptorLimit();
        const QString message =
            QStringLiteral("Не удалось открыть порты: не хватит дескрипторов файлов (портов: %1, нужно "
                           "дескрипторов: %2, свободно: %3, предел открытых файлов: %4); поднимите предел "
                           "(ulimit -n) или укажите меньше портов")
                .arg(request.Ports.size())
                .arg(needed)
                .arg(free)
                .arg(limit < 0 ? QStringLiteral("нет") : QString::number(limit));
        Err(QStringLiteral("zarnflash: ") + message + QLatin1Char('\n'));
        if (run.Json)
            PrintFailures(request.Ports, EXIT_PORT, QStringLiteral("open"), message, body);
        return EXIT_PORT;
    }
    return -1;
}

// Runs the upload with Ctrl-C, SIGTERM and SIGHUP turned into a cancel, and
// gives the signals back when it ends.
int RunWithStopSignals(const QStringList &ports, const QByteArray &image, const TUploadRun::TOptions &run)
{
    TUploadRun upload(ports, image, run);
    DirectJob.Set(upload.SingleJob());
    int status;
    {
        const TStopSignalScope signals(OnStopSignal, &upload, [&upload](int) { upload.CancelAll(); });
        status = upload.Run();
    }
    DirectJob.Clear();
    return status;
}

int Upload(const QStringList &args)
{
    const TRequest request = ReadRequest(args);
    QByteArray image;
    const int refused = CheckBeforeUpload(request, image);
    if (refused >= 0)
        return refused;
    if (!request.Run.Quiet && !request.Run.Json)
        Out(request.Path + QStringLiteral(": ") + ImageSummary(image) + QLatin1Char('\n')
            + QStringLiteral("Writing to %1 at %2 baud\n")
                  .arg(request.Ports.join(QStringLiteral(", ")))
                  .arg(request.Run.Baud));
    return RunWithStopSignals(request.Ports, image, request.Run);
}

} // namespace
