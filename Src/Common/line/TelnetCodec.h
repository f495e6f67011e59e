#pragma once
// The client side of Telnet (RFC 854/855) with the COM Port Control option
// (RFC 2217), as bytes in and bytes out; the socket is the caller's.
//
// Encode turns the device's bytes into what goes on the connection; Decode
// takes whatever the server sent (any split, a command cut in half included)
// and returns only the device's bytes, keeping the server's commands,
// option answers and notifications out of them. Answers the protocol owes
// the server collect in TakeAnswers.

#include <QByteArray>

#include <array>
#include <cstdint>

class TTelnetCodec
{
public:
    // Telnet's bytes and the options this client knows.
    enum : std::uint8_t {
        SE = 240, NOP = 241, SB = 250, WILL = 251, WONT = 252, DO = 253, DONT = 254, IAC = 255,
        OPT_BINARY = 0, OPT_ECHO = 1, OPT_SGA = 3, OPT_COM_PORT = 44,
    };
    // COM Port Control commands, client to server; the server answers with
    // the same code plus SERVER_OFFSET.
    enum : std::uint8_t {
        CPC_SET_BAUDRATE = 1, CPC_SET_DATASIZE = 2, CPC_SET_PARITY = 3, CPC_SET_STOPSIZE = 4,
        CPC_SET_CONTROL = 5, CPC_NOTIFY_LINESTATE = 6, CPC_NOTIFY_MODEMSTATE = 7,
        CPC_SERVER_OFFSET = 100,
    };

    TTelnetCodec();

    // What the client says on connecting: it will speak COM Port Control,
    // and it wants binary transmission both ways and no go-aheads.
    QByteArray Start();
    // The server's port settings in RFC 2217's values.
    enum class TParityCode : std::uint8_t { None = 1, Odd = 2, Even = 3, Mark = 4, Space = 5 };
    enum class TStopCode : std::uint8_t { One = 1, Two = 2, OneAndHalf = 3 };
    enum class TFlowCode : std::uint8_t { None = 1, Software = 2, Hardware = 3 };
    struct TPortSettings
    {
        std::uint32_t BaudRate = 19200;
        std::uint8_t DataBits = 8;
        TParityCode Parity = TParityCode::None;
        TStopCode StopBits = TStopCode::One;
        TFlowCode Flow = TFlowCode::None;
    };
    // The subnegotiations that set the server's port: rate, data bits,
    // parity, stop bits, flow control, and DTR and RTS held inactive as on a
    // local port (RTS is left to hardware flow control when that is on).
    static QByteArray PortSettings(const TPortSettings &settings);

    // The device's bytes as they go on the connection.
    QByteArray Encode(const std::uint8_t *bytes, int count) const;
    // The device's bytes among what the server sent.
    QByteArray Decode(const char *bytes, int count);
    // Option answers owed to the server since the last call.
    QByteArray TakeAnswers();

    // Whether the first bytes a server sent on a connection are Telnet
    // negotiation (IAC WILL, WONT, DO or DONT and an option): a Telnet
    // server greets so at once, a raw port passes only the device's bytes.
    enum class TGreeting { Unknown, Telnet, NotTelnet };
    static TGreeting Greeting(const QByteArray &first);

    // The server agreed to COM Port Control / refused it (DONT, or WONT
    // before it agreed: either way it will not take the port's settings).
    bool ComPortAgreed() const { return FUs[OPT_COM_PORT] == Yes; }
    bool ComPortRefused() const { return FComPortRefused; }
    // The server sent at least one Telnet command (an option request or
    // answer, a subnegotiation, NOP...), not only data.
    bool SpokeTelnet() const { return FSpokeTelnet; }
    // The rate the server last reported for its port, and whether it
    // reported one at all (a report of 0 is a rate it could not set).
    std::uint32_t ServerBaudRate() const { return FServerBaud; }
    bool ServerBaudReported() const { return FServerBaudReported; }
    // The data size, parity and stop size the server last reported for its
    // port, in RFC 2217's values as sent (a server may answer another value
    // than asked, or one outside the table); 0 until it reports one.
    std::uint8_t ServerDataBits() const { return FServerDataBits; }
    std::uint8_t ServerParity() const { return FServerParity; }
    std::uint8_t ServerStopBits() const { return FServerStopBits; }
    // Number of COM Port Control answers and notifications seen so far.
    int ServerReports() const { return FServerReports; }

private:
    enum TOptionState : std::uint8_t { No, Yes, WantYes };
    enum class TState { Data, Cr, Iac, Verb, Sub, SubIac };

    // The byte after an IAC in the data: an escaped 0xFF, or a command.
    void Command(std::uint8_t b, QByteArray &data);
    // A byte of a subnegotiation, kept up to MaxSubnegotiation.
    void KeepSubByte(std::uint8_t b);
    void Negotiate(std::uint8_t verb, std::uint8_t option);
    void Subnegotiation();
    void Say(std::uint8_t verb, std::uint8_t option);

    std::array<TOptionState, 256> FUs{};  // options on the client's side
    std::array<TOptionState, 256> FHim{}; // options on the server's side
    TState FState = TState::Data;
    std::uint8_t FVerb = 0;
    QByteArray FSub;   // a subnegotiation being received, without IAC SB and IAC SE
    bool FSubTooLong = false;
    QByteArray FAnswers;
    bool FComPortRefused = false;
    bool FSpokeTelnet = false;
    std::uint32_t FServerBaud = 0;
    bool FServerBaudReported = false;
    std::uint8_t FServerDataBits = 0;
    std::uint8_t FServerParity = 0;
    std::uint8_t FServerStopBits = 0;
    int FServerReports = 0;
};
