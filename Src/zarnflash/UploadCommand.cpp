// zarnflash upload --port PORT [--port PORT ...] [--baud RATE] [--quiet]
// [--trace] FILE: writes one image into one or several devices at once.

#include "zarnflash/Cli.h"
#include "zarnflash/Commands.h"
#include "zarnflash/UploadJob.h"

#include "Common/Upload.h"
#include "Common/ZarnProtocol.h"
#include "Common/errors.h"
#include "Common/image.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>

#include <memory>
#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The rates of the window's list.
const QStringList BaudRates = {
    QStringLiteral("1200"),  QStringLiteral("2400"),  QStringLiteral("4800"),  QStringLiteral("9600"),
    QStringLiteral("14400"), QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("56000"),
    QStringLiteral("57600"), QStringLiteral("115200"),
};

// Ctrl-C and SIGTERM: the handler only writes a byte into a pipe that the
// main thread watches; the cancelling happens there.
int SignalPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(SignalPipe[1], &byte, 1);
    errno = saved;
}

void SetStopHandler(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Durations are in microseconds: a short upload on a fast line takes a few
// milliseconds, and its rate must still come out right.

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

QString MinutesSeconds(qint64 us)
{
    const qint64 s = (us + 999999) / 1000000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString TimeLeft(qint64 bytesLeft, qint64 bytes, qint64 us)
{
    if (bytes <= 0 || us <= 0)
        return QStringLiteral("-:--");
    return MinutesSeconds(bytesLeft * us / bytes);
}

class TUploadRun : public QObject
{
public:
    struct TDevice
    {
        std::unique_ptr<TUploadJob> Job;
        int Written = 0;
        qint64 ElapsedUs = 0;
        int Decile = 0;
        bool Done = false;
        TUploadResult Result;
    };

    TUploadRun(const QStringList &ports, int baud, const QByteArray &image, bool quiet, bool trace)
        : FBaud(baud), FBody(int(image.size()) - IMAGE_HEADER_SIZE), FQuiet(quiet),
          FInPlace(!quiet && !trace && ::isatty(STDOUT_FILENO))
    {
        for (const QString &port : ports) {
            TUploadJob::TSettings settings;
            settings.Port = port;
            settings.BaudRate = baud;
            // One device keeps the log exactly as the window writes it.
            if (ports.size() > 1)
                settings.LogPrefix = port.toUtf8() + ": ";
            settings.Trace = trace;
            TDevice device;
            device.Job = std::make_unique<TUploadJob>(settings, image);
            FDevices.push_back(std::move(device));
        }
        for (std::size_t i = 0; i < FDevices.size(); ++i) {
            TUploadJob *job = FDevices[i].Job.get();
            connect(job, &TUploadJob::Progress, this,
                    [this, i](int written, qint64 us) { OnProgress(i, written, us); });
            connect(job, &TUploadJob::Finished, this,
                    [this, i](const TUploadResult &result) { OnFinished(i, result); });
        }
    }

    int Run()
    {
        for (TDevice &device : FDevices)
            device.Job->Start();
        FLoop.exec();
        if (FLineShown)
            Out(QStringLiteral("\n"));
        int status = EXIT_SUCCESS_ALL;
        for (const TDevice &device : FDevices)
            status = std::max(status, device.Result.Status);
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
        if (FQuiet)
            return;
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
            Out(ProgressText(Name(index), written, us) + QLatin1Char('\n'));
        }
    }

    void OnFinished(std::size_t index, const TUploadResult &result)
    {
        TDevice &device = FDevices[index];
        device.Done = true;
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
    QString ProgressText(const QString &name, qint64 written, qint64 us) const
    {
        return QStringLiteral("%1: %2 % %3/%4 bytes, %5, %6 left")
            .arg(name)
            .arg(int(written * 100 / FBody), 3)
            .arg(written)
            .arg(FBody)
            .arg(Rate(written, us), TimeLeft(FBody - written, written, us));
    }

    // One line for all devices: their bytes summed, the rates of those still
    // running summed, and the time the slowest of them still needs.
    void DrawLine()
    {
        qint64 written = 0;
        double rate = 0; // bytes per microsecond
        qint64 leftUs = 0;
        bool known = true;
        for (const TDevice &device : FDevices) {
            written += device.Written;
            if (device.Done)
                continue;
            if (device.ElapsedUs > 0)
                rate += double(device.Written) / double(device.ElapsedUs);
            if (device.Written > 0)
                leftUs = std::max(leftUs, qint64(FBody - device.Written) * device.ElapsedUs / device.Written);
            else
                known = false;
        }
        const qint64 total = qint64(FBody) * qint64(FDevices.size());
        const QString name = FDevices.size() == 1 ? Name(0) : QStringLiteral("%1 ports").arg(FDevices.size());
        const QString line = QStringLiteral("%1: %2 % %3/%4 bytes, %5 kB/s, %6 left")
                                 .arg(name)
                                 .arg(int(written * 100 / total), 3)
                                 .arg(written)
                                 .arg(total)
                                 .arg(QString::number(rate * 1000.0, 'f', 1),
                                      known ? MinutesSeconds(leftUs) : QStringLiteral("-:--"));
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
        const QString prefix = Name(index) + QStringLiteral(": ");
        if (result.Status == EXIT_SUCCESS_ALL)
            Out(prefix + ErrorText(ERR_SUCCESS) + QLatin1Char('\n'));
        else
            Err(prefix + PlainLines(result.Message).replace(QLatin1Char('\n'), QLatin1Char('\n') + prefix)
                + QLatin1Char('\n'));
        if (!result.Warning.isEmpty())
            Err(prefix + PlainLines(result.Warning) + QLatin1Char('\n'));
        if (FQuiet || !result.Opened)
            return;
        const int blocks = FBody / IMAGE_BLOCK_SIZE;
        const QString amount = result.BodyWritten == FBody && result.Status == EXIT_SUCCESS_ALL
                                   ? QStringLiteral("%1 bytes, %2 blocks").arg(FBody).arg(blocks)
                                   : QStringLiteral("%1 of %2 bytes, %3 of %4 blocks")
                                         .arg(result.BodyWritten)
                                         .arg(FBody)
                                         .arg(result.BodyWritten / IMAGE_BLOCK_SIZE)
                                         .arg(blocks);
        Out(prefix + QStringLiteral("%1 in %2 s, %3, %4 % of %5 baud")
                         .arg(amount, Seconds(result.ElapsedUs), Rate(result.BodyWritten, result.ElapsedUs))
                         .arg(LineShare(result.BodyWritten, result.ElapsedUs, FBaud))
                         .arg(FBaud)
            + QLatin1Char('\n'));
    }

    const int FBaud;
    const int FBody;
    const bool FQuiet;
    const bool FInPlace;
    std::vector<TDevice> FDevices;
    QEventLoop FLoop;
    QElapsedTimer FRedraw;
    int FLineWidth = 0;
    bool FLineShown = false;
};

} // namespace

int RunUpload(const QStringList &args)
{
    const TOptions options(args, {QStringLiteral("port"), QStringLiteral("baud")},
                           {QStringLiteral("quiet"), QStringLiteral("trace")},
                           {{QStringLiteral("-p"), QStringLiteral("port")},
                            {QStringLiteral("-b"), QStringLiteral("baud")},
                            {QStringLiteral("-q"), QStringLiteral("quiet")}});
    const QStringList ports = options.Values(QStringLiteral("port"));
    if (ports.isEmpty())
        throw TUsageError(QStringLiteral("не указан порт (--port PORT)"));
    for (int i = 0; i < ports.size(); ++i) {
        if (ports[i].isEmpty())
            throw TUsageError(QStringLiteral("пустое имя порта"));
        if (ports.indexOf(ports[i]) != i)
            throw TUsageError(QStringLiteral("порт %1 указан дважды").arg(ports[i]));
    }
    const QString baudText = options.Value(QStringLiteral("baud"), QStringLiteral("19200"));
    if (!BaudRates.contains(baudText))
        throw TUsageError(QStringLiteral("неверная скорость %1: допустимы %2")
                              .arg(baudText, BaudRates.join(QStringLiteral(", "))));
    if (options.Positional().size() != 1)
        throw TUsageError(options.Positional().isEmpty()
                              ? QStringLiteral("не указан файл прошивки")
                              : QStringLiteral("нужен один файл прошивки, а указано %1").arg(options.Positional().size()));
    const bool quiet = options.Has(QStringLiteral("quiet"));
    const int baud = baudText.toInt();
    const QString path = options.Positional().first();

    QByteArray image;
    try {
        image = LoadImageFile(path);
    } catch (const TZarnError &e) {
        Err(path + QStringLiteral(": ") + e.Message() + QLatin1Char('\n'));
        return EXIT_USAGE;
    }
    if (!quiet)
        Out(path + QStringLiteral(": ") + ImageSummary(image) + QLatin1Char('\n')
            + QStringLiteral("Writing to %1 at %2 baud\n").arg(ports.join(QStringLiteral(", "))).arg(baud));

    if (::pipe(SignalPipe) != 0)
        SignalPipe[0] = SignalPipe[1] = -1;
    for (const int fd : SignalPipe) {
        if (fd < 0)
            continue;
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK); // a flood of signals never blocks the handler
    }

    int status;
    {
        TUploadRun run(ports, baud, image, quiet, options.Has(QStringLiteral("trace")));
        std::unique_ptr<QSocketNotifier> notifier;
        if (SignalPipe[0] >= 0) {
            notifier = std::make_unique<QSocketNotifier>(SignalPipe[0], QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, &run, [&run] {
                char bytes[16];
                while (::read(SignalPipe[0], bytes, sizeof bytes) > 0) {
                }
                // A second Ctrl-C ends the program at once.
                SetStopHandler(SIG_DFL);
                run.CancelAll();
            });
            SetStopHandler(OnStopSignal);
        }
        status = run.Run();
        SetStopHandler(SIG_DFL);
    }
    for (int &fd : SignalPipe)
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
    return status;
}
