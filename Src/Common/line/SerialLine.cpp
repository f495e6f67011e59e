#include "Common/line/SerialLine.h"

#include "Common/base/MonoClock.h"
#include "Common/line/Wakeup.h"
#include "Common/base/Errors.h"
#include "Common/base/HotPath.h"
#include "Common/line/PortName.h"
#include "Common/line/PortGuards.h"
#include "Common/line/SerialSettings.h"
#include "Common/base/Reasons.h"
#include "Common/line/LineTr.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <linux/tty.h>
#include <sys/prctl.h>
#endif

TSerialLine::TSerialLine(QObject *owner) : TLine(owner), FPort(new QSerialPort(this))
{
    FPort->setObjectName(QStringLiteral("ComPort"));
    connect(FPort, &QSerialPort::readyRead, this, &TSerialLine::PortReadyRead);
    connect(FPort, &QSerialPort::errorOccurred, this, &TSerialLine::PortError);
    connect(FPort, &QSerialPort::aboutToClose, this, [this] { FHandle = -1; });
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
    SetFailure({});
    FLeftover.clear();
    FPortHolds = false;
    FReadTimingSet = false; // the port opens with its own
    FBlocking = false;
    FBuffered = false;
    FDrained = false;
    FName = settings.PortName;
    if (FName.isEmpty())
        throw TPortError({TPortFailureKind::NotChosen, FName});
    FPort->setPortName(PortOpenPath(FName));
    ApplyPortSettings(*FPort, settings);
    int error = 0;
    if (const QString refusal = RefusalBeforeOpen(PortLocation(FName), &error); !refusal.isEmpty())
        throw Refusal(refusal, error);
    if (!FPort->open(QIODevice::ReadWrite)) {
        const QString reason = OpenFailureReason(error);
        FPort->clearError();
        throw Refusal(reason, error);
    }
    FHandle = FPort->handle();
    if (const QString refusal = ClaimOpenPort(FHandle, &error); !refusal.isEmpty()) {
        FPort->close();
        throw Refusal(refusal, error);
    }
    // The lines are held inactive. A pseudo-terminal has no modem lines and
    // refuses this, which is no error for the upload.
    FPort->setDataTerminalReady(false);
    if (FPort->flowControl() != QSerialPort::HardwareControl)
        FPort->setRequestToSend(false);
    FPort->clearError();
    SetLowLatency(FHandle);
}

TPortError TSerialLine::Refusal(const QString &reason, int error) const
{
    return TPortError({TPortFailureKind::Open, FName, reason, error});
}

