// zarnflash station [--port PATTERN]... [--baud RATE] [--record FILE]
// [--count N] [--log FILE | --no-log] FILE: a production station. Every
// port that appears is written once with the image; it is written again
// when it has gone and come back (the next device in the socket).

#include "zarnflash/Board.h"
#include "zarnflash/Cli.h"
#include "zarnflash/Commands.h"
#include "zarnflash/Descriptors.h"
#include "zarnflash/ImageGuard.h"
#include "zarnflash/PortJson.h"
#include "zarnflash/PortWatch.h"
#include "zarnflash/Ports.h"
#include "zarnflash/RecordFile.h"
#include "zarnflash/StopSignals.h"
#include "zarnflash/UploadJob.h"

#include "Common/link/DeviceLog.h"
#include "Common/line/LineFactory.h"
#include "Common/wire/ResultText.h"
#include "Common/wire/ZarnProtocol.h"
#include "Common/base/Errors.h"
#include "Common/base/Escape.h"
#include "Common/image/Image.h"
#include "Common/line/PortName.h"
#include "Common/base/SafePath.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <map>
#include <memory>

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace {

const QString DefaultPattern = QStringLiteral("/dev/serial/by-path/*");

// A port that has appeared but cannot be opened yet (udev still setting its
// rights, ModemManager probing it) is tried again this long after it
// appeared, every OPEN_RETRY_EVERY_MS, before it counts as failed.
constexpr qint64 OPEN_RETRY_MS = 5000;
constexpr int OPEN_RETRY_EVERY_MS = 250;

QString Seconds(qint64 us)
{
    return QString::number(double(us) / 1e6, 'f', 2);
}

QString VidPid(const TPortEntry &entry)
{
    return QStringLiteral("%1:%2")
        .arg(entry.VendorId, 4, 16, QLatin1Char('0'))
        .arg(entry.ProductId, 4, 16, QLatin1Char('0'));
}

class TStation : public QObject
{
public:
    struct TOptions
    {
        QStringList Patterns; // watched: paths and globs
        QStringList Fixed;    // network ports, always there
        int Baud = 19200;
        QString LogPath;
        int Count = 0; // 0: no end but a stop signal
        // Uploads at once: as many as the file descriptors allow.
        int Parallel = 1;
    };

    TStation(const TOptions &options, const TImageGuard &image, TRecordFile *record, bool inPlace)
        : FOptions(options), FImage(image), FRecord(record), FBody(int(image.Image().size()) - IMAGE_HEADER_SIZE),
          FBoard(inPlace), FWatch(options.Patterns, this)
    {
        connect(&FWatch, &TPortWatch::Appeared, this, &TStation::OnAppeared);
        connect(&FWatch, &TPortWatch::Disappeared, this, &TStation::OnDisappeared);
        FRedraw.setInterval(100);
        connect(&FRedraw, &QTimer::timeout, this, [this] { FBoard.Draw(); });
    }

    int Run()
    {
        FSession.start();
        for (const QString &port : FOptions.Fixed)
            OnAppeared(port);
        FWatch.Start();
        ShowTally(false);
        if (FBoard.InPlace())
            FRedraw.start();
        FBoard.Draw(true);
        if (!Ended())
            FLoop.exec();
        FBoard.Draw(true);
        int status = EXIT_SUCCESS_ALL;
        for (const int s : FStatuses)
            status = std::max(status, s);
        if (FCancelled)
            status = EXIT_CANCELLED;
        QString summary = QStringLiteral("записано %1 из %2").arg(FWritten).arg(FWritten + FFailed);
        summary += Average(QStringLiteral(", в среднем "));
        Out(summary + QLatin1Char('\n'));
        if (FUnrecorded > 0)
            Err(QStringLiteral("%1: не сохранено результатов: %2\n").arg(FRecord->Path()).arg(FUnrecorded));
        return status;
    }

    // A stop signal: the first stops taking devices, the second cancels.
    void Stop()
    {
        ++FStops;
        if (FStops == 1) {
            FBoard.Note(QStringLiteral("остановка: новые устройства не принимаются, начатые дописываются "
                                       "(ещё один Ctrl-C прервёт их)"));
        } else if (FStops == 2) {
            FBoard.Note(QStringLiteral("остановка: начатые записи прерываются"));
            FCancelled = true;
            for (auto &[name, slot] : FSlots)
                if (slot.Job)
                    slot.Job->Cancel();
        }
        EndIfDone();
    }

private:
    struct TSlot
    {
        QString Name;
        bool Network = false;
        bool Present = false;
        int Presence = 0;      // counts the appearances
        bool Served = false;   // this appearance has been taken
        qint64 AppearedMs = 0; // session time
        std::unique_ptr<TUploadJob> Job;
        bool RetryPending = false;
        bool Queued = false;   // waits for another upload to end
        // The device the name leads to, and the slot already named for it
        // when this name is a second one (a link beside its device, two
        // patterns that match both): one device, one upload.
        QString Identity;
        QString AliasOf;
        // What the port is opened by: its name, or for a name that is not
        // UTF-8 (shown with its bytes written out) the device it leads to.
        QString OpenName;
        bool BytesShown = false;
        int Attempts = 0;      // opens tried for this device
        qint64 FirstTryMs = 0; // session time of the first open tried
        TUploadResult Pending; // the failed open a retry waits on
        QDateTime Started;
        QString Device;  // what the name led to
        QJsonValue Serial;
        QJsonValue Usb;
        int Written = 0;
    };

    bool Taking() const
    {
        return FStops == 0 && (FOptions.Count == 0 || FStarted < FOptions.Count) && !AllFixedServed();
    }

    // Only network slots, each written once: nothing more can come.
    bool AllFixedServed() const
    {
        if (!FOptions.Patterns.isEmpty())
            return false;
        for (const auto &[name, slot] : FSlots)
            if (!slot.Served)
                return false;
        return true;
    }

    // Uploads that hold their descriptors, or will again in a moment (a
    // port tried again after a failed open).
    int Running() const
    {
        int running = 0;
        for (const auto &[name, slot] : FSlots)
            running += slot.Job || slot.RetryPending ? 1 : 0;
        return running;
    }

    bool Busy() const { return Running() > 0; }

    bool Ended() const { return !Taking() && !Busy(); }

    // Local time with its offset from UTC, so that the text says both.
    static QDateTime Now()
    {
        const QDateTime now = QDateTime::currentDateTime();
        return now.toOffsetFromUtc(now.offsetFromUtc());
    }

    // ", 0.05 s на устройство": the average over the devices whose port
    // opened; one that never did took no device time.
    QString Average(const QString &before) const
    {
        return FTimed > 0 ? before + QStringLiteral("%1 s на устройство").arg(Seconds(FDeviceUs / FTimed)) : QString();
    }

    void EndIfDone()
    {
        if (Ended())
            FLoop.quit();
    }

    void OnAppeared(const QString &port)
    {
        TSlot &slot = FSlots[port];
        slot.Name = port;
        slot.Network = IsNetworkPortName(port);
        slot.Present = true;
        ++slot.Presence;
        slot.Served = false;
        slot.AppearedMs = FSession.elapsed();
        slot.OpenName = port;
        const QByteArray bytes = FWatch.PathBytes(port);
        slot.BytesShown = !slot.Network && bytes != QFile::encodeName(port);
        if (slot.BytesShown) {
            char resolved[PATH_MAX];
            if (::realpath(bytes.constData(), resolved))
                slot.OpenName = QFile::decodeName(resolved);
        }
        slot.Identity = slot.Network ? QString() : DeviceIdentity(slot.OpenName);
        slot.AliasOf.clear();
        for (const auto &[name, other] : FSlots)
            if (name != port && other.Present && other.AliasOf.isEmpty() && !slot.Identity.isEmpty()
                && other.Identity == slot.Identity) {
                slot.AliasOf = name;
                const QString text = QStringLiteral("тот же порт, что %1").arg(name);
                Show(slot, text, port + QStringLiteral(": ") + text);
                return;
            }
        if (!slot.Job && !slot.RetryPending)
            Show(slot, QStringLiteral("устройство подключено"), QString());
        Consider(slot);
    }

    void OnDisappeared(const QString &port)
    {
        TSlot &slot = FSlots[port];
        slot.Present = false;
        slot.Queued = false;
        if (!slot.Job && !slot.RetryPending)
            Show(slot, WaitingText(slot), QString());
    }

    QString WaitingText(const TSlot &slot) const
    {
        return FLastLine.count(slot.Name) ? QStringLiteral("ждёт устройство; последнее: ") + FLastLine.at(slot.Name)
                                          : QStringLiteral("ждёт устройство");
    }

    void Consider(TSlot &slot)
    {
        if (!Taking() || slot.Job || slot.RetryPending || !slot.Present || slot.Served || !slot.AliasOf.isEmpty())
            return;
        // A thread that finds no descriptor for its event dispatcher ends
        // the program, every running upload cut short: a slot beyond what
        // fits waits for one to end.
        if (Running() >= FOptions.Parallel) {
            if (!slot.Queued) {
                slot.Queued = true;
                Show(slot, QStringLiteral("ждёт очереди: не хватает дескрипторов файлов"), QString());
            }
            if (!FQueueNoted) {
                FQueueNoted = true;
                const long limit = DescriptorLimit();
                FBoard.Note(QStringLiteral("одновременно пишется устройств не больше %1: не хватает дескрипторов "
                                           "файлов (предел открытых файлов: %2); остальные ждут очереди")
                                .arg(FOptions.Parallel)
                                .arg(limit < 0 ? QStringLiteral("нет") : QString::number(limit)));
            }
            return;
        }
        slot.Queued = false;
        slot.Served = true;
        ++FStarted;
        // A device refused for its image is recorded at its refusal; one
        // written, at its upload's start (StartJob).
        slot.Started = Now();
        slot.Written = 0;
        slot.Attempts = 0;
        slot.Device.clear();
        slot.Serial = QJsonValue();
        slot.Usb = QJsonValue();
        const TImageGuard::TCheck image = FImage.Check();
        if (image.State != TImageGuard::TState::Same) {
            // A changed image is told once; a file not read this time, each time.
            if (image.State == TImageGuard::TState::Unread || !FImageNoted) {
                FImageNoted = FImageNoted || image.State == TImageGuard::TState::Changed;
                FBoard.Note(Shown(image.Message));
            }
            TUploadResult refused;
            refused.Status = EXIT_USAGE;
            refused.ErrorCode = ERR_UNKNOWN;
            refused.Message = image.Message;
            Finish(slot, refused, true);
            return;
        }
        StartJob(slot);
        // The name's device and what the system knows of it, while the
        // upload opens the port.
        if (!slot.Network) {
            const QString device = QFileInfo(slot.OpenName).canonicalFilePath();
            slot.Device = device.isEmpty() ? slot.OpenName : device;
            for (const TPortEntry &entry : SystemPorts()) {
                if (entry.Location != slot.Device)
                    continue;
                if (!entry.SerialNumber.isEmpty())
                    slot.Serial = entry.SerialNumber;
                if (entry.Usb)
                    slot.Usb = VidPid(entry);
            }
        }
    }

    void StartJob(TSlot &slot)
    {
        TUploadJob::TSettings settings;
        settings.Port = slot.OpenName;
        settings.BaudRate = FOptions.Baud;
        settings.LogPath = FOptions.LogPath;
        // A name shown by its bytes is escaped already.
        settings.LogPrefix = (slot.BytesShown ? slot.Name.toUtf8() : EscapedName(slot.Name)) + ": ";
        settings.KeepLines = FRecord != nullptr;
        slot.Job = std::make_unique<TUploadJob>(settings, FImage.Image());
        const QString name = slot.Name;
        if (FBoard.InPlace())
            connect(slot.Job.get(), &TUploadJob::Progress, this,
                    [this, name](int written, qint64) { OnProgress(name, written); });
        connect(slot.Job.get(), &TUploadJob::Finished, this,
                [this, name](const TUploadResult &result) { OnFinished(name, result); });
        // Told once per device, not at every try of a port that is not free yet.
        if (slot.Attempts == 0)
            slot.FirstTryMs = FSession.elapsed();
        ++slot.Attempts;
        // Only the last try is recorded: the one that opened the port and
        // went on with the upload, or the last refused.
        slot.Started = Now();
        Show(slot, QStringLiteral("запись…"), slot.Attempts > 1 ? QString() : slot.Name + QStringLiteral(": writing"));
        ShowTally(false);
        slot.Job->Start();
    }

    void OnProgress(const QString &name, int written)
    {
        TSlot &slot = FSlots[name];
        slot.Written = written;
        Show(slot, QStringLiteral("%1 % %2/%3 bytes").arg(int(qint64(written) * 100 / FBody), 3).arg(written).arg(FBody),
             QString());
    }

    void OnFinished(const QString &name, const TUploadResult &result)
    {
        TSlot &slot = FSlots[name];
        // The job's thread has ended with its signal; it goes once the
        // signal's handlers are done.
        slot.Job.release()->deleteLater();
        const bool openFailed = !result.Opened && result.Status == EXIT_PORT;
        // Counted from the first try: a slot that waited its turn gets its
        // seconds all the same.
        if (openFailed && !FCancelled && FStops == 0 && slot.Present
            && FSession.elapsed() - slot.FirstTryMs < OPEN_RETRY_MS) {
            slot.RetryPending = true;
            slot.Pending = result;
            Show(slot, QStringLiteral("порт пока не открывается: ") + result.Message, QString());
            const int presence = slot.Presence;
            QTimer::singleShot(OPEN_RETRY_EVERY_MS, this, [this, name, presence] { Retry(name, presence); });
            return;
        }
        Finish(slot, result, false);
    }

    // A port that could not be opened, tried again while it is the same
    // device and the session takes devices.
    void Retry(const QString &name, int presence)
    {
        TSlot &slot = FSlots[name];
        slot.RetryPending = false;
        if (slot.Present && slot.Presence == presence && FStops == 0)
            StartJob(slot);
        else
            Finish(slot, slot.Pending, false);
    }

    QJsonObject Record(const TSlot &slot, const TUploadResult &result, bool refused) const
    {
        QJsonObject json = ResultJson(slot.Name, result, FBody);
        if (refused)
            json.insert(QStringLiteral("stage"), QStringLiteral("image"));
        json.insert(QStringLiteral("started"), slot.Started.toString(Qt::ISODateWithMs));
        json.insert(QStringLiteral("device"), slot.Device.isEmpty() ? QJsonValue() : QJsonValue(slot.Device));
        json.insert(QStringLiteral("serialNumber"), slot.Serial);
        json.insert(QStringLiteral("vidPid"), slot.Usb);
        const TImageIdentity identity = ImageIdentity(FImage.Image());
        QJsonValue typeName;
        for (const TKnownType &known : KnownTypes)
            if (known.TypeMajor == identity.TypeMajor && known.TypeMinor == identity.TypeMinor)
                typeName = QString::fromLatin1(known.Name);
        // The numbers as pack takes them (--type A.B --version X.Y).
        json.insert(QStringLiteral("image"),
                    QJsonObject{
                        {QStringLiteral("file"), QFileInfo(FImage.Path()).fileName()},
                        {QStringLiteral("bodyCrc"), Hex16(StoredBodyChecksum(FImage.Image()))},
                        {QStringLiteral("type"),
                         QStringLiteral("%1.%2").arg(identity.TypeMajor).arg(identity.TypeMinor)},
                        {QStringLiteral("typeName"), typeName},
                        {QStringLiteral("version"),
                         QStringLiteral("%1.%2").arg(identity.VersionMajor).arg(identity.VersionMinor)},
                    });
        return json;
    }

    // A device's upload is over: its record on the disk first, then its
    // result on the board.
    void Finish(TSlot &slot, const TUploadResult &result, bool refused)
    {
        QString unrecorded;
        if (FRecord) {
            const QByteArray line = QJsonDocument(Record(slot, result, refused)).toJson(QJsonDocument::Compact);
            const QString reason = FRecord->Append(line);
            if (!reason.isEmpty()) {
                ++FUnrecorded;
                unrecorded = QStringLiteral("%1: результат %2 не сохранён: %3; прежние строки файла целы")
                                 .arg(FRecord->Path(), slot.Name, reason);
            }
        }
        FStatuses << result.Status;
        const bool written = result.Status == EXIT_SUCCESS_ALL;
        (written ? FWritten : FFailed)++;
        if (result.Opened) {
            FDeviceUs += result.ElapsedUs;
            ++FTimed;
        }
        QString text = written ? ErrorText(ERR_SUCCESS) : result.Message;
        if (result.Opened)
            text += QStringLiteral(", %1 s").arg(Seconds(result.ElapsedUs));
        if (!result.Warning.isEmpty())
            text += QStringLiteral("; ") + result.Warning;
        if (!unrecorded.isEmpty())
            text += QStringLiteral(" (результат не сохранён)");
        FLastLine[slot.Name] = text;
        if (!unrecorded.isEmpty())
            FBoard.Note(Shown(unrecorded));
        Show(slot, slot.Present ? text + QStringLiteral(" — можно извлечь") : WaitingText(slot),
             slot.Name + QStringLiteral(": ") + text);
        ShowTally(true);
        // Another device may be waiting in this very slot (it came back
        // while the upload ran), or in one the count had held back.
        for (auto &[name, other] : FSlots)
            Consider(other);
        EndIfDone();
    }

    void Show(TSlot &slot, const QString &line, const QString &event)
    {
        FBoard.SetSlot(slot.Name, Shown(slot.Name + QStringLiteral(": ") + line), Shown(event));
    }

    // A name in a watched folder is anybody's choice, control characters
    // included: on the terminal they would act instead of showing.
    static QString Shown(QString text)
    {
        for (QChar &c : text)
            if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
                c = QLatin1Char('?');
        return text;
    }

    void ShowTally(bool print)
    {
        QString tally =
            QStringLiteral("записано: %1, не записано: %2, идёт: %3").arg(FWritten).arg(FFailed).arg(Running());
        tally += Average(QStringLiteral(", "));
        FBoard.SetTally(tally, print);
    }

    const TOptions FOptions;
    const TImageGuard &FImage;
    TRecordFile *const FRecord;
    const int FBody;
    TBoard FBoard;
    TPortWatch FWatch;
    QTimer FRedraw;
    QEventLoop FLoop;
    QElapsedTimer FSession;
    std::map<QString, TSlot> FSlots;
    std::map<QString, QString> FLastLine; // a slot's last result
    QList<int> FStatuses;
    int FStarted = 0;
    int FWritten = 0;
    int FFailed = 0;
    int FUnrecorded = 0;
    qint64 FDeviceUs = 0;
    int FTimed = 0; // devices whose time FDeviceUs sums
    int FStops = 0;
    bool FCancelled = false;
    bool FImageNoted = false;
    bool FQueueNoted = false;
};

int ParseCount(const QString &text)
{
    bool ok = false;
    const int count = text.trimmed().toInt(&ok);
    if (!ok || count < 1)
        throw TUsageError(QStringLiteral("неверное число устройств %1 (--count N): нужно целое число больше нуля")
                              .arg(text));
    return count;
}

} // namespace

