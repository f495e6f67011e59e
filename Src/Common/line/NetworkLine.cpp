#include "Common/line/NetworkLine.h"

#include "Common/line/LineSettings.h"
#include "Common/line/Wakeup.h"
#include "Common/base/Errors.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopedValueRollback>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>

#if defined(Q_OS_UNIX)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#endif

namespace {

const QString RawScheme = QStringLiteral("socket");
const QString TelnetScheme = QStringLiteral("rfc2217");

// A server that turns a client away (ser2net: "Port already in use") says
// so in one short line and closes; that line is the reason to show.
QString ServerWords(const QByteArray &data)
{
    if (data.isEmpty() || data.size() > 200)
        return QString();
    for (const char c : data)
        if ((c < 0x20 || c > 0x7e) && c != '\r' && c != '\n' && c != '\t')
            return QString();
    const QString words = QString::fromLatin1(data).trimmed();
    return words.isEmpty() ? QString() : QStringLiteral(": «%1»").arg(words);
}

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
    default: return QStringLiteral("с кодом %1").arg(code);
    }
}

QString StopBitsName(std::uint8_t code)
{
    switch (code) {
    case 1: return QStringLiteral("1");
    case 2: return QStringLiteral("2");
    case 3: return QStringLiteral("1.5");
    default: return QStringLiteral("с кодом %1").arg(code);
    }
}

} // namespace

QString TNetworkLine::TAddress::Display() const
{
    return Host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(Host).arg(Port)
                                           : QStringLiteral("%1:%2").arg(Host).arg(Port);
}

bool TNetworkLine::IsNetworkName(const QString &portName)
{
    return portName.startsWith(RawScheme + QLatin1String("://"), Qt::CaseInsensitive)
           || portName.startsWith(TelnetScheme + QLatin1String("://"), Qt::CaseInsensitive);
}

TNetworkLine::TAddress TNetworkLine::ParseName(const QString &portName)
{
    TAddress address;
    const QUrl url(portName, QUrl::StrictMode);
    if (!url.isValid() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()
        || !(url.path().isEmpty() || url.path() == QLatin1String("/")))
        return address;
    const QString scheme = url.scheme().toLower();
    if (scheme != RawScheme && scheme != TelnetScheme)
        return address;
    const int port = url.port();
    if (url.host().isEmpty() || port < 1 || port > 65535)
        return address;
    address.Valid = true;
    address.Kind = scheme == RawScheme ? TKind::Raw : TKind::Rfc2217;
    address.Host = url.host();
    address.Port = quint16(port);
    return address;
}

TNetworkLine::TNetworkLine(QObject *owner) : TLine(owner), FSocket(new QTcpSocket(this))
{
    connect(FSocket, &QTcpSocket::readyRead, this, &TNetworkLine::SocketReadyRead);
    connect(FSocket, &QTcpSocket::errorOccurred, this, &TNetworkLine::SocketError);
}

TNetworkLine::~TNetworkLine()
{
    FSocket->disconnect(this);
    FSocket->abort();
}

void TNetworkLine::Open(const TLineSettings &settings)
{
    if (FOpen)
        return;
    SetFailure({});
    FData.clear();
    FFirst.clear();
    FGreeting = TTelnetCodec::TGreeting::Unknown;
    FReceived = 0;
    FPeakHeld = 0;
    FSocketFailed = false;
    FRateUnconfirmed = FRateChecked = FDataBitsChecked = FParityChecked = FStopBitsChecked = false;
    FHeldWarnings.clear();
    FName = settings.PortName;
    FAddress = ParseName(FName);
    if (!FAddress.Valid)
        throw TPortError({TPortFailureKind::Open, FName,
                          QStringLiteral("сетевой порт записывается как socket://УЗЕЛ:ПОРТ или rfc2217://УЗЕЛ:ПОРТ")});
    FCodec.reset(FAddress.Kind == TKind::Rfc2217 ? new TTelnetCodec : nullptr);
    {
        const QScopedValueRollback<bool> opening(FOpening, true);
        // Nobody reads the device's bytes yet: the socket buffers no more
        // than this of them (Take holds the rest back, see OPEN_HOLD_BYTES).
        FSocket->setReadBufferSize(SOCKET_BUFFER_BYTES);
        QElapsedTimer connectTime;
        connectTime.start();
        Connect();
        if (FCodec)
            Negotiate(settings);
        else
            Settle(connectTime.elapsed());
    }
    FOpen = true;
    // The link reads from now on: what was held back comes with the next
    // reads, and the system's next bytes are taken as they come.
    FSocket->setReadBufferSize(0);
    for (const QString &warning : std::exchange(FHeldWarnings, QStringList()))
        Q_EMIT Warning(warning);
    // The device's bytes that came while the line opened are announced now.
    if (!FData.isEmpty() || FSocket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (FOpen && (!FData.isEmpty() || FSocket->bytesAvailable() > 0))
                    Q_EMIT ReadyRead();
            },
            Qt::QueuedConnection);
}

