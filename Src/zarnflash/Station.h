#pragma once
// A station's session: the watched ports as slots, each device written once
// per plug, the board and the record of every device, the queue when the
// file descriptors run short, a port tried again while it is not free yet.

#include "zarnflash/Board.h"
#include "zarnflash/ImageGuard.h"
#include "zarnflash/Jig.h"
#include "zarnflash/PortWatch.h"
#include "zarnflash/RecordStore.h"
#include "zarnflash/SlotsFile.h"
#include "zarnflash/UploadJob.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <map>
#include <memory>

// What the command line asks of a station.
struct TStationSettings
{
    QStringList Patterns; // watched: paths and globs
    QStringList Fixed;    // network ports, always there
    int Baud = 19200;
    QString LogPath;
    int Count = 0; // 0: no end but a stop signal
    // Uploads at once: as many as the file descriptors allow.
    int Parallel = 1;
    // A fixed jig: the port stays, boards are told by their loader's answer.
    bool Jig = false;
    // The slots of --slots, in the file's order, each with the pattern
    // among Patterns or Fixed it names; none without the file.
    QList<TSlotLabel> Labels;
    bool Bell = false; // BEL on a failure
};

class TStation : public QObject
{
public:
    // record: where each device's result is kept, or nullptr for nowhere.
    TStation(const TStationSettings &settings, const TImageGuard &image, TRecordStore *record, bool inPlace);

    // Until the count is reached, or a stop signal; returns the worst status
    // of any device (EXIT_CANCELLED after a second stop).
    int Run();

    // A stop signal: the first stops taking devices, the second cancels.
    void Stop();

private:
    void ReportUnrecorded();

    struct TSlot
    {
        QString Name;
        QString Label; // the slot's name in --slots, or empty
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
        int Attempt = 0; // the request tried again, 0 while it is answered
    };

    // What the board and the record call the slot: its label, else its port.
    static QString Called(const TSlot &slot) { return slot.Label.isEmpty() ? slot.Name : slot.Label; }

    // The label for a port that has just appeared: the first of its pattern
    // no other present port holds.
    QString LabelFor(const QString &port) const;

    void OnRetry(const QString &name, int attempt);

    bool Taking() const;

    // Only network slots, each written once: nothing more can come.
    bool AllFixedServed() const;

    // Uploads that hold their descriptors, or will again in a moment (a
    // port tried again after a failed open).
    int Running() const;

    bool Busy() const { return Running() > 0; }

    bool Ended() const { return !Taking() && !Busy(); }

    // Local time with its offset from UTC, so that the text says both.
    static QDateTime Now();

    // ", 0.05 s на устройство": the average over the devices whose port
    // opened; one that never did took no device time.
    QString Average(const QString &before) const;

    void EndIfDone();

    void OnAppeared(const QString &port);

    void OnDisappeared(const QString &port);

    void MakeJig();

    QString WaitingText(const TSlot &slot) const;

    // Starts the slot's device when it is there, not yet served and the
    // session takes it and has room for it.
    void Consider(TSlot &slot);
    // True when the slot must wait for another upload to end.
    bool WaitsForTurn(TSlot &slot);
    // True when the image has changed or cannot be read: the device is
    // refused and recorded so.
    bool RefusedForImage(TSlot &slot);
    // The name's device and what the system knows of it.
    void LearnDevice(TSlot &slot);

    void StartJob(TSlot &slot);

    void OnProgress(const QString &name, int written);

    void OnFinished(const QString &name, const TUploadResult &result);

    // A port that could not be opened, tried again while it is the same
    // device and the session takes devices.
    void Retry(const QString &name, int presence);

    QJsonObject Record(const TSlot &slot, const TUploadResult &result, bool refused) const;
    // The record kept, or the text to show when it was not.
    QString KeepRecord(const TSlot &slot, const TUploadResult &result, bool refused);

    // A device's upload is over: its record kept first, then its result on
    // the board.
    void Finish(TSlot &slot, const TUploadResult &result, bool refused);

    // hint: the advice after a failure, a row of its own under the line.
    void Show(TSlot &slot, const QString &line, const QString &event, TMark mark = TMark::None,
              const QString &hint = QString());

    // A name in a watched folder is anybody's choice, control characters
    // included: on the terminal they would act instead of showing.
    static QString Shown(QString text);

    void ShowTally(bool print);

    const TStationSettings FSettings;
    const TImageGuard &FImage;
    TRecordStore *const FRecord;
    const int FBody;
    TBoard FBoard;
    TPortWatch FWatch;
    std::unique_ptr<TJig> FJig;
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
    qint64 FWrittenUs = 0; // the written devices' time
    int FWrittenTimed = 0;
    int FStops = 0;
    bool FCancelled = false;
    bool FImageNoted = false;
    bool FQueueNoted = false;
    bool FFullNoted = false;
};
