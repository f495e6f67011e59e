#pragma once
// One upload command's run: every port's job at once (a single port's on
// the calling thread), the progress as lines or one line redrawn in place
// on a terminal, each port's result as it ends and the count at the end.

#include "zarnflash/Report.h"
#include "zarnflash/UploadJob.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// What the command line asks of the run.
struct TUploadSettings
{
    int Baud = 19200;
    bool Quiet = false;
    bool Trace = false;
    bool Json = false;
    QString LogPath;
};

class TUploadRun : public QObject
{
public:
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

    TUploadRun(const QStringList &ports, const QByteArray &image, const TUploadSettings &options);

    // Writes every device, shows the progress and each port's result as it
    // ends; returns the worst status of any port.
    // A single port's upload, when the run has one: it runs on the calling
    // thread. A thread created right before an upload leaves the line's
    // kernel work on another CPU for the whole upload, which costs a
    // crossing between CPUs on every block.
    TUploadJob *SingleJob() const { return FDevices.size() == 1 ? FDevices.front().Job.get() : nullptr; }

    int Run();
    void CancelAll();

private:
    void OnProgress(std::size_t index, int written, qint64 us);
    void OnRetry(std::size_t index, int attempt);
    void OnFinished(std::size_t index, const TUploadResult &result);

    QString Name(std::size_t index) const { return FDevices[index].Job->Settings().Port; }

    // "PORT:  40 % 26240/65536 bytes, 9.1 kB/s, 0:05 left"
    QString ProgressText(const QString &name, const TDevice &device) const;

    // One line for all devices: their bytes summed, the rates of those still
    // running summed, the time the slowest of them still needs, and each
    // device that is repeating a request for want of a reply.
    void DrawLine();
    void ClearLine();
    // A port's result line, and its amount, time and figures.
    void Report(std::size_t index);

    const TUploadSettings FOptions;
    const int FBody;
    const bool FProgress;
    const bool FInPlace;
    std::vector<TDevice> FDevices;
    QEventLoop FLoop;
    QElapsedTimer FRedraw;
    int FLineWidth = 0;
    bool FLineShown = false;
};
