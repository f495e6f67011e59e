#include "Common/SerialLine.h"

#include "Common/errors.h"
#include "Common/portname.h"
#include "Common/reasons.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <utility>

#if defined(Q_OS_UNIX)
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <linux/serial.h>
#endif

namespace {

// USB adapters hold short packets back for their latency timer (16 ms on
// FTDI chips), which would cost a stop-and-wait upload more than half its
// speed. Drivers that do not know the flag (a pseudo-terminal) refuse it,
// which is no error for the upload.
void SetLowLatency(qintptr handle)
{
#if defined(__linux__) && defined(TIOCGSERIAL)
    serial_struct serial{};
    if (::ioctl(int(handle), TIOCGSERIAL, &serial) == 0 && !(serial.flags & ASYNC_LOW_LATENCY)) {
        serial.flags |= ASYNC_LOW_LATENCY;
        ::ioctl(int(handle), TIOCSSERIAL, &serial);
    }
#else
    Q_UNUSED(handle);
#endif
}

QSerialPort::Parity PortParity(TParity parity)
{
    switch (parity) {
    case TParity::Odd: return QSerialPort::OddParity;
    case TParity::Even: return QSerialPort::EvenParity;
    case TParity::Mark: return QSerialPort::MarkParity;
    case TParity::Space: return QSerialPort::SpaceParity;
    case TParity::None: break;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits PortStopBits(TStopBits stopBits)
{
    switch (stopBits) {
    case TStopBits::OneAndHalf: return QSerialPort::OneAndHalfStop;
    case TStopBits::Two: return QSerialPort::TwoStop;
    case TStopBits::One: break;
    }
    return QSerialPort::OneStop;
}

QSerialPort::FlowControl PortFlowControl(TFlowControl flow)
{
    switch (flow) {
    case TFlowControl::Hardware: return QSerialPort::HardwareControl;
    case TFlowControl::Software: return QSerialPort::SoftwareControl;
    case TFlowControl::None: break;
    }
    return QSerialPort::NoFlowControl;
}

// False for what is surely no serial port: a regular file, a folder, a pipe,
// or a character device the system files under another class than "tty"
// (/dev/null, /dev/zero). Asked of the file system only, so no terminal call
// reaches what is not a terminal. Paths it cannot judge (missing, a
// pseudo-terminal, which has no class) are left to the open.
bool MayBeSerialPort(const QString &location)
{
#if defined(Q_OS_UNIX)
    struct stat info {};
    if (::stat(QFile::encodeName(location).constData(), &info) != 0)
        return true;
    if (!S_ISCHR(info.st_mode))
        return false;
#if defined(Q_OS_LINUX)
    const QFileInfo subsystem(QStringLiteral("/sys/dev/char/%1:%2/subsystem")
                                  .arg(major(info.st_rdev))
                                  .arg(minor(info.st_rdev)));
    if (subsystem.exists())
        return QFileInfo(subsystem.symLinkTarget()).fileName() == QLatin1String("tty");
#endif
#else
    Q_UNUSED(location);
#endif
    return true;
}

} // namespace

TSerialLine::TSerialLine(QObject *owner) : TLine(owner), FPort(new QSerialPort(this))
{
    FPort->setObjectName(QStringLiteral("ComPort"));
    connect(FPort, &QSerialPort::readyRead, this, &TSerialLine::PortReadyRead);
    connect(FPort, &QSerialPort::errorOccurred, this, &TSerialLine::PortError);
}

TSerialLine::~TSerialLine()
{
    FPort->disconnect(this);
    FPort->close();
}

void TSerialLine::Open(const TLineSettings &settings)
{
    if (FPort->isOpen())
        return;
    SetFailure(QString());
    FLeftover.clear();
    FName = settings.PortName;
    if (FName.isEmpty())
        throw TPortError(QStringLiteral("Не выбран порт"));
    FPort->setPortName(FName);
    FPort->setBaudRate(settings.BaudRate);
    FPort->setDataBits(QSerialPort::DataBits(settings.DataBits));
    FPort->setParity(PortParity(settings.Parity));
    FPort->setStopBits(PortStopBits(settings.StopBits));
    FPort->setFlowControl(PortFlowControl(settings.FlowControl));
    if (!MayBeSerialPort(PortLocation(FName)))
        throw TPortError(QStringLiteral("Не удалось открыть порт %1: %2").arg(FName, ReasonText(ENOTTY)));
    if (!FPort->open(QIODevice::ReadWrite)) {
        const QString reason = OpenFailureReason();
        FPort->clearError();
        throw TPortError(QStringLiteral("Не удалось открыть порт %1: %2").arg(FName, reason));
    }
    // The lines are held inactive. A pseudo-terminal has no modem lines and
    // refuses this, which is no error for the upload.
    FPort->setDataTerminalReady(false);
    if (FPort->flowControl() != QSerialPort::HardwareControl)
        FPort->setRequestToSend(false);
    FPort->clearError();
    SetLowLatency(FPort->handle());
}

QString TSerialLine::OpenFailureReason() const
{
    const QSerialPort::SerialPortError error = FPort->error();
    const QString reason = ReasonText(*FPort);
    if (error != QSerialPort::PermissionError && error != QSerialPort::OpenError)
        return reason;
#if defined(Q_OS_UNIX)
    // A device node we may not open is the usual first meeting with a USB
    // adapter: say how to get access.
    const QByteArray path = QFile::encodeName(PortLocation(FName));
    if (::access(path.constData(), R_OK | W_OK) != 0 && errno == EACCES)
        return ReasonText(EACCES)
               + QStringLiteral(". Добавьте пользователя в группу dialout "
                                "(sudo usermod -aG dialout $USER) и войдите в систему заново");
#endif
    // We may open it, and still could not: another program holds it (its
    // lock file, or the exclusive mode of the terminal).
    return ReasonText(EBUSY);
}

void TSerialLine::Close()
{
    FPort->close();
}

bool TSerialLine::IsOpen() const
{
    return FPort->isOpen();
}

void TSerialLine::Write(const std::uint8_t *bytes, int count)
{
    if (!FPort->isOpen())
        throw TPortError(Failure().isEmpty() ? QStringLiteral("Порт %1 не открыт").arg(FName) : Failure());
#if defined(Q_OS_UNIX)
    // A frame is short: hand it to the driver in one write of our own, not
    // through the port's buffer and its write notifier, which would cost
    // two more wake-ups of the event loop per frame. Whatever the driver
    // does not take at once goes the buffered way.
    if (FPort->bytesToWrite() == 0) {
        const ssize_t done = ::write(int(FPort->handle()), bytes, std::size_t(count));
        if (done == count)
            return;
        if (done < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            Fail(ReasonText(errno));
            throw TPortError(Failure());
        }
        if (done > 0) {
            bytes += done;
            count -= int(done);
        }
    }
#endif
    const qint64 written = FPort->write(reinterpret_cast<const char *>(bytes), count);
    if (written == count)
        FPort->flush(); // hand the rest to the driver now, not at the next event
    if (!Failure().isEmpty())
        throw TPortError(Failure());
    if (written != count)
        throw TPortError(QStringLiteral("Не удалось записать в порт %1: %2").arg(FName, ReasonText(*FPort)));
}

QByteArray TSerialLine::Read()
{
    QByteArray data = std::exchange(FLeftover, QByteArray());
    if (FPort->isOpen())
        data += FPort->readAll();
    return data;
}

QByteArray TSerialLine::ReadPending()
{
    if (FPort->isOpen() && DriverPending() > 0) {
        // The port's own read takes them into its buffer, also telling of
        // a failure on the way; they are returned here, not announced.
        FDraining = true;
        FPort->waitForReadyRead(0);
        FDraining = false;
    }
    return Read();
}

qint64 TSerialLine::Pending()
{
    return FLeftover.size() + (FPort->isOpen() ? FPort->bytesAvailable() + DriverPending() : 0);
}

qint64 TSerialLine::DriverPending() const
{
#if defined(Q_OS_UNIX) && defined(FIONREAD)
    int pending = 0;
    if (::ioctl(int(FPort->handle()), FIONREAD, &pending) == 0)
        return pending;
#endif
    return 0;
}

void TSerialLine::PortReadyRead()
{
    if (!FDraining)
        Q_EMIT ReadyRead();
}

void TSerialLine::PortError(QSerialPort::SerialPortError error)
{
    // A vanished line (a pulled adapter, a closed pseudo-terminal) floods
    // read errors and leaves the port open: close it on the first one.
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError
        && error != QSerialPort::WriteError)
        return;
    if (!FPort->isOpen() || !Failure().isEmpty())
        return;
    // A line that hung up reads as end of file, and the port then reports
    // whatever system error came last (often a leftover of an earlier
    // ioctl): name what happened instead.
    Fail(error == QSerialPort::WriteError ? ReasonText(*FPort)
                                          : QStringLiteral("устройство отключено или линия закрыта"));
}

void TSerialLine::Fail(const QString &reason)
{
    SetFailure(QStringLiteral("Связь с устройством через порт %1 потеряна: %2").arg(FName, reason));
    FLeftover += FPort->readAll();
    FPort->close();
    Q_EMIT Failed(Failure());
}
