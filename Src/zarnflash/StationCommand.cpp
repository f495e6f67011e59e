// zarnflash station [--port PATTERN]... [--baud RATE] [--record FILE]
// [--station NAME] [--count N] [--jig] [--log FILE | --no-log] FILE: a production station. Every
// port that appears is written once with the image; it is written again
// when it has gone and come back (the next device in the socket); with
// --jig, when a board that stopped answering is followed by one that
// answers its loader request on the same port.

#include "zarnflash/Cli.h"
#include "ZarnflashTr.h"
#include "zarnflash/Commands.h"
#include "zarnflash/Console.h"
#include "zarnflash/Descriptors.h"
#include "zarnflash/ImageGuard.h"
#include "zarnflash/PortWatch.h"
#include "zarnflash/Ports.h"
#include "zarnflash/RecordStores.h"
#include "zarnflash/SlotsFile.h"
#include "zarnflash/Station.h"

#include "Common/base/Errors.h"
#include "Common/base/SafePath.h"
#include "Common/base/StopSignals.h"
#include "Common/image/Image.h"
#include "Common/line/LineFactory.h"
#include "Common/line/PortName.h"
#include "Common/link/DeviceLog.h"

#include <QSysInfo>

#include <iterator>
#include <memory>

namespace {

#ifdef Q_OS_WIN
const QString DefaultPattern = QStringLiteral("COM*");
#else
const QString DefaultPattern = QStringLiteral("/dev/serial/by-path/*");
#endif

int ParseCount(const QString &text)
{
    bool ok = false;
    const int count = text.trimmed().toInt(&ok);
    if (!ok || count < 1)
        throw TUsageError(TZarnflashTr::tr("неверное число устройств %1 (--count N): нужно целое число больше нуля")
                              .arg(text));
    return count;
}

// A name as the station watches it: a path in its full form; a glob, a
// usb: name and a network port as written.
QString Watched(const QString &name)
{
    return IsNetworkPortName(name) || IsUsbPortName(name) || TPortWatch::IsGlob(name) ? name : PortLocation(name);
}

// The watched patterns and the network ports of --port, each server once.
void ReadPorts(const QStringList &given, TStationSettings &station)
{
    QStringList servers; // the identities of the network slots
    for (const QString &value : given) {
        const QString name = value.trimmed();
        if (name.isEmpty())
            throw TUsageError(TZarnflashTr::tr("пустое имя порта"));
        if (IsNetworkPortName(name)) {
            if (station.Fixed.contains(name))
                continue;
            // One server under two names would get two uploads at once
            // into one device.
            const QString identity = DeviceIdentity(name);
            for (int i = 0; i < servers.size(); ++i)
                if (SameDevice(identity, servers[i]))
                    throw TUsageError(
                        TZarnflashTr::tr("порт %1: этот порт уже указан как %2").arg(name, station.Fixed[i]));
            station.Fixed << name;
            servers << identity;
        } else {
            if (IsUsbPortName(name)) {
                // Understood now, not at the first scan.
                const TUsbMatch match = MatchUsbPort(name, {});
                if (match.Malformed)
                    throw TUsageError(match.Error);
            }
            station.Patterns << Watched(name);
        }
    }
    if (station.Patterns.isEmpty() && station.Fixed.isEmpty())
        station.Patterns << DefaultPattern;
    station.Patterns.removeDuplicates();
}

// Reads the command line; throws TUsageError.
TStationSettings ReadSettings(const TOptions &options)
{
    if (options.Positional().size() != 1)
        throw TUsageError(options.Positional().isEmpty()
                              ? TZarnflashTr::tr("не указан файл прошивки")
                              : TZarnflashTr::tr("нужен один файл прошивки, а указано %1").arg(options.Positional().size()));
    TStationSettings station;
    QStringList ports = options.Values(QStringLiteral("port"));
    if (options.Has(QStringLiteral("slots"))) {
        if (!ports.isEmpty())
            throw TUsageError(TZarnflashTr::tr("--slots и --port вместе не указываются: порты слотов — в файле"));
        station.Labels = ReadSlotsFile(options.Value(QStringLiteral("slots")));
        for (TSlotLabel &label : station.Labels) {
            label.Pattern = Watched(label.Port);
            ports << label.Port;
        }
    } else if (ports.isEmpty() && !qEnvironmentVariableIsEmpty("ZARNFLASH_PORT")) {
        ports << qEnvironmentVariable("ZARNFLASH_PORT");
    }
    ReadPorts(ports, station);
    if (options.Has(QStringLiteral("baud")))
        station.Baud = ParseBaudRate(options.Value(QStringLiteral("baud")));
    else if (!qEnvironmentVariableIsEmpty("ZARNFLASH_BAUD"))
        station.Baud = ParseBaudRate(qEnvironmentVariable("ZARNFLASH_BAUD"), QStringLiteral("ZARNFLASH_BAUD"));
    station.Bell = options.Has(QStringLiteral("bell"));
    if (options.Has(QStringLiteral("count")))
        station.Count = ParseCount(options.Value(QStringLiteral("count")));
    station.Jig = options.Has(QStringLiteral("jig"));
    station.LogPath = DeviceLogPath(options);
    if (options.Has(QStringLiteral("record")) && options.Value(QStringLiteral("record")).isEmpty())
        throw TUsageError(TZarnflashTr::tr("пустое имя файла результатов (--record FILE)"));
    return station;
}

// The record of --record opened, or why not. Lines appended to the image,
// or woven into the device log, would spoil both.
QString OpenRecord(std::unique_ptr<TRecordStore> &record, const QString &recordPath, const QString &imagePath,
                   const QString &logPath, const QString &stationName)
{
    if (RecordKind(recordPath) == TRecordKind::File) {
        if (IsSamePath(recordPath, imagePath))
            return TZarnflashTr::tr("это загружаемый файл прошивки %1").arg(imagePath);
        if (!logPath.isEmpty() && logPath != QLatin1String("-") && IsSamePath(recordPath, logPath))
            return TZarnflashTr::tr("это журнал устройства %1").arg(logPath);
    }
    return OpenRecordStore(recordPath, stationName, record);
}

// The files before any device: the image read, the log and the record
// opened. Each failure is told; returns its exit status, or -1 when all is
// ready.
int CheckFiles(const TOptions &options, const TStationSettings &station, QByteArray &image,
               std::unique_ptr<TRecordStore> &record)
{
    const QString path = options.Positional().first();
    try {
        image = LoadImageFile(path);
    } catch (const TZarnError &e) {
        ErrorLine(path, FileErrorAfterName(path, e.Message()));
        return EXIT_USAGE;
    }
    if (!station.LogPath.isEmpty() && station.LogPath != QLatin1String("-")) {
        TDeviceLog log;
        log.SetFileName(station.LogPath);
        try {
            log.CheckOpen(path);
        } catch (const TLogError &e) {
            ErrorLine(station.LogPath, e.MessageWithoutPath());
            return EXIT_USAGE;
        }
    }
    if (options.Has(QStringLiteral("record"))) {
        const QString recordPath = options.Value(QStringLiteral("record"));
        const QString stationName = options.Value(QStringLiteral("station"), QSysInfo::machineHostName());
        const QString reason = OpenRecord(record, recordPath, path, station.LogPath, stationName);
        if (!reason.isEmpty()) {
            record.reset();
            Err(MaskedRecordName(recordPath) + QStringLiteral(": ") + reason + QLatin1Char('\n'));
            return EXIT_USAGE;
        }
    }
    return -1;
}

// How many uploads fit among the free file descriptors; 0, told, when not
// even one does. Measured with the session's own files open: what is free
// now is what the uploads share.
int ParallelUploads()
{
    const int free = FreeDescriptors(STATION_MEASURED_DESCRIPTORS);
    const int parallel = (free - STATION_SPARE_DESCRIPTORS) / DESCRIPTORS_PER_PORT;
    if (parallel >= 1)
        return parallel;
    const long limit = DescriptorLimit();
    Err(TZarnflashTr::tr("zarnflash: не хватит дескрипторов файлов даже на одно устройство (нужно: %1, "
                       "свободно: %2, предел открытых файлов: %3); поднимите предел (ulimit -n)\n")
            .arg(DESCRIPTORS_PER_PORT + STATION_SPARE_DESCRIPTORS)
            .arg(free)
            .arg(limit < 0 ? TZarnflashTr::tr("нет") : QString::number(limit)));
    return 0;
}

int RunStation(const QStringList &args);

const TOptionSpec Options[] = {
#ifdef Q_OS_WIN
    {"port", 'p', "PATTERN", TOptionSpec::Repeated,
     QT_TRANSLATE_NOOP("zarnflash", "порт или шаблон имён COM (COM*, COM1?),\n"
     "usb:SERIAL, usb:VVVV:PPPP[:SERIAL],\n"
     "можно несколько; rfc2217:// и socket://\n"
     "прошиваются один раз\n"
     "(по умолчанию %ZARNFLASH_PORT% или COM*)")},
#else
    {"port", 'p', "PATTERN", TOptionSpec::Repeated,
     QT_TRANSLATE_NOOP("zarnflash", "порт или шаблон в кавычках ('/dev/ttyUSB*',\n"
     "'DIR/slot*'), usb:SERIAL, usb:VVVV:PPPP[:SERIAL],\n"
     "можно несколько; rfc2217:// и socket://\n"
     "прошиваются один раз\n"
     "(по умолчанию $ZARNFLASH_PORT или '/dev/serial/by-path/*')")},
#endif
    {"slots", 0, "FILE", TOptionSpec::Plain, QT_TRANSLATE_NOOP("zarnflash", "слоты из FILE: строки «МЕТКА ПОРТ»")},
#ifdef Q_OS_WIN
    {"baud", 'b', "RATE", TOptionSpec::Plain, QT_TRANSLATE_NOOP("zarnflash", "скорость в бодах\n(по умолчанию %ZARNFLASH_BAUD% или 19200)")},
#else
    {"baud", 'b', "RATE", TOptionSpec::Plain, QT_TRANSLATE_NOOP("zarnflash", "скорость в бодах\n(по умолчанию $ZARNFLASH_BAUD или 19200)")},
#endif
    {"bell", 0, nullptr, TOptionSpec::Plain, QT_TRANSLATE_NOOP("zarnflash", "звонок терминала (BEL) при неудаче")},
    {"record", 0, "FILE", TOptionSpec::Plain, QT_TRANSLATE_NOOP("zarnflash", "дописывать в FILE по строке JSON на устройство\n"
                                             "(sqlite:FILE, postgresql://host/db — строкой\n"
                                             "в базу данных)")},
    {"station", 0, "NAME", TOptionSpec::Plain, QT_TRANSLATE_NOOP("zarnflash", "имя станции в строках базы (по умолчанию\n"
                                              "имя компьютера)")},
    {"count", 0, "N", TOptionSpec::Plain, QT_TRANSLATE_NOOP("zarnflash", "закончить после N устройств")},
    {"jig", 0, nullptr, TOptionSpec::Plain,
     QT_TRANSLATE_NOOP("zarnflash", "приспособление: порт остаётся, платы меняются;\n"
     "новая плата та, что отозвалась загрузчиком")},
    LOG_OPTION,
    NO_LOG_OPTION,
};

} // namespace

