#pragma once
// The line as a local serial port (QSerialPort), with what a stop-and-wait
// upload needs beyond it on POSIX systems: the driver's low-latency mode, a
// frame handed to the driver in one write, the count of bytes the driver
// holds, a blocking wait on the port's descriptor that wakes only once the
// awaited bytes are there, and the group hint when the device node refuses
// us. Every one of these has a portable fallback.

#include "Common/Line.h"

#include <QSerialPort>

class TSerialLine : public TLine
{
    Q_OBJECT

public:
    explicit TSerialLine(QObject *owner = nullptr);
    ~TSerialLine() override;

    void Open(const TLineSettings &settings) override;
    void Close() override;
    bool IsOpen() const override;
    void Write(const std::uint8_t *bytes, int count) override;
    QByteArray Read() override;
    QByteArray ReadPending() override;
    qint64 Pending() override;
    bool CanWaitBlocking() const override;
    QByteArray WaitRead(const QDeadlineTimer &deadline, const TWakeup &wakeup, int awaited) override;
    bool Drained() const override { return FDrained; }

private:
    void PortReadyRead();
    void PortError(QSerialPort::SerialPortError error);
    void Fail(const QString &reason);
    qint64 DriverPending() const;
    QString OpenFailureReason() const;
    void SetMinimum(int count);
    QByteArray ReadDriver(bool ready);

    QSerialPort *FPort;
    QString FName;          // as given: QSerialPort shortens "/dev/x" to "x"
    QByteArray FLeftover;   // what arrived before the line was lost
    bool FDraining = false; // ReadPending is fetching: no ReadyRead of our own
    int FMinimum = 0;       // the driver's VMIN: a blocking wait's poll wakes at that many bytes
    bool FDrained = false;  // the last WaitRead left nothing in the driver
};