int RunStation(const QStringList &args)
{
    const ::TOptions options(args,
                             {QStringLiteral("port"), QStringLiteral("baud"), QStringLiteral("log"),
                              QStringLiteral("record"), QStringLiteral("count")},
                             {QStringLiteral("no-log")},
                             {{QStringLiteral("-p"), QStringLiteral("port")},
                              {QStringLiteral("-b"), QStringLiteral("baud")}});
    if (options.Positional().size() != 1)
        throw TUsageError(options.Positional().isEmpty()
                              ? QStringLiteral("не указан файл прошивки")
                              : QStringLiteral("нужен один файл прошивки, а указано %1").arg(options.Positional().size()));
    TStation::TOptions station;
    QStringList servers; // the identities of the network slots
    for (const QString &given : options.Values(QStringLiteral("port"))) {
        const QString name = given.trimmed();
        if (name.isEmpty())
            throw TUsageError(QStringLiteral("пустое имя порта"));
        if (IsNetworkPortName(name)) {
            if (station.Fixed.contains(name))
                continue;
            // One server under two names would get two uploads at once
            // into one device.
            const QString identity = DeviceIdentity(name);
            for (int i = 0; i < servers.size(); ++i)
                if (SameDevice(identity, servers[i]))
                    throw TUsageError(
                        QStringLiteral("порт %1: этот порт уже указан как %2").arg(name, station.Fixed[i]));
            station.Fixed << name;
            servers << identity;
        } else
            station.Patterns << (TPortWatch::IsGlob(name) ? name : PortLocation(name));
    }
    if (station.Patterns.isEmpty() && station.Fixed.isEmpty())
        station.Patterns << DefaultPattern;
    station.Patterns.removeDuplicates();
    if (options.Has(QStringLiteral("baud")))
        station.Baud = ParseBaudRate(options.Value(QStringLiteral("baud")));
    if (options.Has(QStringLiteral("count")))
        station.Count = ParseCount(options.Value(QStringLiteral("count")));
    station.LogPath = DeviceLogPath(options);
    if (options.Has(QStringLiteral("record")) && options.Value(QStringLiteral("record")).isEmpty())
        throw TUsageError(QStringLiteral("пустое имя файла результатов (--record FILE)"));
    const QString path = options.Positional().first();

    QByteArray image;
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
    std::unique_ptr<TRecordFile> record;
    if (options.Has(QStringLiteral("record"))) {
        record = std::make_unique<TRecordFile>();
        const QString recordPath = options.Value(QStringLiteral("record"));
        // Lines appended to the image, or woven into the device log, would
        // spoil both.
        QString reason;
        if (IsSamePath(recordPath, path))
            reason = QStringLiteral("это загружаемый файл прошивки %1").arg(path);
        else if (!station.LogPath.isEmpty() && station.LogPath != QLatin1String("-")
                 && IsSamePath(recordPath, station.LogPath))
            reason = QStringLiteral("это журнал устройства %1").arg(station.LogPath);
        else
            reason = record->Open(recordPath);
        if (!reason.isEmpty()) {
            Err(recordPath + QStringLiteral(": ") + reason + QLatin1Char('\n'));
            return EXIT_USAGE;
        }
    }
    // Measured with the session's own files open: what is free now is what
    // the uploads share.
    const int free = FreeDescriptors(STATION_MEASURED_DESCRIPTORS);
    station.Parallel = (free - STATION_SPARE_DESCRIPTORS) / DESCRIPTORS_PER_PORT;
    if (station.Parallel < 1) {
        const long limit = DescriptorLimit();
        Err(QStringLiteral("zarnflash: не хватит дескрипторов файлов даже на одно устройство (нужно: %1, "
                           "свободно: %2, предел открытых файлов: %3); поднимите предел (ulimit -n)\n")
                .arg(DESCRIPTORS_PER_PORT + STATION_SPARE_DESCRIPTORS)
                .arg(free)
                .arg(limit < 0 ? QStringLiteral("нет") : QString::number(limit)));
        return EXIT_PORT;
    }
    const TImageGuard guard(path, image);
    Out(path + QStringLiteral(": ") + ImageSummary(image) + QLatin1Char('\n')
        + QStringLiteral("Station watching %1 at %2 baud\n")
              .arg((station.Patterns + station.Fixed).join(QStringLiteral(", ")))
              .arg(station.Baud));

    TStation run(station, guard, record.get(), ::isatty(STDOUT_FILENO) != 0);
    // The signals only reach the event loop; what a first and a second one
    // do is decided there.
    const TStopSignalScope signals(NoteStopSignal, &run, [&run](int count) {
        for (; count > 0; --count)
            run.Stop();
    });
    return run.Run();
}
