#include "zarnflash/Station.h"
#include "ZarnflashTr.h"

#include "zarnflash/Cli.h"
#include "zarnflash/Descriptors.h"
#include "zarnflash/PortJson.h"
#include "zarnflash/Ports.h"
#include "zarnflash/Report.h"

#include "Common/base/Escape.h"
#include "Common/image/Image.h"
#include "Common/line/LineFactory.h"
#include "Common/line/PortName.h"
#include "Common/link/LinkPolicy.h"
#include "Common/upload/OutcomeText.h"
#include "Common/wire/ResultText.h"
#include "Common/wire/ZarnProtocol.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>

#include <climits>
#include <cstdlib>

namespace {

// A port that has appeared but cannot be opened yet (udev still setting its
// rights, ModemManager probing it) is tried again this long after it
// appeared, every OPEN_RETRY_EVERY_MS, before it counts as failed.
constexpr qint64 OPEN_RETRY_MS = 5000;
constexpr int OPEN_RETRY_EVERY_MS = 250;

QString VidPid(const TPortEntry &entry)
{
    return QStringLiteral("%1:%2")
        .arg(entry.VendorId, 4, 16, QLatin1Char('0'))
        .arg(entry.ProductId, 4, 16, QLatin1Char('0'));
}

} // namespace

TStation::TStation(const TStationSettings &settings, const TImageGuard &image, TRecordStore *record, bool inPlace)
    : FSettings(settings), FImage(image), FRecord(record), FBody(int(image.Image().size()) - IMAGE_HEADER_SIZE),
      FBoard(inPlace), FWatch(settings.Patterns, this)
{
    connect(&FWatch, &TPortWatch::Appeared, this, &TStation::OnAppeared);
    connect(&FWatch, &TPortWatch::Disappeared, this, &TStation::OnDisappeared);
    FRedraw.setInterval(100);
    connect(&FRedraw, &QTimer::timeout, this, [this] { FBoard.Draw(); });
    if (settings.Jig)
        MakeJig();
}

void TStation::MakeJig()
{
    TJig::TCalls calls;
    // A probe holds what an upload holds.
    calls.Room = [this] { return Taking() && Running() + FJig->Probing() < FSettings.Parallel; };
    calls.Board = [this](const QString &name) { Consider(FSlots[name]); };
    calls.Off = [this](const QString &name) {
        TSlot &slot = FSlots[name];
        Show(slot, FLastLine.count(name) ? TZarnflashTr::tr("ждёт платы; последняя: ") + FLastLine.at(name)
                                         : TZarnflashTr::tr("ждёт платы"),
             name + TZarnflashTr::tr(": ждёт платы"));
    };
    FJig = std::make_unique<TJig>(FSettings.Baud, calls);
}

int TStation::Run()
{
    FSession.start();
    QStringList order;
    for (const TSlotLabel &label : FSettings.Labels) {
        order << label.Label;
        FBoard.SetSlot(label.Label, Shown(label.Label + TZarnflashTr::tr(": пусто")));
    }
    FBoard.SetOrder(order);
    // A folder made later (the first adapter makes /dev/serial/by-path/)
    // is waited for; a mistyped one is seen here.
    for (const QString &folder : FWatch.MissingFolders())
        FBoard.Note(Shown(TZarnflashTr::tr("каталог %1 не существует; жду его появления").arg(folder)));
    for (const QString &port : FSettings.Fixed)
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
    QString summary = TZarnflashTr::tr("записано %1 из %2").arg(FWritten).arg(FWritten + FFailed);
    summary += Average(TZarnflashTr::tr(", в среднем "));
    Out(summary + QLatin1Char('\n'));
    ReportUnrecorded();
    return status;
}

// A store that holds what it could not write gets its last chance now;
// what it still cannot keep is printed whole, so that no result is lost.
void TStation::ReportUnrecorded()
{
    if (!FRecord)
        return;
    const QList<QJsonObject> left = FRecord->Finish();
    const int unrecorded = FRecord->HoldsRefused() ? int(left.size()) : FUnrecorded;
    if (unrecorded > 0)
        Err(TZarnflashTr::tr("%1: не сохранено результатов: %2\n").arg(FRecord->Where()).arg(unrecorded));
    for (const QJsonObject &record : left)
        Err(TZarnflashTr::tr("%1: результат не сохранён: %2\n")
                .arg(FRecord->Where(), QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact))));
}

