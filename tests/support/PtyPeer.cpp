/*
 * Holds both ends of a raw pseudo-terminal and turns what arrives at the master into whole request
 * frames. The socket notifier calls readMaster from the event loop, so requests are seen only
 * while that loop runs. Bytes gather in FPending until a frame is complete, which is then recorded
 * and passed to the callback.
 */
#include "PtyPeer.h"

#include "Wire.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyPeer::PtyPeer(QObject *parent) : QObject(parent)
{
    int slave = -1;
    char name[256] = {};
    if (::openpty(&FMaster, &slave, name, nullptr, nullptr) != 0)
        return;
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    FSpareSlave = slave;
    FSlavePath = QString::fromLocal8Bit(name);
    ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    FNotifier = new QSocketNotifier(FMaster, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &PtyPeer::readMaster);
}

PtyPeer::~PtyPeer()
{
    hangUp();
}

void PtyPeer::hangUp()
{
    // The notifier goes quiet before its descriptor is closed, or it would watch a number the
    // system may hand out again.
    if (FNotifier)
        FNotifier->setEnabled(false);
    if (FMaster >= 0)
        ::close(FMaster);
    if (FSpareSlave >= 0)
        ::close(FSpareSlave);
    // With both at -1 a second call, such as the destructor's after a test's own, closes nothing,
    // and send() returns at once.
    FMaster = FSpareSlave = -1;
}

void PtyPeer::send(const QByteArray &bytes)
{
    if (FMaster < 0)
        return;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(FMaster, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return;
        done += n;
    }
}

QByteArray PtyPeer::replyFrame(quint8 code, const QByteArray &data)
{
    const std::vector<std::uint8_t> frame = Wire::Frame(
        Wire::DEVICE_START, code, reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(data.size()));
    return QByteArray(reinterpret_cast<const char *>(frame.data()), qsizetype(frame.size()));
}

void PtyPeer::readMaster()
{
    char buffer[4096];
    const ssize_t n = ::read(FMaster, buffer, sizeof buffer);
    if (n <= 0)
        return;
    FPending.append(buffer, int(n));
    // Requests arrive whole from the program; split them by their length byte.
    // Deliberately not the link's receive parser: the peer checks what the
    // link sends from outside, so it shares none of its scanning.
    while (FPending.size() >= 2) {
        const int start = int(FPending.indexOf(char(Wire::HOST_START)));
        if (start < 0) {
            FPending.clear();
            break;
        }
        FPending.remove(0, start);
        if (FPending.size() < 2)
            break;
        // The cast keeps a length byte of 128 or more from turning negative where char is signed.
        const int size = std::uint8_t(FPending[1]) + Wire::FRAME_OVERHEAD;
        if (FPending.size() < size)
            break;
        const QByteArray frame = FPending.left(size);
        // The frame leaves the buffer before the callback runs, so a callback that spins the event
        // loop and re-enters here does not meet it twice.
        FPending.remove(0, size);
        FRequests.append(frame);
        if (onRequest)
            onRequest(frame);
    }
}
