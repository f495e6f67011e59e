#pragma once
// The line as a local serial port (QSerialPort), with what a stop-and-wait
// upload needs beyond it on POSIX systems: the driver's low-latency mode, a
// frame handed to the driver in one write, the count of bytes the driver
// holds, a blocking wait on the port's descriptor that can sleep through the
// line time of the rest of a frame, and the group hint when the device node refuses
// us. Every one of these has a portable fallback.

#include "Common/line/Line.h"
#include "Common/base/HotPath.h"

#include <QSerialPort>

class TPortError;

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
    bool CanWaitBlocking() const override;
    QByteArray WaitRead(qint64 deadlineNs, TWakeup &wakeup, qint64 notBeforeNs) override;
    HOT_PATH bool Drained() const override { return FDrained; }

private:
    void PortReadyRead();
    void PortError(QSerialPort::SerialPortError error);
    void Fail(const QString &reason);
    qint64 DriverPending() const;
    QString OpenFailureReason(int &error) const;
    // The port could not be opened, for reason.
    TPortError Refusal(const QString &reason, int error = 0) const;
    void SetReadTiming();
    void StopBlocking();
    // How ReadDriver reads. Ready: poll said the port is readable, so that
    // nothing to read means the line hung up. Now: what is there, without
    // waiting. Waiting: a blocking read, which waits for a first byte up to
    // VTIME and ends early with nothing at a signal or a hang-up.
    enum class TRead { Ready, Now, Waiting };
    QByteArray ReadDriver(TRead how);
    // WaitRead's three phases in turn. The first two return true with what
    // ends the wait in data; nowNs is kept on MonotonicNs between them.
    bool SleepUntilNeeded(qint64 untilNs, qint64 deadlineNs, int wake, qint64 &nowNs, QByteArray &data);
    bool ReadBlocking(qint64 deadlineNs, TWakeup &wakeup, qint64 &nowNs, QByteArray &data);
    QByteArray PollUntil(qint64 deadlineNs, int port, int wake, qint64 nowNs);

    QSerialPort *FPort;
    qintptr FHandle = -1;   // the open port's descriptor, -1 while closed
    QString FName;          // as given: QSerialPort shortens "/dev/x" to "x"
    QByteArray FLeftover;   // what arrived before the line was lost
    bool FDraining = false; // ReadPending is fetching: no ReadyRead of our own
    bool FPortHolds = false; // the port's own buffer may hold bytes: it took some in
    // The wait's read settings are made: VMIN 0 and VTIME 1, a read returns
    // what has come or waits up to a tenth of a second for a first byte
    bool FReadTimingSet = false;
    bool FBlocking = false;   // the descriptor blocks: reads wait as VMIN/VTIME say
    bool FDrained = false;  // the last WaitRead left nothing in the driver
    bool FBuffered = false; // the port's own buffer may hold bytes to write
    // Last, so that the members every block reads lie together before it.
    char FReadBuffer[4096]; // what ReadDriver reads into
};