bool TNetworkLine::WaitFor(const std::function<bool()> &done, int timeoutMs)
{
    // Sleeps until the socket, the deadline or the link's cancel has news,
    // handling every event meanwhile (the window's too, its Cancel among
    // them); the socket's own handlers run first.
    EndIfCancelled();
    if (done())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    connect(FSocket, &QTcpSocket::connected, &loop, check);
    connect(FSocket, &QTcpSocket::readyRead, &loop, check);
    connect(FSocket, &QTcpSocket::errorOccurred, &loop, check);
    // The cancel's descriptor is readable once it is raised, from whatever
    // thread or signal handler raised it.
    std::unique_ptr<QSocketNotifier> cancel;
    if (OpenCancel() && OpenCancel()->Handle() >= 0) {
        cancel = std::make_unique<QSocketNotifier>(OpenCancel()->Handle(), QSocketNotifier::Read);
        connect(cancel.get(), &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    }
    deadline.start(timeoutMs);
    loop.exec();
    cancel.reset();
    EndIfCancelled();
    return done();
}

void TNetworkLine::EndIfCancelled()
{
    if (OpenCancel() && OpenCancel()->IsRaised())
        OpenFailed(QStringLiteral("открытие прервано"));
}

void TNetworkLine::Connect()
{
    // The name is looked up and each of its addresses tried in turn, all
    // within the one deadline.
    FSocket->connectToHost(FAddress.Host, FAddress.Port);
    const bool settled = WaitFor(
        [this] { return FSocketFailed || FSocket->state() == QAbstractSocket::ConnectedState; }, CONNECT_TIMEOUT_MS);
    if (!settled) {
        const bool lookingUp = FSocket->state() == QAbstractSocket::HostLookupState;
        OpenFailed(lookingUp ? QStringLiteral("имя узла «%1» не удалось найти за %2 с")
                                   .arg(FAddress.Host)
                                   .arg(CONNECT_TIMEOUT_MS / 1000)
                             : QStringLiteral("сервер %1 не ответил за %2 с")
                                   .arg(FAddress.Display())
                                   .arg(CONNECT_TIMEOUT_MS / 1000));
    }
    if (FSocketFailed)
        OpenFailed(ServerReason(FSocketError));
    FSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    RearmQuickAck();
}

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
    const QString enable = QStringLiteral("его включают в настройках сервера (у ser2net: "
                                          "accepter: telnet(rfc2217),tcp,…)");
    if (FCodec->ComPortRefused())
        OpenFailed(QStringLiteral("сервер %1 не поддерживает управление портом (RFC 2217); %2").arg(server, enable));
    if (FCodec->ComPortAgreed() && FCodec->ServerBaudReported()) {
        // The server reports the rate its port runs at: one it could not
        // set cannot carry this upload.
        const std::uint32_t rate = FCodec->ServerBaudRate();
        if (rate == 0)
            OpenFailed(QStringLiteral("сервер %1 не смог установить скорость %2").arg(server).arg(port.BaudRate));
        if (rate != port.BaudRate)
            OpenFailed(QStringLiteral("сервер %1 установил скорость %2 вместо %3")
                           .arg(server)
                           .arg(rate)
                           .arg(port.BaudRate));
        return;
    }
    if (full())
        OpenFailed(QStringLiteral("сервер %1 прислал %2 КиБ данных, так и не закончив согласование Telnet")
                       .arg(server)
                       .arg(OPEN_HOLD_BYTES / 1024));
    // A server that agreed but does not acknowledge the settings is no
    // error (as a pseudo-terminal ignores modem lines); that its port runs
    // at the rate asked is then not known, and the user is told why the
    // open took its whole wait.
    if (FCodec->ComPortAgreed()) {
        FRateUnconfirmed = true;
        Warn(QStringLiteral("сервер %1 согласился на управление портом (RFC 2217), но за %2 с не подтвердил "
                            "скорость %3: порт открыт, скорость на нём не проверена")
                 .arg(server)
                 .arg(NEGOTIATION_TIMEOUT_MS / 1000)
                 .arg(port.BaudRate));
        return;
    }
    if (FCodec->SpokeTelnet())
        OpenFailed(QStringLiteral("сервер %1 говорит по Telnet, но не согласился на управление портом (RFC 2217); %2")
                       .arg(server, enable));
    if (FReceived > 0)
        OpenFailed(QStringLiteral("сервер %1 не ответил на согласование Telnet за %2 с; "
                                  "порт без Telnet открывается как socket://%1")
                       .arg(server)
                       .arg(NEGOTIATION_TIMEOUT_MS / 1000));
    // Not one byte: a server that accepts and then hangs or is stopped, or
    // a raw port whose device is silent; the client cannot tell them apart.
    OpenFailed(QStringLiteral("сервер %1 принял соединение, но за %2 с не прислал ни байта: он занят или "
                              "остановлен, или это порт без Telnet (такой открывается как socket://%1)")
                   .arg(server)
                   .arg(NEGOTIATION_TIMEOUT_MS / 1000));
}

