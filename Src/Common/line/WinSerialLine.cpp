#include "Common/line/WinSerialLine.h"

#include "Common/base/Errors.h"
#include "Common/base/MonoClock.h"
#include "Common/base/Reasons.h"
#include "Common/line/Wakeup.h"
#include "Common/line/LineTr.h"

#include <QAbstractEventDispatcher>
#include <QRegularExpression>
#include <QWinEventNotifier>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <windows.h>

struct TWinSerialLine::TIo
{
    HANDLE Port = INVALID_HANDLE_VALUE;
    OVERLAPPED ReadOv{};
    OVERLAPPED WriteOv{};
    bool ReadPending = false; // ReadOv is in flight
    bool TimerPeriodSet = false;
    // A read that completes with nothing: Windows does so at once under the
    // timeouts that keep a read pending under Wine. Seen once, the line
    // takes the timeouts Windows keeps pending instead.
    bool WindowsTimeouts = false;
    char Buffer[4096];
};

namespace {

QString Lost()
{
    return TLineTr::tr("устройство отключено или линия закрыта");
}

// Whole milliseconds from now to the point, rounded up: a wait never ends
// before its deadline.
DWORD MillisecondsUntil(qint64 pointNs, qint64 nowNs)
{
    const qint64 ms = (std::max<qint64>(pointNs - nowNs, 0) + 999999) / 1000000;
    return DWORD(std::min<qint64>(ms, INFINITE - 1));
}

// The reason of a failed CreateFile, as the Linux line words the same.
QString OpenReason(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return TLineTr::tr("порт не найден");
    // The port is opened exclusively: another program has it.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return ReasonText(EBUSY);
    default: return WindowsReasonText(error);
    }
}

// The errno value of the same meaning, for the advice after the message.
int OpenErrorNumber(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EBUSY;
    default: return 0;
    }
}

// A read or write that failed on an open port: a pulled adapter answers
// with one of these, a pseudo-terminal under Wine whose other end closed
// with a broken pipe.
QString LostReason(DWORD error)
{
    switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_HANDLE_EOF:
    case ERROR_OPERATION_ABORTED:
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_FILE_NOT_FOUND: return Lost();
    default: return WindowsReasonText(error);
    }
}

BYTE Parity(TParity parity)
{
    switch (parity) {
    case TParity::Odd: return ODDPARITY;
    case TParity::Even: return EVENPARITY;
    case TParity::Mark: return MARKPARITY;
    case TParity::Space: return SPACEPARITY;
    case TParity::None: break;
    }
    return NOPARITY;
}

BYTE StopBits(TStopBits stopBits)
{
    switch (stopBits) {
    case TStopBits::OneAndHalf: return ONE5STOPBITS;
    case TStopBits::Two: return TWOSTOPBITS;
    case TStopBits::One: break;
    }
    return ONESTOPBIT;
}

// Reads return what has come and stay pending while nothing has: under
// Wine, MAXDWORD/0/0 on an overlapped handle; on Windows, which completes
// that at once with nothing, MAXDWORD/MAXDWORD/(almost forever). Wine waits
// out the whole total time of the latter even with bytes there. A write may
// take twice its line time and a second more: flow control that holds it
// longer fails it.
bool SetTimeouts(HANDLE port, bool windows, int baudRate)
{
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = windows ? MAXDWORD : 0;
    timeouts.ReadTotalTimeoutConstant = windows ? MAXDWORD - 1 : 0;
    timeouts.WriteTotalTimeoutMultiplier = DWORD(std::max(1, 20000 / std::max(baudRate, 1)));
    timeouts.WriteTotalTimeoutConstant = 1000;
    return ::SetCommTimeouts(port, &timeouts) != 0;
}

} // namespace

TWinSerialLine::TWinSerialLine(QObject *owner) : TLine(owner), FIo(std::make_unique<TIo>())
{
}

TWinSerialLine::~TWinSerialLine()
{
    Release();
}

