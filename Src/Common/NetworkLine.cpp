#include "Common/NetworkLine.h"

#include "Common/LineSettings.h"
#include "Common/errors.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopedValueRollback>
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
    SetFailure(QString());
    FData.clear();
    FSocketFailed = false;
    FName = settings.PortName;
    FAddress = ParseName(FName);
    if (!FAddress.Valid)
        throw TPortError(QStringLiteral("Не удалось открыть порт %1: сетевой порт записывается как "
                                        "socket://УЗЕЛ:ПОРТ или rfc2217://УЗЕЛ:ПОРТ")
                             .arg(FName));
    FCodec.reset(FAddress.Kind == TKind::Rfc2217 ? new TTelnetCodec : nullptr);
    {
        const QScopedValueRollback<bool> opening(FOpening, true);
        QElapsedTimer connectTime;
        connectTime.start();
        Connect();
        if (FCodec)
            Negotiate(settings);
        else
            Settle(connectTime.elapsed());
    }
    FOpen = true;
    // The device's bytes that came while the line opened are announced now.
    if (!FData.isEmpty())
        QMetaObject::invokeMethod(
            this, [this] { if (FOpen && !FData.isEmpty()) Q_EMIT ReadyRead(); }, Qt::QueuedConnection);
}

bool TNetworkLine::WaitFor(const std::function<bool()> &done, int timeoutMs)
{
    // Sleeps until the socket or the deadline has news, handling every event
    // meanwhile (the window's too); the socket's own handlers run first.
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
    deadline.start(timeoutMs);
    loop.exec();
    return done();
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
    FSocket->write(FCodec->Start() + TTelnetCodec::PortSettings(port));
    FSocket->flush();
    // The server's report of the rate tells that its port is open and set;
    // a server turning us away closes instead.
    WaitFor([this] { return FSocketFailed || FCodec->ComPortRefused() || FCodec->ServerBaudRate() != 0; },
            NEGOTIATION_TIMEOUT_MS);
    if (FSocketFailed)
        OpenFailed(ServerReason(FSocketError));
    if (FCodec->ComPortRefused())
        OpenFailed(QStringLiteral("сервер %1 не поддерживает управление портом (RFC 2217); "
                                  "порт без него открывается как socket://%1")
                       .arg(FAddress.Display()));
    if (!FCodec->ComPortAgreed())
        OpenFailed(QStringLiteral("сервер %1 не ответил на согласование Telnet за %2 с; "
                                  "порт без Telnet открывается как socket://%1")
                       .arg(FAddress.Display())
                       .arg(NEGOTIATION_TIMEOUT_MS / 1000));
    // A server that does not acknowledge the settings is no error (as a
    // pseudo-terminal ignores modem lines); one that reports another rate
    // cannot carry this upload.
    const std::uint32_t rate = FCodec->ServerBaudRate();
    if (rate != 0 && rate != port.BaudRate)
        OpenFailed(QStringLiteral("сервер %1 установил скорость %2 вместо %3")
                       .arg(FAddress.Display())
                       .arg(rate)
                       .arg(port.BaudRate));
}

void TNetworkLine::Settle(qint64 connectMs)
{
    // A raw server turns a client away right after accepting it (ser2net:
    // its port busy with another client, its device missing). Its line and
    // close come about one round trip later; waiting that long keeps such a
    // server a failure to open, not a connection lost in the first request.
    const int ms = int(std::clamp<qint64>(2 * connectMs + 20, 20, 500));
    WaitFor([this] { return FSocketFailed; }, ms);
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
        throw TPortError(Failure().isEmpty() ? QStringLiteral("Порт %1 не открыт").arg(FName) : Failure());
    const QByteArray out = FCodec ? FCodec->Encode(bytes, count)
                                  : QByteArray(reinterpret_cast<const char *>(bytes), count);
    // One frame, one send: the socket's buffer is handed over at once, not
    // at the next event.
    const qint64 written = FSocket->write(out);
    if (written == out.size())
        FSocket->flush();
    if (!Failure().isEmpty())
        throw TPortError(Failure());
    if (written != out.size())
        throw TPortError(QStringLiteral("Не удалось передать данные в порт %1: %2").arg(FName, FSocket->errorString()));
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

qint64 TNetworkLine::Pending()
{
    return FData.size() + (FOpen ? FSocket->bytesAvailable() + KernelPending() : 0);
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
    // segment never waits for our delayed ACK (40 ms per exchange).
#if defined(__linux__) && defined(TCP_QUICKACK)
    const int one = 1;
    if (FSocket->socketDescriptor() >= 0)
        ::setsockopt(int(FSocket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
#endif
}

void TNetworkLine::Take()
{
    const QByteArray raw = FSocket->readAll();
    if (!FCodec) {
        FData += raw;
        return;
    }
    FData += FCodec->Decode(raw.constData(), int(raw.size()));
    const QByteArray answers = FCodec->TakeAnswers();
    if (!answers.isEmpty() && FSocket->state() == QAbstractSocket::ConnectedState) {
        FSocket->write(answers);
        FSocket->flush();
    }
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
    if (Failure().isEmpty())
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
    throw TPortError(QStringLiteral("Не удалось открыть порт %1: %2").arg(FName, reason));
}

void TNetworkLine::Fail(const QString &reason)
{
    Take(); // the device's last words stay readable
    SetFailure(QStringLiteral("Связь с устройством через порт %1 потеряна: %2").arg(FName, reason));
    FOpen = false;
    FSocket->abort();
    Q_EMIT Failed(Failure());
}