void TNetworkLine::Settle(qint64 connectMs)
{
    // A raw server turns a client away right after accepting it (ser2net:
    // its port busy with another client, its device missing). Its line and
    // close come about one round trip later; waiting that long keeps such a
    // server a failure to open, not a connection lost in the first request.
    // A Telnet server greets in the same moment.
    const int ms = int(std::clamp<qint64>(2 * connectMs + 20, 20, 500));
    WaitFor([this] { return FSocketFailed || FGreeting == TTelnetCodec::TGreeting::Telnet; }, ms);
    if (FGreeting == TTelnetCodec::TGreeting::Telnet)
        OpenFailed(TelnetServerReason());
    if (FSocketFailed)
        OpenFailed(ServerReason(FSocketError));
}

void TNetworkLine::Close()
{
    if (!FOpen)
        return;
    FOpen = false;
    FSocket->disconnectFromHost();
    if (FSocket->state() != QAbstractSocket::UnconnectedState)
        FSocket->abort();
}

bool TNetworkLine::IsOpen() const
{
    return FOpen;
}

void TNetworkLine::Write(const std::uint8_t *bytes, int count)
{
    if (!FOpen)
        throw TPortError(HasFailed() ? Failure() : TPortFailure{TPortFailureKind::NotOpen, FName});
    const QByteArray out = FCodec ? FCodec->Encode(bytes, count)
                                  : QByteArray(reinterpret_cast<const char *>(bytes), count);
    // One frame, one send: the socket's buffer is handed over at once, not
    // at the next event.
    const qint64 written = FSocket->write(out);
    if (written == out.size())
        FSocket->flush();
    if (HasFailed())
        throw TPortError(Failure());
    if (written != out.size())
        throw TPortError({TPortFailureKind::Send, FName, FSocket->errorString()});
}

QByteArray TNetworkLine::Read()
{
    if (FSocket->bytesAvailable() > 0)
        Take();
    return std::exchange(FData, QByteArray());
}

QByteArray TNetworkLine::ReadPending()
{
    if (FOpen && KernelPending() > 0) {
        FDraining = true;
        FSocket->waitForReadyRead(0);
        FDraining = false;
    }
    return Read();
}

qint64 TNetworkLine::KernelPending() const
{
#if defined(Q_OS_UNIX) && defined(FIONREAD)
    int pending = 0;
    if (FSocket->socketDescriptor() >= 0 && ::ioctl(int(FSocket->socketDescriptor()), FIONREAD, &pending) == 0)
        return pending;
#endif
    return 0;
}

