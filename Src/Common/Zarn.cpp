#include "Common/Zarn.h"

#include "Common/crc.h"
#include "Common/errors.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMetaMethod>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

namespace {

const std::uint8_t *Bytes(const QByteArray &data)
{
    return reinterpret_cast<const std::uint8_t *>(data.constData());
}

// USB adapters hold short packets back for their latency timer (16 ms on
// FTDI chips), which would cost a stop-and-wait upload more than half its
// speed. Drivers that do not know the flag (a pseudo-terminal) refuse it,
// which is no error for the upload.
void SetLowLatency(int handle)
{
#if defined(__linux__) && defined(TIOCGSERIAL)
    serial_struct serial{};
    if (::ioctl(handle, TIOCGSERIAL, &serial) == 0 && !(serial.flags & ASYNC_LOW_LATENCY)) {
        serial.flags |= ASYNC_LOW_LATENCY;
        ::ioctl(handle, TIOCSSERIAL, &serial);
    }
#else
    Q_UNUSED(handle);
#endif
}

// True if the first n (1..3) bytes at p may begin a reply frame: the start
// byte, a length within bounds, the header's CRC.
bool CouldBeginFrame(const std::uint8_t *p, int n)
{
    if (p[0] != DEVICE_START)
        return false;
    if (n >= 2 && (p[1] == 0 || p[1] > MAX_REPLY_LENGTH))
        return false;
    return n < 3 || Crc8(p, 2) == p[2];
}

} // namespace

TZarn::TZarn(QObject *owner)
    : QObject(owner), FComPort(new QSerialPort(this)), FDeadline(new QTimer(this))
{
    FComPort->setObjectName(QStringLiteral("ComPort"));
    SetPortName(QStringLiteral("COM1"));
    FComPort->setBaudRate(19200);
    FComPort->setParity(QSerialPort::NoParity);
    FComPort->setStopBits(QSerialPort::OneStop);
    FComPort->setDataBits(QSerialPort::Data8);
    FComPort->setFlowControl(QSerialPort::NoFlowControl);
    connect(FComPort, &QSerialPort::readyRead, this, &TZarn::ComPortRxChar);
    connect(FComPort, &QSerialPort::errorOccurred, this, &TZarn::ComPortError);
    // One reply deadline, reused by every attempt. Coarse timers may fire 5 %
    // early; the deadline is a full second.
    FDeadline->setTimerType(Qt::PreciseTimer);
    FDeadline->setSingleShot(true);
}

TZarn::~TZarn()
{
    FComPort->disconnect(this);
    // Nothing the device printed is lost: bytes still in the port, a line
    // without its line feed and the scan's last few bytes become one entry.
    try {
        FWaiting = false;
        if (FComPort->isOpen())
            ProcessInput(FComPort->readAll(), false);
        ConsumeInput(int(FRxBuffer.size()) - FRxStart, true);
        const QByteArray rest = FTextLine.mid(FTextStart);
        if (!rest.isEmpty())
            WriteLog(rest);
    } catch (...) {
        // A destructor cannot report; the log's own failure was already
        // reported to the user when it first happened.
    }
    FComPort->close();
}

void TZarn::SetPortName(const QString &name)
{
    FPortName = name;
    FComPort->setPortName(name);
}

void TZarn::Open()
{
    if (FComPort->isOpen())
        return;
    FPortError.clear();
    if (FPortName.isEmpty())
        throw TPortError(QStringLiteral("Не выбран порт"));
    if (!FComPort->open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = FComPort->error();
        QString reason = FComPort->errorString();
        if (error == QSerialPort::DeviceNotFoundError) {
            reason = QStringLiteral("порт не найден (%1)").arg(reason);
        } else if (error == QSerialPort::PermissionError || error == QSerialPort::OpenError) {
            const QString location = FPortName.startsWith(QLatin1Char('/'))
                                         ? FPortName
                                         : QStringLiteral("/dev/") + FPortName;
            const QByteArray path = QFile::encodeName(location);
            if (::access(path.constData(), R_OK | W_OK) != 0 && errno == EACCES)
                reason = QStringLiteral("нет доступа (%1). Добавьте пользователя в группу dialout "
                                        "(sudo usermod -aG dialout $USER) и войдите в систему заново")
                             .arg(reason);
            else
                reason = QStringLiteral("порт занят другой программой (%1)").arg(reason);
        }
        FComPort->clearError();
        throw TPortError(QStringLiteral("Не удалось открыть порт %1: %2").arg(FPortName, reason));
    }
    // The lines are held inactive. A pseudo-terminal has no modem lines and
    // refuses this, which is no error for the upload.
    FComPort->setDataTerminalReady(false);
    if (FComPort->flowControl() != QSerialPort::HardwareControl)
        FComPort->setRequestToSend(false);
    FComPort->clearError();
    SetLowLatency(FComPort->handle());
}

