// The network line's RFC 2217 side: the port settings asked of the server
// while the line opens, what its answers decide about the open, and the
// settings it reports held against the request.

#include "Common/line/NetworkLine.h"

#include "Common/line/LineSettings.h"
#include "Common/line/LineTr.h"

#include <QTcpSocket>

#include <algorithm>

namespace {

TTelnetCodec::TPortSettings TelnetSettings(const TLineSettings &settings)
{
    using C = TTelnetCodec;
    C::TPortSettings out;
    out.BaudRate = std::uint32_t(std::max(0, settings.BaudRate));
    out.DataBits = std::uint8_t(settings.DataBits);
    switch (settings.Parity) {
    case TParity::None: out.Parity = C::TParityCode::None; break;
    case TParity::Odd: out.Parity = C::TParityCode::Odd; break;
    case TParity::Even: out.Parity = C::TParityCode::Even; break;
    case TParity::Mark: out.Parity = C::TParityCode::Mark; break;
    case TParity::Space: out.Parity = C::TParityCode::Space; break;
    }
    switch (settings.StopBits) {
    case TStopBits::One: out.StopBits = C::TStopCode::One; break;
    case TStopBits::OneAndHalf: out.StopBits = C::TStopCode::OneAndHalf; break;
    case TStopBits::Two: out.StopBits = C::TStopCode::Two; break;
    }
    switch (settings.FlowControl) {
    case TFlowControl::None: out.Flow = C::TFlowCode::None; break;
    case TFlowControl::Software: out.Flow = C::TFlowCode::Software; break;
    case TFlowControl::Hardware: out.Flow = C::TFlowCode::Hardware; break;
    }
    return out;
}

// The port settings in the settings file's words (ZarnFirm.ini), a code
// outside RFC 2217's table as its number.
QString ParityName(std::uint8_t code)
{
    switch (code) {
    case 1: return QStringLiteral("None");
    case 2: return QStringLiteral("Odd");
    case 3: return QStringLiteral("Even");
    case 4: return QStringLiteral("Mark");
    case 5: return QStringLiteral("Space");
    default: return TLineTr::tr("с кодом %1").arg(code);
    }
}

QString StopBitsName(std::uint8_t code)
{
    switch (code) {
    case 1: return QStringLiteral("1");
    case 2: return QStringLiteral("2");
    case 3: return QStringLiteral("1.5");
    default: return TLineTr::tr("с кодом %1").arg(code);
    }
}

} // namespace

void TNetworkLine::Negotiate(const TLineSettings &settings)
{
    const TTelnetCodec::TPortSettings port = TelnetSettings(settings);
    FAsked = port;
    FSocket->write(FCodec->Start() + TTelnetCodec::PortSettings(port));
    FSocket->flush();
    NoteHeld();
    // The server's report of the rate tells that its port is open and set;
    // a server turning us away closes instead.
    const auto full = [this] { return FData.size() >= OPEN_HOLD_BYTES; };
    WaitFor([&] { return FSocketFailed || FCodec->ComPortRefused() || FCodec->ServerBaudReported() || full(); },
            NEGOTIATION_TIMEOUT_MS);
    if (FSocketFailed)
        OpenFailed(ServerReason(FSocketError));
    const QString server = FAddress.Display();
    // A Telnet server without COM Port Control is not a raw port either:
    // over socket:// its Telnet would eat the image's 0xFF bytes.
    const QString enable = TLineTr::tr("его включают в настройках сервера (у ser2net: "
                                       "accepter: telnet(rfc2217),tcp,…)");
    if (FCodec->ComPortRefused())
        OpenFailed(TLineTr::tr("сервер %1 не поддерживает управление портом (RFC 2217); %2").arg(server, enable));
    if (FCodec->ComPortAgreed() && FCodec->ServerBaudReported()) {
        CheckOpeningRate();
        return;
    }
    if (full())
        OpenFailed(TLineTr::tr("сервер %1 прислал %2 КиБ данных, так и не закончив согласование Telnet")
                       .arg(server)
                       .arg(OPEN_HOLD_BYTES / 1024));
    // A server that agreed but does not acknowledge the settings is no
    // error (as a pseudo-terminal ignores modem lines); that its port runs
    // at the rate asked is then not known, and the user is told why the
    // open took its whole wait.
    if (FCodec->ComPortAgreed()) {
        FRateUnconfirmed = true;
        Warn(TLineTr::tr("сервер %1 согласился на управление портом (RFC 2217), но за %2 с не подтвердил "
                         "скорость %3: порт открыт, скорость на нём не проверена")
                 .arg(server)
                 .arg(NEGOTIATION_TIMEOUT_MS / 1000)
                 .arg(port.BaudRate));
        return;
    }
    NegotiationUnanswered(enable);
}