void TStation::Stop()
{
    ++FStops;
    if (FStops == 1) {
        FBoard.Note(TZarnflashTr::tr("остановка: новые устройства не принимаются, начатые дописываются "
                                   "(ещё один Ctrl-C прервёт их)"));
    } else if (FStops == 2) {
        FBoard.Note(TZarnflashTr::tr("остановка: начатые записи прерываются"));
        FCancelled = true;
        for (auto &[name, slot] : FSlots)
            if (slot.Job)
                slot.Job->Cancel();
    }
    EndIfDone();
}

bool TStation::Taking() const
{
    return FStops == 0 && (FSettings.Count == 0 || FStarted < FSettings.Count) && !AllFixedServed()
           && !(FRecord && FRecord->Full());
}

bool TStation::AllFixedServed() const
{
    if (!FSettings.Patterns.isEmpty())
        return false;
    for (const auto &[name, slot] : FSlots)
        if (!slot.Served)
            return false;
    return true;
}

int TStation::Running() const
{
    int running = 0;
    for (const auto &[name, slot] : FSlots)
        running += slot.Job || slot.RetryPending ? 1 : 0;
    return running;
}

QDateTime TStation::Now()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc());
}

void TStation::EndIfDone()
{
    if (Ended())
        FLoop.quit();
}

QString TStation::LabelFor(const QString &port) const
{
    const QString pattern = IsNetworkPortName(port) ? port : FWatch.PatternOf(port);
    for (const TSlotLabel &label : FSettings.Labels) {
        if (label.Pattern != pattern)
            continue;
        bool held = false;
        for (const auto &[name, other] : FSlots)
            held = held || (name != port && other.Present && other.Label == label.Label);
        if (!held)
            return label.Label;
    }
    return QString();
}

void TStation::OnAppeared(const QString &port)
{
    TSlot &slot = FSlots[port];
    slot.Name = port;
    slot.Label = LabelFor(port);
    slot.Network = IsNetworkPortName(port);
    slot.Present = true;
    ++slot.Presence;
    slot.Served = false;
    slot.AppearedMs = FSession.elapsed();
    slot.OpenName = port;
    const QByteArray bytes = FWatch.PathBytes(port);
    slot.BytesShown = !slot.Network && bytes != QFile::encodeName(port);
#ifndef Q_OS_WIN
    // A name not UTF-8 is opened by the path it resolves to (a COM name
    // always is UTF-8).
    if (slot.BytesShown) {
        char resolved[PATH_MAX];
        if (::realpath(bytes.constData(), resolved))
            slot.OpenName = QFile::decodeName(resolved);
    }
#endif
    slot.Identity = slot.Network ? QString() : DeviceIdentity(slot.OpenName);
    // Who the device is, as the scan that found it enumerated it: what
    // the record says stays the port that appeared.
    slot.Device.clear();
    slot.Serial = QJsonValue();
    slot.Usb = QJsonValue();
    if (!slot.Network)
        LearnDevice(slot);
    slot.AliasOf.clear();
    for (const auto &[name, other] : FSlots)
        if (name != port && other.Present && other.AliasOf.isEmpty() && !slot.Identity.isEmpty()
            && other.Identity == slot.Identity) {
            slot.AliasOf = name;
            const QString text = TZarnflashTr::tr("тот же порт, что %1").arg(name);
            Show(slot, text, port + QStringLiteral(": ") + text);
            return;
        }
    if (!slot.Job && !slot.RetryPending)
        Show(slot, FJig ? TZarnflashTr::tr("ждёт платы") : TZarnflashTr::tr("устройство подключено"), QString());
    if (FJig)
        FJig->Watch(port, slot.OpenName);
    Consider(slot);
}

void TStation::OnDisappeared(const QString &port)
{
    TSlot &slot = FSlots[port];
    slot.Present = false;
    slot.Queued = false;
    if (FJig)
        FJig->Forget(port);
    if (!slot.Job && !slot.RetryPending)
        Show(slot, WaitingText(slot), QString());
}

