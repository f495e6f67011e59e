#pragma once
// A serial device server of the test's own making, for the ways servers
// answer an RFC 2217 client, or fail to: it listens on 127.0.0.1, runs on a
// thread of its own with plain sockets (so it keeps sending while the test
// thread waits inside the line's Open), serves one connection at a time and
// follows a script. It records the COM Port Control subnegotiations it
// receives, so a test sees what the client asked the server's port to be.
//
// Its Telnet is its own few lines, not the product's codec: a fault there
// must not hide a fault of the client.

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class TelnetPeer
{
public:
    struct TScript
    {
        // Sent as soon as a connection is accepted.
        QByteArray Greeting;
        // Then sent again and again, nothing read, until the client leaves.
        QByteArray Flood;
        // What to send for each WILL, WONT, DO or DONT the client sends
        // (verb, option); empty or unset: nothing.
        std::function<QByteArray(std::uint8_t verb, std::uint8_t option)> Answer;
        // SET-BAUDRATE's answer: the value's length (4 as RFC 2217 has it,
        // 8 as sredird sends it: the rate, then zeros) and the rate reported
        // (unset: the rate asked). The other COM Port Control commands are
        // answered with the value asked. 0: no command is answered.
        int RateValueBytes = 4;
        std::optional<std::uint32_t> RateReported;
        // How long the rate's answer waits (a slow server).
        int RateDelayMs = 0;
        // The data size, parity and stop size answered, in RFC 2217's
        // values (unset: the value asked).
        std::optional<std::uint8_t> DataBitsReported;
        std::optional<std::uint8_t> ParityReported;
        std::optional<std::uint8_t> StopBitsReported;
        // A device behind the server (a pseudo-terminal, a zarnsim's link):
        // the client's data goes to it and its bytes to the client, 0xFF
        // escaped, as a serial device server relays. Empty: none.
        QString Device;
    };

    explicit TelnetPeer(TScript script);
    ~TelnetPeer();

    TelnetPeer(const TelnetPeer &) = delete;
    TelnetPeer &operator=(const TelnetPeer &) = delete;

    // Starts listening; the port, 0 on failure.
    int Listen();

    // Each COM Port Control subnegotiation received, as its bytes after
    // IAC SB 44 up to IAC SE, with doubled 0xFF undone: "01 00 01 c2 00".
    QList<QByteArray> ComPortCommands() const;
    // Connections accepted so far.
    int Accepted() const { return FAccepted.load(); }

    // IAC verb option.
    static QByteArray Command(std::uint8_t verb, std::uint8_t option);
    // IAC SB 44 command value IAC SE, with 0xFF in the value doubled.
    static QByteArray ComPort(std::uint8_t command, const QByteArray &value);

private:
    void Run();
    void Serve(int client);
    void Received(int client, std::uint8_t byte);
    void Subnegotiation(int client);
    bool Send(int client, const QByteArray &bytes);
    void ToDevice(char byte);

    TScript FScript;
    int FListener = -1;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::atomic<int> FAccepted{0};
    mutable std::mutex FMutex;
    QList<QByteArray> FComPort;

    // The receiving side's Telnet state.
    enum class TState { Data, Iac, Verb, Sub, SubIac };
    TState FState = TState::Data;
    std::uint8_t FVerb = 0;
    QByteArray FSub;
    int FDevice = -1;
};