void TNetworkLine::CheckOpeningRate()
{
    // The server reports the rate its port runs at: one it could not set
    // cannot carry this upload.
    const QString server = FAddress.Display();
    const std::uint32_t rate = FCodec->ServerBaudRate();
    if (rate == 0)
        OpenFailed(TLineTr::tr("сервер %1 не смог установить скорость %2").arg(server).arg(FAsked.BaudRate));
    if (rate != FAsked.BaudRate)
        OpenFailed(TLineTr::tr("сервер %1 установил скорость %2 вместо %3")
                       .arg(server)
                       .arg(rate)
                       .arg(FAsked.BaudRate));
}

void TNetworkLine::NegotiationUnanswered(const QString &enable)
{
    const QString server = FAddress.Display();
    if (FCodec->SpokeTelnet())
        OpenFailed(TLineTr::tr("сервер %1 говорит по Telnet, но не согласился на управление портом (RFC 2217); %2")
                       .arg(server, enable));
    if (FReceived > 0)
        OpenFailed(TLineTr::tr("сервер %1 не ответил на согласование Telnet за %2 с; "
                               "порт без Telnet открывается как socket://%1")
                       .arg(server)
                       .arg(NEGOTIATION_TIMEOUT_MS / 1000));
    // Not one byte: a server that accepts and then hangs or is stopped, or
    // a raw port whose device is silent; the client cannot tell them apart.
    OpenFailed(TLineTr::tr("сервер %1 принял соединение, но за %2 с не прислал ни байта: он занят или "
                           "остановлен, или это порт без Telnet (такой открывается как socket://%1)")
                   .arg(server)
                   .arg(NEGOTIATION_TIMEOUT_MS / 1000));
}

void TNetworkLine::CheckPortReports()
{
    if (!FCodec->ComPortAgreed())
        return;
    const QString server = FAddress.Display();
    // The rate reported while the line opens decides the open (Negotiate);
    // one that comes only later can no longer stop it.
    if (FRateUnconfirmed && !FRateChecked && FCodec->ServerBaudReported()) {
        FRateChecked = true;
        const std::uint32_t rate = FCodec->ServerBaudRate();
        if (rate == 0)
            Warn(TLineTr::tr("сервер %1 не смог установить скорость %2").arg(server).arg(FAsked.BaudRate));
        else if (rate != FAsked.BaudRate)
            Warn(TLineTr::tr("сервер %1 установил скорость %2 вместо %3")
                     .arg(server)
                     .arg(rate)
                     .arg(FAsked.BaudRate));
    }
    // Each setting the server reports (0: none yet) is held against the
    // request once.
    const auto compare = [this, &server](bool &checked, std::uint8_t got, std::uint8_t asked, auto words) {
        if (checked || got == 0)
            return;
        checked = true;
        if (got != asked)
            Warn(TLineTr::tr("сервер %1 установил на своём порту %2").arg(server, words(got, asked)));
    };
    compare(FDataBitsChecked, FCodec->ServerDataBits(), std::uint8_t(FAsked.DataBits),
            [](std::uint8_t got, std::uint8_t asked) {
                return TLineTr::tr("%1 бит данных вместо %2").arg(int(got)).arg(int(asked));
            });
    compare(FParityChecked, FCodec->ServerParity(), std::uint8_t(FAsked.Parity),
            [](std::uint8_t got, std::uint8_t asked) {
                return TLineTr::tr("чётность %1 вместо %2").arg(ParityName(got), ParityName(asked));
            });
    compare(FStopBitsChecked, FCodec->ServerStopBits(), std::uint8_t(FAsked.StopBits),
            [](std::uint8_t got, std::uint8_t asked) {
                return TLineTr::tr("стоп-биты %1 вместо %2").arg(StopBitsName(got), StopBitsName(asked));
            });
}