QString TSerialLine::OpenFailureReason(int &errorNumber) const
{
    const QSerialPort::SerialPortError error = FPort->error();
    const QString reason = ReasonText(*FPort);
    if (error == QSerialPort::DeviceNotFoundError)
        errorNumber = ENOENT;
    if (error != QSerialPort::PermissionError && error != QSerialPort::OpenError
        && error != QSerialPort::UnknownError)
        return reason;
#if defined(Q_OS_UNIX)
    // Out of descriptors, the port's lock file could not be made: that is
    // what happened, not a port another program holds.
    if (const QString shortage = OpenShortageReason(PortOpenPath(FName)); !shortage.isEmpty())
        return shortage;
    if (error == QSerialPort::UnknownError)
        return reason;
    if (const QString held = HeldPortReason(PortLocation(FName), &errorNumber); !held.isEmpty())
        return held;
#endif
    // We may open it, and still could not: another program holds it (its
    // lock file, or the exclusive mode of the terminal).
    errorNumber = EBUSY;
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

HOT_PATH void TSerialLine::Write(const std::uint8_t *bytes, int count)
{
    if (FHandle == -1)
        throw TPortError(HasFailed() ? Failure() : TPortFailure{TPortFailureKind::NotOpen, FName});
#if defined(Q_OS_UNIX)
    // A frame is short: hand it to the driver in one write of our own, not
    // through the port's buffer and its write notifier, which would cost
    // two more wake-ups of the event loop per frame. Whatever the driver
    // does not take at once goes the buffered way.
    if (!FBuffered || FPort->bytesToWrite() == 0) {
        FBuffered = false;
        const ssize_t done = ::write(int(FHandle), bytes, std::size_t(count));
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
    FBuffered = true;
    const qint64 written = FPort->write(reinterpret_cast<const char *>(bytes), count);
    if (written == count)
        FPort->flush(); // hand the rest to the driver now, not at the next event
    if (HasFailed())
        throw TPortError(Failure());
    if (written != count)
        throw TPortError({TPortFailureKind::Write, FName, ReasonText(*FPort)});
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

HOT_PATH qint64 TSerialLine::DriverPending() const
{
#if defined(Q_OS_UNIX) && defined(FIONREAD)
    int pending = 0;
    if (FHandle != -1 && ::ioctl(int(FHandle), FIONREAD, &pending) == 0)
        return pending;
#endif
    return 0;
}

HOT_PATH bool TSerialLine::CanWaitBlocking() const
{
#if defined(Q_OS_UNIX)
    return true;
#else
    return false;
#endif
}

namespace {

#if defined(Q_OS_UNIX)
HOT_PATH timespec Timeout(qint64 ns)
{
    ns = std::max<qint64>(ns, 0);
    return timespec{time_t(ns / 1000000000), long(ns % 1000000000)};
}
#endif

// A sleep until a known time is as late as the thread's timer slack, 50 us
// by default: a tenth of a byte time at 115200 baud, and more than a whole
// one at 921600. The thread that waits on the line keeps it at 1 us.
HOT_PATH void ShortenTimerSlack()
{
#if defined(__linux__)
    thread_local bool done = false;
    if (!std::exchange(done, true))
        ::prctl(PR_SET_TIMERSLACK, 1000UL);
#endif
}

// The driver's timer of a blocking read, in its unit of tenths of a second
// (VTIME): the read ends after this much silence. It is used while the
// deadline is further off than that (with a margin for the driver's
// timer), so that it cannot carry a wait past its deadline.
constexpr int READ_TIMER_TENTHS = 1;
constexpr qint64 BLOCKING_READ_LEAD_NS = READ_TIMER_TENTHS * 100000000LL + 50000000;

} // namespace

HOT_PATH QByteArray TSerialLine::WaitRead(qint64 deadlineNs, TWakeup &wakeup, qint64 notBeforeNs)
{
    FDrained = false;
    // What came before a failure, and what the port's own notifier took in
    // should this thread have run its event loop since the last wait, goes
    // first.
    if (FHandle == -1 || !FLeftover.isEmpty())
        return Read();
    if (std::exchange(FPortHolds, false) && FPort->bytesAvailable() > 0)
        return Read();
#if defined(Q_OS_UNIX)
    ShortenTimerSlack();
    SetReadTiming();
    const int wake = int(wakeup.Handle());
    // One look at the clock a pass.
    qint64 nowNs = MonotonicNs();
    QByteArray data;
    if (SleepUntilNeeded(std::min(notBeforeNs, deadlineNs), deadlineNs, wake, nowNs, data))
        return data;
    if (ReadBlocking(deadlineNs, wakeup, nowNs, data))
        return data;
    return PollUntil(deadlineNs, int(FHandle), wake, nowNs);
#else
    Q_UNUSED(deadlineNs);
    Q_UNUSED(wakeup);
    Q_UNUSED(notBeforeNs);
    return QByteArray();
#endif
}

#if defined(Q_OS_UNIX)
// Until untilNs only the wakeup is watched: the terminal driver would wake a
// poll on the port for every byte that comes.
HOT_PATH bool TSerialLine::SleepUntilNeeded(qint64 untilNs, qint64 deadlineNs, int wake, qint64 &nowNs,
                                            QByteArray &data)
{
    if (nowNs >= untilNs)
        return false;
    while (nowNs < untilNs) {
        pollfd fd{wake, POLLIN, 0};
        const timespec timeout = Timeout(untilNs - nowNs);
        const int ready = ::ppoll(&fd, wake >= 0 ? 1 : 0, &timeout, nullptr);
        if (ready > 0) {
            data = ReadDriver(TRead::Now);
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            Fail(ReasonText(errno));
            data.clear();
            return true;
        }
        nowNs = MonotonicNs();
    }
    // What the sleep was for is most likely there: read it without asking
    // first (in the blocking read, where it can be).
    if (!FBlocking || deadlineNs - nowNs < BLOCKING_READ_LEAD_NS) {
        data = ReadDriver(TRead::Now);
        return !data.isEmpty() || HasFailed();
    }
    return false;
}

// A reply most often comes within the first tenth of a second of the wait,
// and a read that waits for it is one system call where poll and read are
// two. The driver's timer ends the read after a tenth of silence, and a
// hang-up ends it at once (with nothing read): the poll after it then tells
// which. Raise ends it with a signal.
HOT_PATH bool TSerialLine::ReadBlocking(qint64 deadlineNs, TWakeup &wakeup, qint64 &nowNs, QByteArray &data)
{
    if (!FBlocking || deadlineNs - nowNs < BLOCKING_READ_LEAD_NS)
        return false;
    const TWakeup::TBlockingCall call(wakeup);
    if (call.Raised()) {
        data = ReadDriver(TRead::Now);
        return true;
    }
    data = ReadDriver(TRead::Waiting);
    nowNs = MonotonicNs();
    // The read began well before the deadline, and the driver's timer ends
    // it a tenth of a second after the last byte: one that ends past the
    // deadline was not held to the timer, and the line's waits poll from
    // now on.
    if (nowNs > deadlineNs && FHandle != -1)
        StopBlocking();
    if (!data.isEmpty() || HasFailed())
        return true;
    if (call.Raised()) {
        data = ReadDriver(TRead::Now);
        return true;
    }
    return false;
}

// Watches the port and the wakeup until one is ready or the deadline passes.
HOT_PATH QByteArray TSerialLine::PollUntil(qint64 deadlineNs, int port, int wake, qint64 nowNs)
{
    pollfd fds[2] = {{port, POLLIN, 0}, {wake, POLLIN, 0}};
    const nfds_t count = wake >= 0 ? 2 : 1;
    for (;;) {
        const timespec timeout = Timeout(deadlineNs - nowNs);
        const int ready = ::ppoll(fds, count, &timeout, nullptr);
        if (ready < 0 && errno != EINTR) {
            Fail(ReasonText(errno));
            return QByteArray();
        }
        if (ready > 0 && fds[0].revents != 0)
            return ReadDriver(TRead::Ready);
        if (ready > 0 && fds[1].revents != 0)
            return ReadDriver(TRead::Now);
        nowNs = MonotonicNs();
        if (nowNs >= deadlineNs)
            return ReadDriver(TRead::Now);
    }
}
#endif

// The port's descriptor, read directly (see TRead).
HOT_PATH QByteArray TSerialLine::ReadDriver(TRead how)
{
#if defined(Q_OS_UNIX)
    // A blocking descriptor would wait for a first byte: what is there now
    // is asked first.
    if (how == TRead::Now && FBlocking && DriverPending() <= 0) {
        FDrained = true;
        return QByteArray();
    }
    // One buffer for every read, handed out in place (see WaitRead): the
    // caller has taken the bytes before the next read.
    constexpr qsizetype chunk = sizeof FReadBuffer;
    for (;;) {
        const ssize_t got = ::read(int(FHandle), FReadBuffer, std::size_t(chunk));
        if (got > 0) {
            FDrained = got < chunk;
            return QByteArray::fromRawData(FReadBuffer, qsizetype(got));
        }
        if (got < 0 && errno == EINTR) {
            if (how == TRead::Waiting)
                return QByteArray(); // a Raise, or another signal: the caller looks
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            FDrained = true;
            return QByteArray();
        }
        // Nothing read: a timed read's silence or a hang-up, which the
        // caller's poll tells apart; where nothing was expected, simply
        // nothing there.
        if (got == 0 && how != TRead::Ready) {
            FDrained = how == TRead::Now;
            return QByteArray();
        }
        Fail(got == 0 || errno == EIO ? TLineTr::tr("устройство отключено или линия закрыта")
                                      : ReasonText(errno));
        return QByteArray(); // what came before went out with Failed
    }
#else
    Q_UNUSED(how);
    return QByteArray();
#endif
}

HOT_PATH void TSerialLine::SetReadTiming()
{
#if defined(Q_OS_UNIX)
    if (FReadTimingSet)
        return;
    FReadTimingSet = true;
    // VMIN 0 and VTIME READ_TIMER_TENTHS: a read returns as soon as a byte
    // is there, and after that much time with none. A non-blocking descriptor reads
    // what is there (EAGAIN for nothing, 0 bytes only at a hang-up); one
    // made blocking waits as VTIME says.
    const int handle = int(FHandle);
    termios settings{};
    if (::tcgetattr(handle, &settings) != 0)
        return;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = cc_t(READ_TIMER_TENTHS);
    if (::tcsetattr(handle, TCSANOW, &settings) != 0)
        return;
    // A read blocks only where the timer is known to end it: the settings
    // read back as made, raw input, the terminal's own line discipline, and
    // no pseudo-terminal's master (which keeps a read waiting for ever,
    // whatever the settings say). Anything else is read without blocking,
    // and its waits are polls, which keep their deadlines.
    termios made{};
    if (::tcgetattr(handle, &made) != 0 || made.c_cc[VMIN] != 0 || made.c_cc[VTIME] != cc_t(READ_TIMER_TENTHS)
        || (made.c_lflag & ICANON) != 0 || IsPtyMaster(handle))
        return;
#if defined(TIOCGETD) && defined(N_TTY)
    int discipline = -1;
    if (::ioctl(handle, TIOCGETD, &discipline) != 0 || discipline != N_TTY)
        return;
#endif
    const int flags = ::fcntl(handle, F_GETFL);
    FBlocking = flags != -1 && ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) == 0;
#endif
}

void TSerialLine::StopBlocking()
{
#if defined(Q_OS_UNIX)
    FBlocking = false;
    const int flags = ::fcntl(int(FHandle), F_GETFL);
    if (flags != -1)
        ::fcntl(int(FHandle), F_SETFL, flags | O_NONBLOCK);
#endif
}

void TSerialLine::PortReadyRead()
{
    // Also after the handlers: bytes the port takes in while they run are
    // not announced again.
    FPortHolds = true;
    if (!FDraining)
        Q_EMIT ReadyRead();
    FPortHolds = true;
}

void TSerialLine::PortError(QSerialPort::SerialPortError error)
{
    // A vanished line (a pulled adapter, a closed pseudo-terminal) floods
    // read errors and leaves the port open: close it on the first one.
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError
        && error != QSerialPort::WriteError)
        return;
    if (!FPort->isOpen() || HasFailed())
        return;
    // A line that hung up reads as end of file, and the port then reports
    // whatever system error came last (often a leftover of an earlier
    // ioctl): name what happened instead.
    Fail(error == QSerialPort::WriteError ? ReasonText(*FPort)
                                          : TLineTr::tr("устройство отключено или линия закрыта"));
}

void TSerialLine::Fail(const QString &reason)
{
    SetFailure({TPortFailureKind::Lost, FName, reason});
    FLeftover += FPort->readAll();
    FPort->close();
    Q_EMIT Failed(Failure());
}
