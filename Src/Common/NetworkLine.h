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

#include "Common/Line.h"
#include "Common/TelnetCodec.h"

#include <QAbstractSocket>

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
    qint64 Pending() override;
    bool CarriesRate() const override { return FAddress.Kind == TKind::Rfc2217; }

    // How long the connection, the Telnet negotiation and the server's
    // acknowledgement of the port settings may take.
    static constexpr int CONNECT_TIMEOUT_MS = 5000;
    static constexpr int NEGOTIATION_TIMEOUT_MS = 3000;

private:
    void Connect();
    void Negotiate(const TLineSettings &settings);
    void Settle(qint64 connectMs);
    bool WaitFor(const std::function<bool()> &done, int timeoutMs);
    void SocketReadyRead();
    void SocketError(QAbstractSocket::SocketError error);
    void Take();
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
    bool FOpening = false;  // no ReadyRead while Open waits
    bool FDraining = false; // ReadPending is fetching: no ReadyRead of our own
    bool FOpen = false;
    QAbstractSocket::SocketError FSocketError = QAbstractSocket::UnknownSocketError;
    bool FSocketFailed = false;
};