void TNetworkLine::RearmQuickAck()
{
    // Linux leaves quick-ACK mode on its own after a while; re-armed after
    // each read it acknowledges every reply at once, so the server's next
    // segment never waits for our delayed ACK, which a stop-and-wait upload
    // would pay at every exchange (docs/performance.md).
#if defined(__linux__) && defined(TCP_QUICKACK)
    const int one = 1;
    if (FSocket->socketDescriptor() >= 0)
        ::setsockopt(int(FSocket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
#endif
}

void TNetworkLine::Take()
{
    NoteHeld();
    // While the line opens, what the device sent waits for the link: once
    // OPEN_HOLD_BYTES of it are held the socket is left unread, and the
    // socket's own buffer, bounded too, holds the system's bytes back.
    for (;;) {
        const qint64 available = FSocket->bytesAvailable();
        if (available <= 0)
            break;
        if (!FOpening) {
            TakeChunk(FSocket->readAll());
            break;
        }
        const qint64 room = OPEN_HOLD_BYTES - FData.size();
        if (room <= 0)
            break;
        TakeChunk(FSocket->read(std::min(room, available)));
    }
    NoteHeld();
}

void TNetworkLine::TakeChunk(const QByteArray &raw)
{
    FReceived += raw.size();
    if (!FCodec) {
        using G = TTelnetCodec::TGreeting;
        if (FGreeting == G::Unknown) {
            FFirst += raw.left(3 - FFirst.size());
            FGreeting = TTelnetCodec::Greeting(FFirst);
            if (FGreeting == G::Telnet) {
                FData.clear(); // the greeting's first bytes, none of the device's
                if (FOpen)
                    QMetaObject::invokeMethod(
                        this, [this] { if (FOpen) Fail(TelnetServerReason()); }, Qt::QueuedConnection);
            }
        }
        if (FGreeting != G::Telnet)
            FData += raw;
        return;
    }
    FData += FCodec->Decode(raw.constData(), int(raw.size()));
    CheckPortReports();
    // Answers go out while the server takes them; one that floods us with
    // requests and reads nothing gets no more once the socket holds this
    // much unsent (what it is owed is a courtesy, not the device's data).
    const QByteArray answers = FCodec->TakeAnswers();
    if (!answers.isEmpty() && FSocket->state() == QAbstractSocket::ConnectedState
        && FSocket->bytesToWrite() < SOCKET_BUFFER_BYTES) {
        FSocket->write(answers);
        FSocket->flush();
    }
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
            Warn(QStringLiteral("сервер %1 не смог установить скорость %2").arg(server).arg(FAsked.BaudRate));
        else if (rate != FAsked.BaudRate)
            Warn(QStringLiteral("сервер %1 установил скорость %2 вместо %3")
                     .arg(server)
                     .arg(rate)
                     .arg(FAsked.BaudRate));
    }
    // Each setting the server reports (0: none yet) is held against the
    // request once.
    const QString prefix = QStringLiteral("сервер %1 установил на своём порту ").arg(server);
    const auto compare = [this, &prefix](bool &checked, std::uint8_t got, std::uint8_t asked, auto words) {
        if (checked || got == 0)
            return;
        checked = true;
        if (got != asked)
            Warn(prefix + words(got, asked));
    };
    compare(FDataBitsChecked, FCodec->ServerDataBits(), std::uint8_t(FAsked.DataBits),
            [](std::uint8_t got, std::uint8_t asked) {
                return QStringLiteral("%1 бит данных вместо %2").arg(int(got)).arg(int(asked));
            });
    compare(FParityChecked, FCodec->ServerParity(), std::uint8_t(FAsked.Parity),
            [](std::uint8_t got, std::uint8_t asked) {
                return QStringLiteral("чётность %1 вместо %2").arg(ParityName(got), ParityName(asked));
            });
    compare(FStopBitsChecked, FCodec->ServerStopBits(), std::uint8_t(FAsked.StopBits),
            [](std::uint8_t got, std::uint8_t asked) {
                return QStringLiteral("стоп-биты %1 вместо %2").arg(StopBitsName(got), StopBitsName(asked));
            });
}

void TNetworkLine::Warn(const QString &text)
{
    if (FOpen)
        Q_EMIT Warning(text);
    else
        FHeldWarnings << text;
}

void TNetworkLine::NoteHeld()
{
    FPeakHeld = std::max(FPeakHeld, FData.size() + FSocket->bytesAvailable() + FSocket->bytesToWrite());
}

QString TNetworkLine::TelnetServerReason() const
{
    return QStringLiteral("сервер %1 говорит по Telnet: используйте rfc2217://%1").arg(FAddress.Display());
}

void TNetworkLine::SocketReadyRead()
{
    const qsizetype before = FData.size();
    Take();
    RearmQuickAck();
    if (FOpen && !FDraining && FData.size() > before)
        Q_EMIT ReadyRead();
}

void TNetworkLine::SocketError(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::SocketTimeoutError)
        return; // a wait of ours that ran out, no fault of the connection
    if (!FOpen) {
        // Open is waiting: it turns this into its message.
        if (!FSocketFailed) {
            FSocketFailed = true;
            FSocketError = error;
        }
        return;
    }
    if (!HasFailed())
        Fail(ServerReason(error));
}

QString TNetworkLine::ServerReason(QAbstractSocket::SocketError error) const
{
    const QString server = FAddress.Display();
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("сервер %1 отказал в соединении (на этом порту никто не принимает соединений)")
            .arg(server);
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("имя узла «%1» не найдено").arg(FAddress.Host);
    case QAbstractSocket::RemoteHostClosedError:
        // While the line opens, what the server said is its reason; later
        // every byte is the device's and went to the device log.
        return QStringLiteral("сервер %1 закрыл соединение").arg(server) + (FOpen ? QString() : ServerWords(FData));
    default:
        return QStringLiteral("ошибка соединения с сервером %1 (%2)").arg(server, FSocket->errorString());
    }
}

void TNetworkLine::OpenFailed(const QString &reason)
{
    FSocket->abort();
    throw TPortError({TPortFailureKind::Open, FName, reason});
}

void TNetworkLine::Fail(const QString &reason)
{
    Take(); // the device's last words stay readable
    SetFailure({TPortFailureKind::Lost, FName, reason});
    FOpen = false;
    FSocket->abort();
    Q_EMIT Failed(Failure());
}
