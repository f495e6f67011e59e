#pragma once
// The device end of a pseudo-terminal, inside the test process: TZarn opens
// slavePath() with its QSerialPort, the test answers on the master end. Each
// complete request frame that arrives is handed to onRequest; replies are
// written with send(), at once or later from a timer.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

class PtyPeer : public QObject
{
    Q_OBJECT

public:
    explicit PtyPeer(QObject *parent = nullptr);
    ~PtyPeer() override;

    bool isValid() const { return FMaster >= 0; }
    QString slavePath() const { return FSlavePath; }

    // Every request frame received, whole, in order.
    const QList<QByteArray> &requests() const { return FRequests; }
    // Called for each complete request frame (after it is recorded).
    std::function<void(const QByteArray &frame)> onRequest;

    void send(const QByteArray &bytes);
    // A reply frame from the device: start, L, CRC, code, data, CRC.
    static QByteArray replyFrame(quint8 code, const QByteArray &data = QByteArray());
    // As a pulled-out adapter: closes the master end and the spare slave.
    void hangUp();

private:
    void readMaster();

    int FMaster = -1;
    int FSpareSlave = -1; // keeps the line up while the program closes and reopens it
    QString FSlavePath;
    QSocketNotifier *FNotifier = nullptr;
    QByteArray FPending;
    QList<QByteArray> FRequests;
};