void TZarn::Close()
{
    if (!FComPort->isOpen())
        return;
    // Keep what already arrived: it may be the device's last words.
    try {
        ProcessInput(FComPort->readAll(), false);
    } catch (...) {
        FComPort->close();
        throw;
    }
    FComPort->close();
}

bool TZarn::IsOpen() const
{
    return FComPort->isOpen();
}

bool TZarn::Command(std::uint8_t command, std::uint8_t expectedReply, const std::uint8_t *payload,
                    std::uint8_t payloadLength, int &errorCode)
{
    std::uint8_t replyLength = 0;
    return Request(command, expectedReply, payload, payloadLength, nullptr, replyLength, errorCode);
}

bool TZarn::Request(std::uint8_t command, std::uint8_t expectedReply, const std::uint8_t *payload,
                    std::uint8_t payloadLength, std::uint8_t *replyData, std::uint8_t &replyLength,
                    int &errorCode)
{
    errorCode = ERR_SUCCESS;
    const QScopedValueRollback<bool> inRequest(FInRequest, true);
    if (FCancelRequested.load()) {
        errorCode = ERR_CANCELLED;
        return false;
    }
    // Whatever the line already holds answers no request of this
    // transaction: frames are dropped, text is logged.
    DrainPort();

    bool result = false;
    for (int attempt = 1; attempt <= ATTEMPTS; ++attempt) {
        const QDeadlineTimer deadline(REPLY_TIMEOUT_MS, Qt::PreciseTimer);
        SendFrame(command, expectedReply, payload, payloadLength);
        Wait(deadline.remainingTime());

        if (FPendingError || !FPortError.isEmpty()) {
            FWaiting = false;
            RaiseFailure();
        }
        if (FReply.isEmpty() && FCancelRequested.load()) {
            FWaiting = false;
            ScanIdle();
            errorCode = ERR_CANCELLED;
            return false;
        }
        if (FReply.isEmpty())
            ProcessInput(QByteArray(), true);
        FWaiting = false;
        if (FReply.isEmpty())
            continue;

        const std::uint8_t length = std::uint8_t(FReply[1]);
        if (std::uint8_t(FReply[3]) == REPLY_ERROR) {
            errorCode = length >= 2 ? std::uint8_t(FReply[4]) : ERR_UNKNOWN;
        } else {
            result = true;
            replyLength = std::min<std::uint8_t>(replyLength, std::uint8_t(length - 1));
            if (replyLength > 0)
                std::copy_n(Bytes(FReply) + 4, replyLength, replyData);
        }
        // Bytes that came behind the reply are scanned now, not at the next
        // request, so they can never answer it.
        ScanIdle();
        break;
    }
    if (!result && errorCode == ERR_SUCCESS)
        errorCode = ERR_NO_REPLY;
    return result;
}

void TZarn::DrainPort()
{
    if (!FComPort->isOpen())
        return;
    int pending = 0;
    // Bytes still in the driver have not been announced yet; fetch them too.
    if (::ioctl(FComPort->handle(), FIONREAD, &pending) == 0 && pending > 0)
        FComPort->waitForReadyRead(0); // delivers them through ComPortRxChar
    if (FComPort->bytesAvailable() > 0)
        ProcessInput(FComPort->readAll(), false);
    RaiseFailure();
}

void TZarn::RaiseFailure()
{
    if (FPendingError)
        std::rethrow_exception(std::exchange(FPendingError, nullptr));
    if (!FPortError.isEmpty())
        throw TPortError(FPortError);
}

void TZarn::Wait(qint64 remainingMs)
{
    // Each pass sleeps until an event comes (a receive notification, a
    // click, the deadline, a cancel) and handles it; the wait ends in the
    // pass that brought the reply, the deadline, a cancel or a failure,
    // with no wake-up of its own.
    FDeadline->start(int(std::max<qint64>(0, remainingMs)));
    QEventLoop loop;
    while (FDeadline->isActive() && FReply.isEmpty() && !FCancelRequested.load() && FPortError.isEmpty()
           && !FPendingError)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    FDeadline->stop();
}