QString TWinSerialLine::DevicePath(const QString &name)
{
    static const QRegularExpression com(QStringLiteral("^(?:\\\\\\\\\\.\\\\)?COM([1-9][0-9]{0,2})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = com.match(name);
    if (!match.hasMatch() || match.captured(1).toInt() > 256)
        return QString();
    return QStringLiteral("\\\\.\\COM") + match.captured(1);
}

TPortError TWinSerialLine::Refusal(const QString &reason) const
{
    return TPortError({TPortFailureKind::Open, FName, reason});
}

void TWinSerialLine::Open(const TLineSettings &settings)
{
    if (IsOpen())
        return;
    SetFailure({});
    FReceived.clear();
    FLeftover.clear();
    FDrained = false;
    FName = settings.PortName;
    if (FName.isEmpty())
        throw TPortError({TPortFailureKind::NotChosen, FName});
    const QString path = DevicePath(FName);
    if (path.isEmpty())
        throw Refusal(TLineTr::tr("это не имя последовательного порта (COM1–COM256)"));
    FIo->Port = ::CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (FIo->Port == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        throw TPortError({TPortFailureKind::Open, FName, OpenReason(error), OpenErrorNumber(error)});
    }
    FIo->ReadOv.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    FIo->WriteOv.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!FIo->ReadOv.hEvent || !FIo->WriteOv.hEvent) {
        const DWORD error = ::GetLastError();
        Release();
        throw Refusal(WindowsReasonText(error));
    }
    try {
        Configure(settings);
    } catch (...) {
        Release();
        throw;
    }
    // Waits end within a millisecond of their time, not the system's tick
    // of 15.6 ms: a reply's deadline and a quiet time are that precise on
    // Linux.
    FIo->TimerPeriodSet = ::timeBeginPeriod(1) == TIMERR_NOERROR;
    // The first read, pending from now on (Collect takes it and the next).
    if (!::ReadFile(FIo->Port, FIo->Buffer, DWORD(sizeof FIo->Buffer), nullptr, &FIo->ReadOv)
        && ::GetLastError() != ERROR_IO_PENDING) {
        const DWORD error = ::GetLastError();
        Release();
        throw Refusal(WindowsReasonText(error));
    }
    FIo->ReadPending = true;
    // ReadyRead for a thread that runs events; a thread with no dispatcher
    // only ever waits on the line.
    if (QAbstractEventDispatcher::instance(thread())) {
        FNotifier = new QWinEventNotifier(FIo->ReadOv.hEvent, this);
        connect(FNotifier, &QWinEventNotifier::activated, this, &TWinSerialLine::ReadEvent);
    }
}

void TWinSerialLine::Configure(const TLineSettings &settings)
{
    const HANDLE port = FIo->Port;
    ::SetupComm(port, 16384, 16384);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(port, &dcb))
        throw Refusal(WindowsReasonText(::GetLastError()));
    const bool hardware = settings.FlowControl == TFlowControl::Hardware;
    const bool software = settings.FlowControl == TFlowControl::Software;
    dcb.BaudRate = DWORD(settings.BaudRate);
    dcb.ByteSize = BYTE(settings.DataBits);
    dcb.Parity = Parity(settings.Parity);
    dcb.StopBits = StopBits(settings.StopBits);
    dcb.fBinary = TRUE;
    dcb.fParity = settings.Parity != TParity::None;
    dcb.fOutxCtsFlow = hardware;
    dcb.fOutxDsrFlow = FALSE;
    // The lines are held inactive, as on Linux; under hardware flow RTS is
    // the driver's.
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = software;
    dcb.fInX = software;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!::SetCommState(port, &dcb)) {
        const DWORD error = ::GetLastError();
        throw Refusal(error == ERROR_INVALID_PARAMETER
                          ? TLineTr::tr("порт не принимает настройки (скорость %1)").arg(settings.BaudRate)
                          : WindowsReasonText(error));
    }
    if (!SetTimeouts(port, false, settings.BaudRate))
        throw Refusal(WindowsReasonText(::GetLastError()));
    FIo->WindowsTimeouts = false;
    // A port with no modem lines (a pseudo-terminal under Wine) refuses
    // these, which is no error for the upload.
    ::EscapeCommFunction(port, CLRDTR);
    if (!hardware)
        ::EscapeCommFunction(port, CLRRTS);
    ::PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
}

bool TWinSerialLine::Collect(QByteArray &into)
{
    TIo &io = *FIo;
    for (;;) {
        if (io.ReadPending) {
            DWORD got = 0;
            if (!::GetOverlappedResult(io.Port, &io.ReadOv, &got, FALSE)) {
                const DWORD error = ::GetLastError();
                if (error == ERROR_IO_INCOMPLETE)
                    return true;
                io.ReadPending = false;
                Fail(LostReason(error));
                return false;
            }
            io.ReadPending = false;
            into.append(io.Buffer, qsizetype(got));
            if (got == 0 && !io.WindowsTimeouts) {
                io.WindowsTimeouts = true;
                DCB dcb{};
                dcb.DCBlength = sizeof dcb;
                ::GetCommState(io.Port, &dcb);
                SetTimeouts(io.Port, true, int(dcb.BaudRate));
            }
        }
        // ReadFile resets the event; it is set again when this read
        // completes, at once or later.
        if (!::ReadFile(io.Port, io.Buffer, DWORD(sizeof io.Buffer), nullptr, &io.ReadOv)) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_IO_PENDING) {
                Fail(LostReason(error));
                return false;
            }
        }
        io.ReadPending = true;
    }
}

