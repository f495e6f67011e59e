#pragma once
// The line to a device behind a serial device server (ser2net, an RS-232
// to Ethernet box), named by the port:
//   socket://HOST:PORT    raw TCP: the bytes of the serial line, nothing else;
//   rfc2217://HOST:PORT   Telnet with COM Port Control: the line settings go
//                         to the server's port when the line opens.
// HOST is a name, an IPv4 address or an IPv6 address in brackets.
//
// A stop-and-wait upload lives on round-trip time: each frame leaves in one
// send with Nagle's algorithm off, and every read re-arms the immediate
// acknowledgement on Linux, so the server's next reply is never held back
// waiting for our delayed ACK.

#include "Common/line/Line.h"
#include "Common/line/TelnetCodec.h"

#include <QAbstractSocket>
#include <QStringList>

#include <functional>
#include <memory>

class QTcpSocket;

class TNetworkLine : public TLine
{
    Q_OBJECT

public:
    enum class TKind { Raw, Rfc2217 };

    // A parsed network port name; Valid is false for anything else.
    struct TAddress
    {
        bool Valid = false;
        TKind Kind = TKind::Raw;
        QString Host; // without brackets
        quint16 Port = 0;
        QString Display() const; // HOST:PORT, an IPv6 address in brackets
    };
    // True when the name asks for a network line (socket:// or rfc2217://),
    // well-formed or not: the line's Open says what is wrong with it.
    static bool IsNetworkName(const QString &portName);
    static TAddress ParseName(const QString &portName);

    explicit TNetworkLine(QObject *owner = nullptr);
    ~TNetworkLine() override;

    void Open(const TLineSettings &settings) override;
    void Close() override;
    bool IsOpen() const override;
    void Write(const std::uint8_t *bytes, int count) override;
    QByteArray Read() override;
    QByteArray ReadPending() override;
    bool CarriesRate() const override { return FAddress.Kind == TKind::Rfc2217; }

    // How long the connection, the Telnet negotiation and the server's
    // acknowledgement of the port settings may take.
    static constexpr int CONNECT_TIMEOUT_MS = 5000;
    static constexpr int NEGOTIATION_TIMEOUT_MS = 3000;
    // While the line opens, the device's bytes wait for the link, which
    // reads nothing yet: at most this many are held, and the socket is not
    // read beyond them (the server waits, as TCP makes it). An rfc2217://
    // line whose server sends this many before the negotiation ends does
    // not open.
    static constexpr int OPEN_HOLD_BYTES = 64 * 1024;
    // What the socket itself may buffer of the server's bytes while the
    // line opens; and, at any time, of Telnet answers owed to a server that
    // does not read them: beyond this a server flooding us with option
    // requests gets no more answers.
    static constexpr int SOCKET_BUFFER_BYTES = 64 * 1024;

    // The most bytes the line held at once since Open began: the device's
    // bytes not read yet, the socket's received bytes not taken and its
    // bytes not sent yet.
    qint64 PeakHeldBytes() const { return FPeakHeld; }

private:
    void Connect();
    void Negotiate(const TLineSettings &settings);
    // The rate the server reported while the line opens, held against the
    // rate asked: another fails the open.
    void CheckOpeningRate();
    // The negotiation ended with no agreement: why, told by what the server
    // sent (enable: how COM Port Control is turned on).
    [[noreturn]] void NegotiationUnanswered(const QString &enable);
    void Settle(qint64 connectMs);
    // Waits until done() holds or timeoutMs has passed; the link's cancel
    // ends the open there and then (EndIfCancelled).
    bool WaitFor(const std::function<bool()> &done, int timeoutMs);
    void EndIfCancelled();
    void SocketReadyRead();
    void SocketError(QAbstractSocket::SocketError error);
    void Take();
    void TakeChunk(const QByteArray &raw);
    // Compares what the server reported of its port with what was asked,
    // once for each setting, and warns of a difference: held while the line
    // opens and told once it is open, told at once later.
    void CheckPortReports();
    void Warn(const QString &text);
    void NoteHeld();
    QString TelnetServerReason() const;
    void RearmQuickAck();
    qint64 KernelPending() const;
    QString ServerReason(QAbstractSocket::SocketError error) const;
    [[noreturn]] void OpenFailed(const QString &reason);
    void Fail(const QString &reason);

    QTcpSocket *FSocket;
    std::unique_ptr<TTelnetCodec> FCodec; // Telnet lines only
    QString FName;
    TAddress FAddress;
    QByteArray FData;       // the device's bytes not read yet
    QByteArray FFirst;      // a raw line's first bytes, until they tell whether a Telnet server sent them
    TTelnetCodec::TGreeting FGreeting = TTelnetCodec::TGreeting::Unknown;
    qint64 FReceived = 0;   // bytes the server sent since the connection
    qint64 FPeakHeld = 0;
    bool FOpening = false;  // no ReadyRead while Open waits
    bool FDraining = false; // ReadPending is fetching: no ReadyRead of our own
    bool FOpen = false;
    QAbstractSocket::SocketError FSocketError = QAbstractSocket::UnknownSocketError;
    bool FSocketFailed = false;
    // The port settings asked of an RFC 2217 server, and what of its
    // answers has been compared with them.
    TTelnetCodec::TPortSettings FAsked;
    bool FRateUnconfirmed = false; // opened without the server's report of the rate
    bool FRateChecked = false;
    bool FDataBitsChecked = false;
    bool FParityChecked = false;
    bool FStopBitsChecked = false;
    QStringList FHeldWarnings; // found while the line opens
};
