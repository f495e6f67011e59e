/*
 * Plays a scripted Telnet serial server on one background thread. Listen opens the socket and
 * starts Run, which accepts a client and stays in Serve until that connection ends. Serve sends
 * the greeting, then either floods the client or relays bytes between it and an optional device,
 * passing each client byte through the state machine in Received. Finished subnegotiations are
 * recorded under a mutex for the test thread and answered as the script says. Waits on descriptors
 * are cut into short polls so that the stop flag is noticed.
 */
#include "TelnetPeer.h"

#include "Loopback.h"

#include <QFile>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr std::uint8_t IAC = 255, SB = 250, SE = 240, WILL = 251, COM_PORT = 44;
constexpr std::uint8_t SET_BAUDRATE = 1, SET_DATASIZE = 2, SET_PARITY = 3, SET_STOPSIZE = 4, SERVER_OFFSET = 100;
// How often the thread looks whether the test wants it to stop.
constexpr int POLL_MS = 20;

} // namespace

TelnetPeer::TelnetPeer(TScript script) : FScript(std::move(script)) {}

TelnetPeer::~TelnetPeer()
{
    // The flag goes up before the join, since the thread's loops end on it; the listener is closed
    // only afterwards, because Run polls it until then.
    FStop = true;
    if (FThread.joinable())
        FThread.join();
    if (FListener >= 0)
        ::close(FListener);
}

int TelnetPeer::Listen()
{
    const int port = ListenOnLoopback(4, FListener);
    if (port == 0)
        return 0;
    // The thread starts once FListener is set, as Run reads it without a lock.
    FThread = std::thread([this] { Run(); });
    return port;
}

QList<QByteArray> TelnetPeer::ComPortCommands() const
{
    // Returns a copy made under the lock, because the server thread may be appending meanwhile.
    const std::lock_guard<std::mutex> lock(FMutex);
    return FComPort;
}

QByteArray TelnetPeer::Command(std::uint8_t verb, std::uint8_t option)
{
    QByteArray out;
    out.append(char(IAC)).append(char(verb)).append(char(option));
    return out;
}

QByteArray TelnetPeer::ComPort(std::uint8_t command, const QByteArray &value)
{
    QByteArray out;
    out.append(char(IAC)).append(char(SB)).append(char(COM_PORT)).append(char(command));
    for (const char c : value) {
        out.append(c);
        // A lone 0xFF would read as the start of a command, so the value 01 FF goes out as 01 FF
        // FF.
        if (std::uint8_t(c) == IAC)
            out.append(c);
    }
    out.append(char(IAC)).append(char(SE));
    return out;
}

void TelnetPeer::Run()
{
    while (!FStop) {
        pollfd listener{FListener, POLLIN, 0};
        if (::poll(&listener, 1, POLL_MS) <= 0)
            continue;
        const int client = ::accept(FListener, nullptr, nullptr);
        if (client < 0)
            continue;
        ++FAccepted;
        // The previous client may have left in the middle of a command; its state must not swallow
        // the new client's first bytes.
        FState = TState::Data;
        Serve(client);
        ::close(client);
    }
}