void TWinSerialLine::ReadEvent()
{
    if (!IsOpen())
        return;
    const qsizetype before = FReceived.size();
    const bool healthy = Collect(FReceived);
    if (healthy && FReceived.size() > before)
        Q_EMIT ReadyRead();
}

QByteArray TWinSerialLine::WaitRead(qint64 deadlineNs, TWakeup &wakeup, qint64 notBeforeNs)
{
    FDrained = false;
    if (!IsOpen() || !FLeftover.isEmpty() || !FReceived.isEmpty())
        return Read();
    const HANDLE wake = reinterpret_cast<HANDLE>(wakeup.Handle());
    QByteArray data;
    qint64 nowNs = MonotonicNs();
    // Until notBefore only the wakeup is watched: the reader can make no use
    // of the bytes before then, and one wake-up takes them all.
    const qint64 untilNs = std::min(notBeforeNs, deadlineNs);
    if (nowNs < untilNs) {
        if (wake)
            ::WaitForSingleObject(wake, MillisecondsUntil(untilNs, nowNs));
        else
            ::Sleep(MillisecondsUntil(untilNs, nowNs));
        nowNs = MonotonicNs();
    }
    for (;;) {
        if (!Collect(data))
            return QByteArray(); // what came before went out with Failed
        if (!data.isEmpty() || wakeup.IsRaised() || nowNs >= deadlineNs) {
            FDrained = FIo->ReadPending;
            return data;
        }
        const HANDLE objects[2] = {FIo->ReadOv.hEvent, wake};
        const DWORD count = wake ? 2 : 1;
        const DWORD result = ::WaitForMultipleObjects(count, objects, FALSE, MillisecondsUntil(deadlineNs, nowNs));
        if (result == WAIT_FAILED) {
            Fail(WindowsReasonText(::GetLastError()));
            return QByteArray();
        }
        nowNs = MonotonicNs();
        // WAIT_TIMEOUT: the deadline, as the clock tells it (a wait may end
        // a little before the clock has reached it).
    }
}

void TWinSerialLine::Write(const std::uint8_t *bytes, int count)
{
    if (!IsOpen())
        throw TPortError(HasFailed() ? Failure() : TPortFailure{TPortFailureKind::NotOpen, FName});
    TIo &io = *FIo;
    DWORD done = 0;
    if (!::WriteFile(io.Port, bytes, DWORD(count), nullptr, &io.WriteOv)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_IO_PENDING) {
            Fail(LostReason(error));
            throw TPortError(Failure());
        }
    }
    // The write timeouts bound this: the bytes are with the driver, or the
    // flow control held them past their time.
    if (!::GetOverlappedResult(io.Port, &io.WriteOv, &done, TRUE)) {
        Fail(LostReason(::GetLastError()));
        throw TPortError(Failure());
    }
    if (done != DWORD(count))
        throw TPortError({TPortFailureKind::Write, FName, TLineTr::tr("порт не принял данные вовремя")});
}

QByteArray TWinSerialLine::Read()
{
    return std::exchange(FLeftover, QByteArray()) + std::exchange(FReceived, QByteArray());
}

QByteArray TWinSerialLine::ReadPending()
{
    if (IsOpen())
        Collect(FReceived);
    return Read();
}

void TWinSerialLine::Fail(const QString &reason)
{
    SetFailure({TPortFailureKind::Lost, FName, reason});
    FLeftover += std::exchange(FReceived, QByteArray());
    Release();
    Q_EMIT Failed(Failure());
}

void TWinSerialLine::Close()
{
    Release();
    FReceived.clear();
}

bool TWinSerialLine::IsOpen() const
{
    return FIo->Port != INVALID_HANDLE_VALUE;
}

void TWinSerialLine::Release()
{
    // Later: this may run in the notifier's own signal (a read that failed).
    if (QWinEventNotifier *notifier = std::exchange(FNotifier, nullptr)) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    TIo &io = *FIo;
    if (io.Port != INVALID_HANDLE_VALUE) {
        // The pending read writes into the buffer until it has ended.
        if (io.ReadPending) {
            DWORD got = 0;
            ::CancelIoEx(io.Port, &io.ReadOv);
            ::GetOverlappedResult(io.Port, &io.ReadOv, &got, TRUE);
        }
        ::CloseHandle(io.Port);
        io.Port = INVALID_HANDLE_VALUE;
    }
    io.ReadPending = false;
    for (OVERLAPPED *ov : {&io.ReadOv, &io.WriteOv}) {
        if (ov->hEvent)
            ::CloseHandle(ov->hEvent);
        *ov = OVERLAPPED{};
    }
    if (std::exchange(io.TimerPeriodSet, false))
        ::timeEndPeriod(1);
}