void TZarn::Cancel()
{
    FCancelRequested.store(true);
    // An event for the link's thread wakes a wait in progress, which then
    // sees the request.
    QMetaObject::invokeMethod(this, [] {}, Qt::QueuedConnection);
}

void TZarn::ClearCancel()
{
    FCancelRequested.store(false);
}

QString TZarn::ErrorMessage(int code)
{
    switch (code) {
    case ERR_SUCCESS: return QStringLiteral("Операция выполнена успешно");
    case ERR_NO_REPLY: return QStringLiteral("Устройство не ответило вовремя");
    case ERR_UNKNOWN: return QStringLiteral("Неизвестная ошибка");
    case ERR_CANCELLED: return QStringLiteral("Операция прервана пользователем");
    case DEV_ERR_FLASH_WRITE: return QStringLiteral("Ошибка записи флэш-памяти");
    case DEV_ERR_FIRST_BLOCK_CRC: return QStringLiteral("Не совпадает CRC первого блока");
    case DEV_ERR_DEVICE_TYPE: return QStringLiteral("Не совпадает тип устройства");
    case DEV_ERR_TOTAL_CRC: return QStringLiteral("Не совпадает общая CRC");
    case DEV_ERR_ADDRESS: return QStringLiteral("Указан неверный адрес флэш-памяти");
    case DEV_ERR_LONG_PROG_PACK: return QStringLiteral("ERROR_LONG_PROG_PACK");
    case DEV_ERR_CMD: return QStringLiteral("ERROR_CMD");
    case DEV_ERR_LONG_EEPR: return QStringLiteral("ERROR_LONG_EEPR");
    case DEV_ERR_PASSWORD: return QStringLiteral("Неверный пароль инженера");
    default: return QString();
    }
}

void TZarn::SendFrame(std::uint8_t command, std::uint8_t expectedReply, const std::uint8_t *payload,
                      std::uint8_t n)
{
    if (n > MAX_PAYLOAD)
        throw TZarnError(QStringLiteral("Assertion failure"));
    std::uint8_t frame[MAX_FRAME_SIZE];
    const std::size_t size = BuildFrame(HOST_START, command, payload, n, frame);
    FReply.clear();
    FExpectedReply = expectedReply;
    FWaiting = true;
    WriteFrame(frame, std::uint8_t(size));
    static const QMetaMethod frameSent = QMetaMethod::fromSignal(&TZarn::FrameSent);
    if (isSignalConnected(frameSent))
        Q_EMIT FrameSent(QByteArray(reinterpret_cast<const char *>(frame), int(size)));
}

void TZarn::WriteFrame(const std::uint8_t *bytes, std::uint8_t count)
{
    if (!FComPort->isOpen())
        throw TPortError(FPortError.isEmpty() ? QStringLiteral("Порт %1 не открыт").arg(FPortName)
                                              : FPortError);
    // A frame is short: hand it to the driver in one write of our own, not
    // through the port's buffer and its write notifier, which would cost
    // two more wake-ups of the event loop per frame. Whatever the driver
    // does not take at once goes the buffered way.
    if (FComPort->bytesToWrite() == 0) {
        const ssize_t done = ::write(FComPort->handle(), bytes, count);
        if (done == count)
            return;
        if (done < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            FailPort(QString::fromLocal8Bit(std::strerror(errno)));
            throw TPortError(FPortError);
        }
        if (done > 0) {
            bytes += done;
            count = std::uint8_t(count - done);
        }
    }
    const qint64 written = FComPort->write(reinterpret_cast<const char *>(bytes), count);
    if (written == count)
        FComPort->flush(); // hand the rest to the driver now, not at the next event
    if (!FPortError.isEmpty())
        throw TPortError(FPortError);
    if (written != count)
        throw TPortError(QStringLiteral("Не удалось записать в порт %1: %2")
                             .arg(FPortName, FComPort->errorString()));
}

void TZarn::ComPortRxChar()
{
    try {
        ProcessInput(FComPort->readAll(), false);
    } catch (const std::exception &e) {
        // No exception may leave a receive notification: a waiting
        // transaction raises it, otherwise it is reported as it stands.
        if (FInRequest) {
            FPendingError = std::current_exception();
        } else {
            const auto *zarnError = dynamic_cast<const TZarnError *>(&e);
            Q_EMIT BackgroundError(zarnError ? zarnError->Message() : QString::fromLocal8Bit(e.what()));
        }
    }
}

