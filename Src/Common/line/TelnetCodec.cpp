#include "Common/line/TelnetCodec.h"

namespace {

// A subnegotiation longer than this is no COM Port Control report; it is
// skipped up to its end without being kept.
constexpr int MaxSubnegotiation = 64;

// SET-CONTROL values.
constexpr std::uint8_t CONTROL_DTR_OFF = 9;
constexpr std::uint8_t CONTROL_RTS_OFF = 12;

void AppendEscaped(QByteArray &out, std::uint8_t byte)
{
    out.append(char(byte));
    if (byte == TTelnetCodec::IAC)
        out.append(char(byte));
}

QByteArray ComPortCommand(std::uint8_t command, const QByteArray &value)
{
    QByteArray out;
    out.append(char(TTelnetCodec::IAC)).append(char(TTelnetCodec::SB)).append(char(TTelnetCodec::OPT_COM_PORT));
    out.append(char(command));
    for (const char c : value)
        AppendEscaped(out, std::uint8_t(c));
    out.append(char(TTelnetCodec::IAC)).append(char(TTelnetCodec::SE));
    return out;
}

QByteArray OneByte(std::uint8_t value)
{
    return QByteArray(1, char(value));
}

// What this client lets either side do. The server's echo is refused: the
// device's bytes must come back only from the device.
bool ClientMay(std::uint8_t option)
{
    return option == TTelnetCodec::OPT_BINARY || option == TTelnetCodec::OPT_SGA
           || option == TTelnetCodec::OPT_COM_PORT;
}

bool ServerMay(std::uint8_t option)
{
    return option == TTelnetCodec::OPT_BINARY || option == TTelnetCodec::OPT_SGA;
}

} // namespace

TTelnetCodec::TTelnetCodec() = default;

QByteArray TTelnetCodec::Start()
{
    Say(WILL, OPT_COM_PORT);
    FUs[OPT_COM_PORT] = WantYes;
    Say(WILL, OPT_BINARY);
    FUs[OPT_BINARY] = WantYes;
    Say(DO, OPT_BINARY);
    FHim[OPT_BINARY] = WantYes;
    Say(DO, OPT_SGA);
    FHim[OPT_SGA] = WantYes;
    return TakeAnswers();
}

QByteArray TTelnetCodec::PortSettings(const TPortSettings &settings)
{
    const std::uint32_t baud = settings.BaudRate;
    QByteArray rate;
    rate.append(char(baud >> 24)).append(char(baud >> 16)).append(char(baud >> 8)).append(char(baud));
    QByteArray out = ComPortCommand(CPC_SET_BAUDRATE, rate);
    out += ComPortCommand(CPC_SET_DATASIZE, OneByte(settings.DataBits));
    out += ComPortCommand(CPC_SET_PARITY, OneByte(std::uint8_t(settings.Parity)));
    out += ComPortCommand(CPC_SET_STOPSIZE, OneByte(std::uint8_t(settings.StopBits)));
    out += ComPortCommand(CPC_SET_CONTROL, OneByte(std::uint8_t(settings.Flow)));
    out += ComPortCommand(CPC_SET_CONTROL, OneByte(CONTROL_DTR_OFF));
    if (settings.Flow != TFlowCode::Hardware)
        out += ComPortCommand(CPC_SET_CONTROL, OneByte(CONTROL_RTS_OFF));
    return out;
}

QByteArray TTelnetCodec::Encode(const std::uint8_t *bytes, int count) const
{
    // Until the server takes binary data a carriage return goes as CR NUL
    // (RFC 854), or the server would swallow the byte behind it.
    const bool binary = FUs[OPT_BINARY] == Yes;
    QByteArray out;
    out.reserve(count + 8);
    for (int i = 0; i < count; ++i) {
        AppendEscaped(out, bytes[i]);
        if (!binary && bytes[i] == '\r')
            out.append('\0');
    }
    return out;
}

QByteArray TTelnetCodec::Decode(const char *bytes, int count)
{
    QByteArray data;
    data.reserve(count);
    for (int i = 0; i < count; ++i) {
        const std::uint8_t b = std::uint8_t(bytes[i]);
        switch (FState) {
        case TState::Cr:
            FState = TState::Data;
            if (b == 0)
                break; // CR NUL is a bare carriage return
            [[fallthrough]];
        case TState::Data:
            if (b == IAC) {
                FState = TState::Iac;
            } else {
                data.append(char(b));
                if (b == '\r' && FHim[OPT_BINARY] != Yes)
                    FState = TState::Cr;
            }
            break;
        case TState::Iac:
            Command(b, data);
            break;
        case TState::Verb:
            Negotiate(FVerb, b);
            FState = TState::Data;
            break;
        case TState::Sub:
            if (b == IAC)
                FState = TState::SubIac;
            else
                KeepSubByte(b);
            break;
        case TState::SubIac:
            if (b == SE) {
                if (!FSubTooLong)
                    Subnegotiation();
                FState = TState::Data;
            } else if (b == IAC) {
                KeepSubByte(b);
                FState = TState::Sub;
            } else {
                // A subnegotiation without its end (RFC 855 leaves this to
                // the receiver): drop it and read the command that came.
                FState = TState::Iac;
                --i;
            }
            break;
        }
    }
    return data;
}