void TStation::Consider(TSlot &slot)
{
    if (!Taking() || slot.Job || slot.RetryPending || !slot.Present || slot.Served || !slot.AliasOf.isEmpty())
        return;
    if (FJig && !FJig->Ready(slot.Name))
        return;
    if (WaitsForTurn(slot))
        return;
    if (FJig)
        FJig->Taken(slot.Name);
    slot.Queued = false;
    slot.Served = true;
    ++FStarted;
    // A device refused for its image is recorded at its refusal; one
    // written, at its upload's start (StartJob).
    slot.Started = Now();
    slot.Written = 0;
    slot.Attempts = 0;
    if (RefusedForImage(slot))
        return;
    StartJob(slot);
}

bool TStation::WaitsForTurn(TSlot &slot)
{
    // A thread that finds no descriptor for its event dispatcher ends
    // the program, every running upload cut short: a slot beyond what
    // fits waits for one to end.
    if (Running() + (FJig ? FJig->Probing() : 0) < FSettings.Parallel)
        return false;
    if (!slot.Queued) {
        slot.Queued = true;
        Show(slot, TZarnflashTr::tr("ждёт очереди: не хватает дескрипторов файлов"), QString());
    }
    if (!FQueueNoted) {
        FQueueNoted = true;
        const long limit = DescriptorLimit();
        FBoard.Note(TZarnflashTr::tr("одновременно пишется устройств не больше %1: не хватает дескрипторов "
                                   "файлов (предел открытых файлов: %2); остальные ждут очереди")
                        .arg(FSettings.Parallel)
                        .arg(limit < 0 ? TZarnflashTr::tr("нет") : QString::number(limit)));
    }
    return true;
}

bool TStation::RefusedForImage(TSlot &slot)
{
    const TImageGuard::TCheck image = FImage.Check();
    if (image.State == TImageGuard::TState::Same)
        return false;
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
    return true;
}

void TStation::LearnDevice(TSlot &slot)
{
#ifdef Q_OS_WIN
    // A COM name leads nowhere else; the list may spell it "\\.\COM5".
    slot.Device = slot.OpenName;
    const QString identity = DeviceIdentity(slot.OpenName);
    const auto same = [&identity](const TPortEntry &entry) { return DeviceIdentity(entry.Location) == identity; };
#else
    const QString device = QFileInfo(slot.OpenName).canonicalFilePath();
    slot.Device = device.isEmpty() ? slot.OpenName : device;
    const auto same = [&slot](const TPortEntry &entry) {
        return entry.Location == slot.Device || (!slot.Identity.isEmpty() && DeviceIdentity(entry.Location) == slot.Identity);
    };
#endif
    for (const TPortEntry &entry : FWatch.SystemList()) {
        if (!same(entry))
            continue;
        if (!entry.SerialNumber.isEmpty())
            slot.Serial = entry.SerialNumber;
        if (entry.Usb)
            slot.Usb = VidPid(entry);
    }
}

void TStation::StartJob(TSlot &slot)
{
    TUploadJob::TSettings settings;
    settings.Port = slot.OpenName;
    settings.BaudRate = FSettings.Baud;
    settings.LogPath = FSettings.LogPath;
    // A name shown by its bytes is escaped already.
    settings.LogPrefix = (slot.BytesShown ? slot.Name.toUtf8() : EscapedName(slot.Name)) + ": ";
    settings.KeepLines = FRecord != nullptr;
    settings.ReportRetries = FBoard.InPlace();
    slot.Job = std::make_unique<TUploadJob>(settings, FImage.Image());
    const QString name = slot.Name;
    if (FBoard.InPlace())
        connect(slot.Job.get(), &TUploadJob::Progress, this,
                [this, name](int written, qint64) { OnProgress(name, written); });
    if (FBoard.InPlace())
        connect(slot.Job.get(), &TUploadJob::Retry, this, [this, name](int attempt) { OnRetry(name, attempt); });
    connect(slot.Job.get(), &TUploadJob::Finished, this,
            [this, name](const TUploadResult &result) { OnFinished(name, result); });
    // Told once per device, not at every try of a port that is not free yet.
    if (slot.Attempts == 0)
        slot.FirstTryMs = FSession.elapsed();
    ++slot.Attempts;
    // Only the last try is recorded: the one that opened the port and
    // went on with the upload, or the last refused.
    slot.Started = Now();
    slot.Attempt = 0;
    Show(slot, TZarnflashTr::tr("запись…"), slot.Attempts > 1 ? QString() : Called(slot) + TZarnflashTr::tr(": запись"));
    ShowTally(false);
    slot.Job->Start();
}