void TZarn::ComPortError(QSerialPort::SerialPortError error)
{
    // A vanished line (a pulled adapter, a closed pseudo-terminal) floods
    // read errors and leaves the port open: close it on the first one.
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError
        && error != QSerialPort::WriteError)
        return;
    if (!FComPort->isOpen() || !FPortError.isEmpty())
        return;
    // A line that hung up reads as end of file, and the port then reports
    // whatever system error came last (often a leftover of an earlier
    // ioctl): name what happened instead.
    FailPort(error == QSerialPort::WriteError
                 ? FComPort->errorString()
                 : QStringLiteral("устройство отключено или линия закрыта"));
}

void TZarn::FailPort(const QString &reason)
{
    FPortError = QStringLiteral("Связь с устройством через порт %1 потеряна: %2").arg(FPortName, reason);
    const QByteArray last = FComPort->readAll();
    FComPort->close();
    try {
        ProcessInput(last, false);
    } catch (...) {
        if (!FPendingError)
            FPendingError = std::current_exception();
    }
}

void TZarn::ScanIdle()
{
    ProcessInput(QByteArray(), false);
}

void TZarn::ProcessInput(const QByteArray &data, bool final)
{
    FRxBuffer.append(data);
    // A reply the waiting transaction has not taken yet holds the scan.
    if (FWaiting && !FReply.isEmpty())
        return;

    const int length = int(FRxBuffer.size());
    int i = FRxStart;
    while (i < length) {
        const std::uint8_t *p = Bytes(FRxBuffer) + i;
        if (!CouldBeginFrame(p, std::min(length - i, 3))) {
            ++i;
            continue;
        }
        // The last few bytes are held back only while they may still begin
        // a frame; anything else is text and is logged at once.
        if (length < i + 5)
            break;
        const int l = p[1];
        if (l > length - i - FRAME_OVERHEAD) {
            if (!final)
                break; // may still be completed by the next bytes
            ++i;
            continue;
        }
        if (Crc8(p + 3, std::uint8_t(l)) != p[3 + l]) {
            ++i;
            continue;
        }
        ConsumeInput(i - FRxStart, true);
        const QByteArray frame = FRxBuffer.mid(FRxStart, l + FRAME_OVERHEAD);
        const std::uint8_t code = std::uint8_t(frame[3]);
        const bool accepted = FWaiting && (code == FExpectedReply || code == REPLY_ERROR);
        ConsumeInput(l + FRAME_OVERHEAD, false);
        Q_EMIT FrameReceived(frame, accepted);
        if (accepted) {
            FReply = frame;
            return;
        }
        i = FRxStart;
    }
    ConsumeInput(i - FRxStart, true);
    FRxBuffer.remove(0, FRxStart);
    FRxStart = 0;
}

void TZarn::ConsumeInput(int count, bool asText)
{
    const int n = std::min(count, int(FRxBuffer.size()) - FRxStart);
    if (n <= 0)
        return;
    const int from = FRxStart;
    FRxStart += n; // consumed first, so a failing log write cannot duplicate text
    if (!asText)
        return;
    FTextLine.append(FRxBuffer.constData() + from, n);
    FlushTextLines();
}

void TZarn::FlushTextLines()
{
    int lf;
    while ((lf = int(FTextLine.indexOf('\n', std::max(FTextStart, FTextScanned)))) >= 0) {
        const QByteArray line = FTextLine.mid(FTextStart, lf - FTextStart);
        WriteLog(line); // a failure keeps the line for the next write
        FTextStart = lf + 1;
        Q_EMIT LineLogged(line);
    }
    FTextLine.remove(0, FTextStart);
    FTextStart = 0;
    FTextScanned = int(FTextLine.size());
}

void TZarn::WriteLog(const QByteArray &text)
{
    if (LogFileName.isEmpty())
        return;
    const QString path = QDir::currentPath() + QLatin1Char('/') + LogFileName;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throw TLogError(QStringLiteral("Не удалось открыть журнал устройства %1: %2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
    // One write per entry: entries of several devices sharing the file never interleave.
    const QByteArray entry =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toLatin1()
        + "  " + LogPrefix + text + "\r\n";
    if (file.write(entry) != entry.size())
        throw TLogError(QStringLiteral("Не удалось записать журнал устройства %1: %2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
}