void TelnetPeer::Serve(int client)
{
    if (!Send(client, FScript.Greeting))
        return;
    if (!FScript.Flood.isEmpty()) {
        // The work is in the condition: Send fails once the client has gone or a stop is asked
        // for, which ends the flood.
        while (!FStop && Send(client, FScript.Flood)) {
        }
        return;
    }
    if (!FScript.Device.isEmpty()) {
        // O_NONBLOCK makes a full device return EAGAIN, so ToDevice can keep watching FStop;
        // O_NOCTTY keeps the terminal from becoming the process's controlling one.
        FDevice = ::open(QFile::encodeName(FScript.Device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        // Raw, as a server sets its serial port: no echo, no line editing.
        termios raw{};
        if (FDevice >= 0 && ::tcgetattr(FDevice, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(FDevice, TCSANOW, &raw);
        }
    }
    char buffer[4096];
    while (!FStop) {
        pollfd in[2] = {{client, POLLIN, 0}, {FDevice, POLLIN, 0}};
        // With no device only the first entry is polled, and the second keeps its zero revents.
        if (::poll(in, FDevice >= 0 ? 2 : 1, POLL_MS) <= 0)
            continue;
        if (FDevice >= 0 && (in[1].revents & POLLIN)) {
            const ssize_t got = ::read(FDevice, buffer, sizeof buffer);
            QByteArray out;
            // A failed read gives -1: the loop is skipped and Send has nothing to do.
            for (ssize_t i = 0; i < got; ++i) {
                out.append(buffer[i]);
                if (std::uint8_t(buffer[i]) == IAC)
                    out.append(buffer[i]);
            }
            if (!Send(client, out))
                break;
        }
        // Hang-ups and errors go on to recv as well, whose result of 0 or less ends the
        // connection.
        if (!(in[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i)
            Received(client, std::uint8_t(buffer[i]));
    }
    if (FDevice >= 0)
        ::close(FDevice);
    // Serve runs again for the next client, which must not find a closed descriptor here.
    FDevice = -1;
}

void TelnetPeer::ToDevice(char byte)
{
    // The device takes a few bytes at a time; a pseudo-terminal's buffer
    // holds far more than a request.
    while (FDevice >= 0 && !FStop && ::write(FDevice, &byte, 1) != 1) {
        // A full buffer or an interrupted call is retried; any other error drops the byte.
        if (errno != EAGAIN && errno != EINTR)
            return;
        pollfd out{FDevice, POLLOUT, 0};
        ::poll(&out, 1, POLL_MS);
    }
}

bool TelnetPeer::Send(int client, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // Waits for room, looking now and then whether to stop: a client
        // that reads nothing leaves a blocking send hanging for ever.
        pollfd out{client, POLLOUT, 0};
        if (FStop)
            return false;
        const int ready = ::poll(&out, 1, POLL_MS);
        if (ready == 0)
            continue;
        if (ready < 0 || (out.revents & (POLLERR | POLLHUP)))
            return false;
        // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE that
        // would end the test process.
        const ssize_t sent = ::send(client, bytes.constData() + done, size_t(bytes.size() - done),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        // A send may take only part of the bytes; the next round continues from there.
        if (sent > 0)
            done += sent;
    }
    return true;
}

void TelnetPeer::Received(int client, std::uint8_t byte)
{
    switch (FState) {
    case TState::Data:
        if (byte == IAC)
            FState = TState::Iac;
        else
            ToDevice(char(byte));
        break;
    case TState::Iac:
        if (byte == IAC) {
            ToDevice(char(byte));
            FState = TState::Data;
        } else if (byte >= WILL) {
            FVerb = byte;
            FState = TState::Verb;
        } else if (byte == SB) {
            FSub.clear();
            FState = TState::Sub;
        } else {
            // Other commands carry no option, so the next byte is data again.
            FState = TState::Data;
        }
        break;
    case TState::Verb:
        if (FScript.Answer)
            Send(client, FScript.Answer(FVerb, byte));
        FState = TState::Data;
        break;
    case TState::Sub:
        if (byte == IAC)
            FState = TState::SubIac;
        else
            FSub.append(char(byte));
        break;
    case TState::SubIac:
        if (byte == IAC) {
            // A doubled 0xFF inside the subnegotiation is stored once.
            FSub.append(char(byte));
            FState = TState::Sub;
        } else {
            Subnegotiation(client);
            FState = byte == SE ? TState::Data : TState::Iac;
        }
        break;
    }
}

void TelnetPeer::Subnegotiation(int client)
{
    // Needs the option and a command byte, which makes command[0] below valid.
    if (FSub.size() < 2 || std::uint8_t(FSub[0]) != COM_PORT)
        return;
    const QByteArray command = FSub.mid(1);
    {
        // Held for the append alone, so a delayed or blocked answer does not hold up
        // ComPortCommands.
        const std::lock_guard<std::mutex> lock(FMutex);
        FComPort.append(command);
    }
    const std::uint8_t code = std::uint8_t(command[0]);
    const QByteArray value = command.mid(1);
    // Checked after recording, so the test sees commands that get no answer too.
    if (FScript.RateValueBytes == 0)
        return;
    if (code != SET_BAUDRATE) {
        const std::optional<std::uint8_t> reported = code == SET_DATASIZE  ? FScript.DataBitsReported
                                                     : code == SET_PARITY   ? FScript.ParityReported
                                                     : code == SET_STOPSIZE ? FScript.StopBitsReported
                                                                            : std::nullopt;
        // An answer's code is the request's plus 100: SET_DATASIZE, 2, is answered with 102.
        Send(client, ComPort(code + SERVER_OFFSET, reported ? QByteArray(1, char(*reported)) : value));
        return;
    }
    if (value.size() != 4)
        return;
    if (FScript.RateDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(FScript.RateDelayMs));
    QByteArray reported = value;
    if (FScript.RateReported) {
        const std::uint32_t rate = *FScript.RateReported;
        reported = QByteArray();
        // Most significant byte first: 115200 is 0x0001C200 and goes out as 00 01 C2 00.
        reported.append(char(rate >> 24)).append(char(rate >> 16)).append(char(rate >> 8)).append(char(rate));
    }
    // Pads with zeros at the end or cuts to the scripted length: 8 gives the rate and four zeros,
    // 2 only its upper two bytes.
    reported = reported.leftJustified(FScript.RateValueBytes, '\0', true);
    Send(client, ComPort(SET_BAUDRATE + SERVER_OFFSET, reported));
}
