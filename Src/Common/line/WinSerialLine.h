#pragma once
// The line as a local serial port on Windows, on the comm API itself: the
// port opened overlapped with one read always pending, which completes with
// the bytes as they come. The event loop watches that read's event
// (ReadyRead); a blocking wait sleeps on it and on the wakeup's event
// together. QSerialPort waits for bytes with WaitCommEvent, which Wine's
// serial ports never complete with an arrival.

#include "Common/line/Line.h"

#include <memory>

class QWinEventNotifier;
class TPortError;

class TWinSerialLine : public TLine
{
    Q_OBJECT

public:
    explicit TWinSerialLine(QObject *owner = nullptr);
    ~TWinSerialLine() override;

    void Open(const TLineSettings &settings) override;
    void Close() override;
    bool IsOpen() const override;
    void Write(const std::uint8_t *bytes, int count) override;
    QByteArray Read() override;
    QByteArray ReadPending() override;
    bool CanWaitBlocking() const override { return true; }
    QByteArray WaitRead(qint64 deadlineNs, TWakeup &wakeup, qint64 notBeforeNs) override;
    bool Drained() const override { return FDrained; }

    // The device path of a port name, "\\.\COM5" for "COM5" (or for
    // "\\.\COM5" itself); empty for a name that is no COM port, COM1 to
    // COM256.
    static QString DevicePath(const QString &name);

private:
    struct TIo;

    TPortError Refusal(const QString &reason) const;
    void Configure(const TLineSettings &settings);
    // Takes what the pending read brought and issues reads until one stays
    // pending; false when the line failed on the way.
    bool Collect(QByteArray &into);
    void ReadEvent();
    void Fail(const QString &reason);
    void Release();

    std::unique_ptr<TIo> FIo;
    QWinEventNotifier *FNotifier = nullptr;
    QString FName;         // as given
    QByteArray FReceived;  // taken in and announced, not read yet
    QByteArray FLeftover;  // what arrived before the line was lost
    bool FDrained = false; // the last WaitRead left the read pending: nothing more waits
};