void TStation::OnProgress(const QString &name, int written)
{
    TSlot &slot = FSlots[name];
    slot.Written = written;
    if (slot.Attempt <= 1)
        Show(slot, BytesDone(written, FBody), QString());
}

// A device that does not answer is asked again: its slot says so, as
// upload does, not "запись…" as if all went on.
void TStation::OnRetry(const QString &name, int attempt)
{
    TSlot &slot = FSlots[name];
    if (!slot.Job)
        return;
    slot.Attempt = attempt;
    if (attempt > 1)
        Show(slot, RetryText(attempt, TLinkPolicy().Attempts), QString());
    else if (slot.Written > 0)
        Show(slot, BytesDone(slot.Written, FBody), QString());
    else
        Show(slot, TZarnflashTr::tr("запись…"), QString());
}

void TStation::OnFinished(const QString &name, const TUploadResult &result)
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
        Show(slot, TZarnflashTr::tr("порт пока не открывается: ") + result.Message, QString());
        const int presence = slot.Presence;
        QTimer::singleShot(OPEN_RETRY_EVERY_MS, this, [this, name, presence] { Retry(name, presence); });
        return;
    }
    Finish(slot, result, false);
}

void TStation::Retry(const QString &name, int presence)
{
    TSlot &slot = FSlots[name];
    slot.RetryPending = false;
    if (slot.Present && slot.Presence == presence && FStops == 0)
        StartJob(slot);
    else
        Finish(slot, slot.Pending, false);
}

QString TStation::KeepRecord(const TSlot &slot, const TUploadResult &result, bool refused)
{
    if (!FRecord)
        return QString();
    const QString reason = FRecord->Keep(Record(slot, result, refused));
    if (reason.isEmpty())
        return QString();
    ++FUnrecorded;
    return TZarnflashTr::tr("%1: результат %2 не сохранён: %3; %4")
        .arg(FRecord->Where(), slot.Name, reason, FRecord->NotKeptNote());
}

void TStation::Finish(TSlot &slot, const TUploadResult &result, bool refused)
{
    const QString unrecorded = KeepRecord(slot, result, refused);
    FStatuses << result.Status;
    const bool written = result.Status == EXIT_SUCCESS_ALL;
    (written ? FWritten : FFailed)++;
    if (result.Opened) {
        FDeviceUs += result.ElapsedUs;
        ++FTimed;
    }
    if (written) {
        FWrittenUs += result.ElapsedUs;
        ++FWrittenTimed;
    }
    QString text = written ? ErrorText(ERR_SUCCESS) : result.Message;
    if (result.Opened)
        text += TZarnflashTr::tr(", %1 с").arg(Seconds(result.ElapsedUs, TSecondsPlaces::Two));
    if (!result.Warning.isEmpty())
        text += QStringLiteral("; ") + result.Warning;
    if (!unrecorded.isEmpty())
        text += TZarnflashTr::tr(" (результат не сохранён)");
    FLastLine[slot.Name] = text;
    if (!unrecorded.isEmpty())
        FBoard.Note(Shown(unrecorded));
    if (FRecord && FRecord->Full() && !FFullNoted) {
        FFullNoted = true;
        FBoard.Note(Shown(FRecord->Where() + TZarnflashTr::tr(": несохранённых результатов слишком много; "
                                                            "новые устройства не принимаются")));
    }
    if (FJig) {
        // The same board stays on the pins until it stops answering.
        FJig->Written(slot.Name);
        slot.Served = false;
    }
    const QString pass = FJig ? TZarnflashTr::tr(" — снимите плату") : TZarnflashTr::tr(" — можно извлечь");
    const QString fail = FJig ? TZarnflashTr::tr(" — снимите плату") : TZarnflashTr::tr(" — извлеките и вставьте снова");
    if (!slot.Present)
        Show(slot, WaitingText(slot), Called(slot) + QStringLiteral(": ") + text);
    else if (written)
        Show(slot, text + pass, Called(slot) + QStringLiteral(": ") + text, TMark::Pass);
    else
        Show(slot, text + fail, Called(slot) + QStringLiteral(": ") + text, TMark::Fail, result.Hint);
    if (!written && FSettings.Bell)
        FBoard.Ring();
    ShowTally(true);
    // Another device may be waiting in this very slot (it came back
    // while the upload ran), or in one the count had held back.
    for (auto &[name, other] : FSlots)
        Consider(other);
    EndIfDone();
}
