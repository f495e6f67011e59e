#include "Common/line/NetworkLine.h"

#include "Common/line/LineSettings.h"
#include "Common/line/Wakeup.h"
#include "Common/base/Errors.h"
#include "Common/line/LineTr.h"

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
    return QString::fromLatin1(data).trimmed();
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
                          TLineTr::tr("сетевой порт записывается как socket://УЗЕЛ:ПОРТ или rfc2217://УЗЕЛ:ПОРТ")});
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
        OpenFailed(TLineTr::tr("открытие прервано"));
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
        OpenFailed(lookingUp ? TLineTr::tr("имя узла «%1» не удалось найти за %2 с")
                                   .arg(FAddress.Host)
                                   .arg(CONNECT_TIMEOUT_MS / 1000)
                             : TLineTr::tr("сервер %1 не ответил за %2 с")
                                   .arg(FAddress.Display())
                                   .arg(CONNECT_TIMEOUT_MS / 1000));
    }
    if (FSocketFailed)
        OpenFailed(ServerReason(FSocketError));
    FSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    RearmQuickAck();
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
    return TLineTr::tr("сервер %1 говорит по Telnet: используйте rfc2217://%1").arg(FAddress.Display());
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
        return TLineTr::tr("сервер %1 отказал в соединении (на этом порту никто не принимает соединений)")
            .arg(server);
    case QAbstractSocket::HostNotFoundError:
        return TLineTr::tr("имя узла «%1» не найдено").arg(FAddress.Host);
    case QAbstractSocket::RemoteHostClosedError:
        // While the line opens, what the server said is its reason; later
        // every byte is the device's and went to the device log.
        if (const QString words = FOpen ? QString() : ServerWords(FData); !words.isEmpty())
            return TLineTr::tr("сервер %1 закрыл соединение: «%2»").arg(server, words);
        return TLineTr::tr("сервер %1 закрыл соединение").arg(server);
    default:
        return TLineTr::tr("ошибка соединения с сервером %1 (%2)").arg(server, FSocket->errorString());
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