void TTelnetCodec::Command(std::uint8_t b, QByteArray &data)
{
    if (b == IAC) {
        data.append(char(b));
        FState = TState::Data;
        return;
    }
    FSpokeTelnet = true;
    if (b >= WILL) {
        FVerb = b;
        FState = TState::Verb;
    } else if (b == SB) {
        FSub.clear();
        FSubTooLong = false;
        FState = TState::Sub;
    } else {
        FState = TState::Data; // NOP, go-ahead, break, a stray SE: no data
    }
}

void TTelnetCodec::KeepSubByte(std::uint8_t b)
{
    if (FSub.size() < MaxSubnegotiation)
        FSub.append(char(b));
    else
        FSubTooLong = true;
}

TTelnetCodec::TGreeting TTelnetCodec::Greeting(const QByteArray &first)
{
    if (first.isEmpty())
        return TGreeting::Unknown;
    if (std::uint8_t(first[0]) != IAC)
        return TGreeting::NotTelnet;
    if (first.size() < 2)
        return TGreeting::Unknown;
    const std::uint8_t verb = std::uint8_t(first[1]);
    if (verb < WILL || verb > DONT)
        return TGreeting::NotTelnet; // IAC IAC is a data byte 0xFF, the rest no greeting
    return first.size() < 3 ? TGreeting::Unknown : TGreeting::Telnet;
}

QByteArray TTelnetCodec::TakeAnswers()
{
    QByteArray answers;
    answers.swap(FAnswers);
    return answers;
}

void TTelnetCodec::Say(std::uint8_t verb, std::uint8_t option)
{
    FAnswers.append(char(IAC)).append(char(verb)).append(char(option));
}

// RFC 1143's rules, without its queue (this client never changes its mind):
// a request is answered only when it changes the option's state, which keeps
// both sides out of an endless loop of answers.
void TTelnetCodec::Negotiate(std::uint8_t verb, std::uint8_t option)
{
    const bool serverSide = verb == WILL || verb == WONT;
    const bool enable = verb == WILL || verb == DO;
    TOptionState &state = serverSide ? FHim[option] : FUs[option];
    const bool allowed = serverSide ? ServerMay(option) : ClientMay(option);
    const std::uint8_t yes = serverSide ? DO : WILL;
    const std::uint8_t no = serverSide ? DONT : WONT;

    if (enable) {
        if (state == No) {
            if (allowed) {
                state = Yes;
                Say(yes, option);
            } else {
                Say(no, option);
            }
        } else if (state == WantYes) {
            state = Yes;
        }
        return;
    }
    if (state == Yes)
        Say(no, option);
    // COM Port Control is the client's option: the server's DONT refuses
    // it, and a WONT before it agreed can only mean the same (some servers
    // answer WILL with WONT).
    if (option == OPT_COM_PORT && (serverSide ? FUs[OPT_COM_PORT] == WantYes : state != No))
        FComPortRefused = true;
    state = No;
}

void TTelnetCodec::Subnegotiation()
{
    if (FSub.size() < 2 || std::uint8_t(FSub[0]) != OPT_COM_PORT)
        return;
    const std::uint8_t command = std::uint8_t(FSub[1]);
    if (command < CPC_SERVER_OFFSET)
        return; // a client's command: the server asks for our signature, which is optional
    ++FServerReports;
    // The rate is the value's first four bytes: sredird sends eight.
    if (command == CPC_SERVER_OFFSET + CPC_SET_BAUDRATE && FSub.size() >= 6) {
        FServerBaudReported = true;
        const auto *v = reinterpret_cast<const std::uint8_t *>(FSub.constData()) + 2;
        FServerBaud = std::uint32_t(v[0]) << 24 | std::uint32_t(v[1]) << 16 | std::uint32_t(v[2]) << 8 | v[3];
        return;
    }
    if (FSub.size() < 3)
        return;
    const std::uint8_t value = std::uint8_t(FSub[2]);
    switch (command - CPC_SERVER_OFFSET) {
    case CPC_SET_DATASIZE: FServerDataBits = value; break;
    case CPC_SET_PARITY: FServerParity = value; break;
    case CPC_SET_STOPSIZE: FServerStopBits = value; break;
    default: break;
    }
}
