#pragma once
// TZarn: the link to the device's boot loader over a serial line. Owns the
// port, builds request frames, splits the received stream into reply frames
// and device text, runs request/reply transactions with retries, and appends
// the device's text lines to a time-stamped log.
//
// Protocol failures are reported through the Boolean result and the result
// code, never thrown. Port failures throw TPortError and log failures
// TLogError, each naming the port or the log file and the reason.

#include "Common/ZarnProtocol.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include <atomic>
#include <cstdint>
#include <exception>

class QTimer;

class TZarn : public QObject
{
    Q_OBJECT

public:
    explicit TZarn(QObject *owner = nullptr);
    ~TZarn() override;

    QSerialPort *ComPort() const { return FComPort; }
    // The port name exactly as set (QSerialPort shortens "/dev/x" to "x").
    void SetPortName(const QString &name);
    QString PortName() const { return FPortName; }

    // The log file's bare name; entries go to the current working directory
    // at the moment of writing. Empty disables the log.
    QString LogFileName;
    // Put between the time stamp and the text of each entry; empty by
    // default. Lets several devices share one log and stay attributable.
    QByteArray LogPrefix;

    // Opens the port with the configured settings. Throws TPortError with the
    // port name and the system's reason.
    void Open();
    void Close();
    bool IsOpen() const;

    // One transaction: up to ATTEMPTS sends, each waiting REPLY_TIMEOUT_MS for
    // a reply whose code is expectedReply or REPLY_ERROR. replyLength is the
    // capacity of replyData on entry and the number of bytes copied on return.
    bool Request(std::uint8_t command, std::uint8_t expectedReply, const std::uint8_t *payload,
                 std::uint8_t payloadLength, std::uint8_t *replyData, std::uint8_t &replyLength,
                 int &errorCode);
    bool Command(std::uint8_t command, std::uint8_t expectedReply, const std::uint8_t *payload,
                 std::uint8_t payloadLength, int &errorCode);

    static QString ErrorMessage(int code);

    // Ends the wait in progress at once and makes every later Request return
    // ERR_CANCELLED without sending, until ClearCancel. Safe from any thread.
    void Cancel();
    void ClearCancel();
    bool CancelRequested() const { return FCancelRequested.load(); }

    void SendFrame(std::uint8_t command, std::uint8_t expectedReply, const std::uint8_t *payload,
                   std::uint8_t n);
    void WriteFrame(const std::uint8_t *bytes, std::uint8_t count);

    void ProcessInput(const QByteArray &data, bool final);
    void ConsumeInput(int count, bool asText);
    void WriteLog(const QByteArray &text);

    // State, for diagnostics and tests.
    QByteArray RxBuffer() const { return FRxBuffer.mid(FRxStart); }
    const QByteArray &Reply() const { return FReply; }
    bool Waiting() const { return FWaiting; }
    std::uint8_t ExpectedReply() const { return FExpectedReply; }
    QByteArray TextLine() const { return FTextLine.mid(FTextStart); }

Q_SIGNALS:
    // Every request frame written and every valid reply frame found on the
    // line (accepted answers and dropped ones alike).
    void FrameSent(const QByteArray &frame);
    void FrameReceived(const QByteArray &frame, bool accepted);
    // Each device text line as it goes to the log, without the line feed.
    void LineLogged(const QByteArray &line);
    // An error raised while no transaction was waiting (for example, the log
    // could not be written during an idle receive notification).
    void BackgroundError(const QString &message);

private:
    void ComPortRxChar();
    void ComPortError(QSerialPort::SerialPortError error);
    void ScanIdle();
    void FlushTextLines();
    void DrainPort();
    void RaiseFailure();
    void Wait(qint64 remainingMs);
    void FailPort(const QString &reason);

    QSerialPort *FComPort;
    QTimer *FDeadline;
    QString FPortName;
    QByteArray FRxBuffer; // bytes before FRxStart are consumed already
    int FRxStart = 0;
    QByteArray FReply;
    bool FWaiting = false;
    std::uint8_t FExpectedReply = 0;
    QByteArray FTextLine; // bytes before FTextStart are logged already
    int FTextStart = 0;
    int FTextScanned = 0; // FTextLine holds no line feed before this index

    bool FInRequest = false;
    std::atomic<bool> FCancelRequested{false};
    QString FPortError;                // why the port failed under us; empty while healthy
    std::exception_ptr FPendingError;  // raised in a receive notification during a wait
};
