// zarnflash upload --port PORT [--port PORT ...] [--baud RATE] [--quiet]
// [--trace] [--json] [--log FILE | --no-log] FILE: writes one image into one
// or several devices at once.

#include "zarnflash/Cli.h"
#include "ZarnflashTr.h"
#include "zarnflash/Commands.h"
#include "zarnflash/Descriptors.h"
#include "zarnflash/PortJson.h"
#include "zarnflash/Ports.h"
#include "zarnflash/SignalTarget.h"
#include "zarnflash/UploadJob.h"
#include "zarnflash/UploadRun.h"

#include "Common/wire/ResultText.h"
#include "Common/wire/ZarnProtocol.h"
#include "Common/base/Errors.h"
#include "Common/link/DeviceLog.h"
#include "Common/image/Image.h"
#include "Common/line/PortName.h"
#include "Common/base/Reasons.h"
#include "Common/base/StopSignals.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include <cerrno>
#include <csignal>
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
    TStopSignalCatcher::SetDefault(SIGINT);
    TStopSignalCatcher::SetDefault(SIGTERM);
    TStopSignalCatcher::Note(signal);
    DirectJob.Use([](TUploadJob &job) { job.CancelFromSignal(); });
    errno = saved;
}

// The ports of --port, else ZARNFLASH_PORT; "auto" is replaced by the one
// USB port there is. Every name in its full form, each device once: the
// same port under another name (a link, a relative path, /dev/pts/N behind
// a simulator's link) is a usage error as the same name twice is.
QStringList PortsToWrite(const QStringList &given, QString &autoError, QString &chosenBy)
{
    QStringList names = given;
    const bool fromEnvironment = names.isEmpty() && !qEnvironmentVariableIsEmpty("ZARNFLASH_PORT");
    if (fromEnvironment)
        names << qEnvironmentVariable("ZARNFLASH_PORT");
    if (names.isEmpty())
        throw TUsageError(TZarnflashTr::tr("не указан порт (--port PORT)"));
    QStringList ports;
    QStringList identities;
    for (const QString &given : names) {
        const QString name = given.trimmed();
        if (name.isEmpty())
            throw TUsageError(fromEnvironment ? TZarnflashTr::tr("пустое имя порта в ZARNFLASH_PORT")
                                              : TZarnflashTr::tr("пустое имя порта"));
        QString port = PortLocation(name);
        if (name == QLatin1String("auto")) {
            const TPortChoice choice = ChooseAutoPort(SystemPorts());
            if (!choice.Error.isEmpty()) {
                autoError = choice.Error;
                return {};
            }
            port = choice.Port;
        } else if (IsUsbPortName(name)) {
            // Identified now, once: the port then is the path it had.
            const TUsbMatch match = MatchUsbPort(name, SystemPorts());
            if (match.Error.isEmpty() && match.Ports.size() > 1)
                autoError = TZarnflashTr::tr("подходят несколько портов (%1): укажите один")
                                .arg(match.Ports.join(QStringLiteral(", ")));
            else
                autoError = match.Error;
            if (!autoError.isEmpty()) {
                chosenBy = name;
                return {};
            }
            port = match.Ports.first();
        }
        if (ports.contains(port))
            throw TUsageError(TZarnflashTr::tr("порт %1 указан дважды").arg(port));
        const QString identity = DeviceIdentity(port);
        int earlier = -1;
        for (int i = 0; i < identities.size() && earlier < 0; ++i)
            if (SameDevice(identity, identities[i]))
                earlier = i;
        if (earlier >= 0)
            throw TUsageError(TZarnflashTr::tr("порт %1: этот порт уже указан как %2").arg(port, ports[earlier]));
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
int RunUpload(const QStringList &args);

const TOptionSpec Options[] = {
#ifdef Q_OS_WIN
    {"port", 'p', "PORT", TOptionSpec::Repeated,
     QT_TRANSLATE_NOOP("zarnflash", "порт: COM3;\n"
     "auto — единственный порт USB в системе;\n"
     "usb:SERIAL, usb:VVVV:PPPP[:SERIAL] — адаптер USB\n"
     "(по умолчанию %ZARNFLASH_PORT%)")},
    {"baud", 'b', "RATE", TOptionSpec::Plain,
     QT_TRANSLATE_NOOP("zarnflash", "скорость в бодах, любая, которую принимает порт\n"
     "(по умолчанию %ZARNFLASH_BAUD% или 19200)")},
#else
    {"port", 'p', "PORT", TOptionSpec::Repeated,
     QT_TRANSLATE_NOOP("zarnflash", "порт: /dev/ttyUSB0 или ttyUSB0, псевдотерминал;\n"
     "auto — единственный порт USB в системе;\n"
     "usb:SERIAL, usb:VVVV:PPPP[:SERIAL] — адаптер USB\n"
     "(по умолчанию $ZARNFLASH_PORT)")},
    {"baud", 'b', "RATE", TOptionSpec::Plain,
     QT_TRANSLATE_NOOP("zarnflash", "скорость в бодах, любая, которую принимает порт\n"
     "(по умолчанию $ZARNFLASH_BAUD или 19200)")},
#endif
    {"quiet", 'q', nullptr, TOptionSpec::Plain, QT_TRANSLATE_NOOP("zarnflash", "печатать только результат")},
    {"trace", 0, nullptr, TOptionSpec::Plain, QT_TRANSLATE_NOOP("zarnflash", "печатать каждый отправленный и принятый кадр на stderr")},
    {"json", 0, nullptr, TOptionSpec::Plain, QT_TRANSLATE_NOOP("zarnflash", "по окончании — один объект JSON на порт в stdout")},
    LOG_OPTION,
    NO_LOG_OPTION,
};

} // namespace

const TCommandSpec UploadCommand = {
    "upload", "FILE",
    QT_TRANSLATE_NOOP("zarnflash", "Записывает образ FILE в устройство через его загрузчик: вход в режим\n"
    "загрузки, дескриптор, блоки по 64 байта, проверка. Несколько --port\n"
    "прошивают несколько устройств одновременно."),
    Options, int(std::size(Options)), QT_TRANSLATE_NOOP("zarnflash", "Ctrl-C прерывает запись."), RunUpload};

namespace {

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

// What the command line asks of a run.
struct TRequest
{
    TUploadSettings Run;
    QStringList Ports;
    QString AutoError; // --port auto found no single USB port: why
    QString ChosenBy = QStringLiteral("auto"); // or the usb: name that did not
    QString Path;      // the image file
};

// Reads the command line; throws TUsageError.
TRequest ReadRequest(const QStringList &args)
{
    const TOptions options(args, UploadCommand);
    TRequest request;
    TUploadSettings &run = request.Run;
    if (options.Has(QStringLiteral("baud")))
        run.Baud = ParseBaudRate(options.Value(QStringLiteral("baud")));
    else if (!qEnvironmentVariableIsEmpty("ZARNFLASH_BAUD"))
        run.Baud = ParseBaudRate(qEnvironmentVariable("ZARNFLASH_BAUD"), QStringLiteral("ZARNFLASH_BAUD"));
    run.LogPath = DeviceLogPath(options);
    if (options.Positional().size() != 1)
        throw TUsageError(options.Positional().isEmpty()
                              ? TZarnflashTr::tr("не указан файл прошивки")
                              : TZarnflashTr::tr("нужен один файл прошивки, а указано %1").arg(options.Positional().size()));
    request.Ports = PortsToWrite(options.Values(QStringLiteral("port")), request.AutoError, request.ChosenBy);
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
    const TUploadSettings &run = request.Run;
    const QString &path = request.Path;
    // The ports a failure before the upload is told for in --json.
    const QStringList named = request.AutoError.isEmpty() ? request.Ports : QStringList{request.ChosenBy};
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
        const QString message = TZarnflashTr::tr("Не удалось выбрать порт: ") + request.AutoError;
        ErrorLine(request.ChosenBy, message);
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
            TZarnflashTr::tr("Не удалось открыть порты: не хватит дескрипторов файлов (портов: %1, нужно "
                           "дескрипторов: %2, свободно: %3, предел открытых файлов: %4); поднимите предел "
                           "(ulimit -n) или укажите меньше портов")
                .arg(request.Ports.size())
                .arg(needed)
                .arg(free)
                .arg(limit < 0 ? TZarnflashTr::tr("нет") : QString::number(limit));
        Err(QStringLiteral("zarnflash: ") + message + QLatin1Char('\n'));
        if (run.Json)
            PrintFailures(request.Ports, EXIT_PORT, QStringLiteral("open"), message, body);
        return EXIT_PORT;
    }
    return -1;
}

// Runs the upload with Ctrl-C, SIGTERM and SIGHUP turned into a cancel, and
// gives the signals back when it ends.
int RunWithStopSignals(const QStringList &ports, const QByteArray &image, const TUploadSettings &run)
{
    TUploadRun upload(ports, image, run);
    DirectJob.Set(upload.SingleJob());
    int status;
    {
        TStopSignalCatcher signals(TStopSignalMode::Interrupt, OnStopSignal);
        QObject::connect(&signals, &TStopSignalCatcher::StopRequested, &upload, [&upload] { upload.CancelAll(); });
        signals.Watch();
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
            + TZarnflashTr::tr("Запись в %1 на скорости %2 бод\n")
                  .arg(request.Ports.join(QStringLiteral(", ")))
                  .arg(request.Run.Baud));
    return RunWithStopSignals(request.Ports, image, request.Run);
}

} // namespace