const TCommandSpec StationCommand = {
    "station", "FILE",
    QT_TRANSLATE_NOOP("zarnflash", "Станция: прошивает образом FILE каждое устройство, порт которого\n"
    "появляется, по одному разу; устройство, порт которого исчез и\n"
    "появился снова, — новое и прошивается снова. Порты, которые есть при\n"
    "запуске, прошиваются сразу. Первый Ctrl-C перестаёт принимать новые\n"
    "устройства и даёт дописать начатые, второй прерывает их."),
    Options, int(std::size(Options)), nullptr, RunStation};

namespace {

int RunStation(const QStringList &args)
{
    const TOptions options(args, StationCommand);
    TStationSettings station = ReadSettings(options);
    const QString path = options.Positional().first();
    QByteArray image;
    std::unique_ptr<TRecordStore> record;
    const int refused = CheckFiles(options, station, image, record);
    if (refused >= 0)
        return refused;
    station.Parallel = ParallelUploads();
    if (station.Parallel < 1)
        return EXIT_PORT;
    const TImageGuard guard(path, image);
    Out(path + QStringLiteral(": ") + ImageSummary(image) + QLatin1Char('\n')
        + TZarnflashTr::tr("Станция следит за %1 на скорости %2 бод\n")
              .arg((station.Patterns + station.Fixed).join(QStringLiteral(", ")))
              .arg(station.Baud));

    TStation run(station, guard, record.get(), OutputIsTerminal());
    // The signals only reach the event loop; what a first and a second one
    // do is decided there.
    TStopSignalCatcher signals(TStopSignalMode::Interrupt);
    QObject::connect(&signals, &TStopSignalCatcher::StopRequested, &run, [&run] { run.Stop(); });
    signals.Watch();
    return run.Run();
}

} // namespace
