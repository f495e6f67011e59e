// The reply length limit from both sides, on a real pseudo-terminal: a reply
// of 64 data bytes (L = 65) is the longest frame; L = 66 starts no frame, so
// its bytes are text and the reply behind them answers. And the caller's
// buffer from both sides: a reply is copied up to its capacity, never past.

#include "Common/link/Zarn.h"
#include "PtyPeer.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

class TestLimits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void replyLength_data()
    {
        QTest::addColumn<int>("dataBytes");
        QTest::addColumn<int>("capacity"); // of the caller's buffer
        QTest::addColumn<int>("copied"); // bytes the request returns
        QTest::newRow("63 data bytes, L 64: the reply") << 63 << 80 << 63;
        QTest::newRow("64 data bytes, L 65: the reply") << 64 << 80 << 64;
        QTest::newRow("65 data bytes, L 66: no frame") << 65 << 80 << 0;
        QTest::newRow("10 data bytes into room for 9") << 10 << 9 << 9;
        QTest::newRow("10 data bytes into room for 10") << 10 << 10 << 10;
        QTest::newRow("10 data bytes into room for 11") << 10 << 11 << 10;
        QTest::newRow("64 data bytes into room for 63") << 64 << 63 << 63;
    }

    void replyLength()
    {
        QFETCH(int, dataBytes);
        QFETCH(int, capacity);
        QFETCH(int, copied);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        struct TRestore
        {
            QString Path;
            ~TRestore() { QDir::setCurrent(Path); }
        } restore{QDir::currentPath()};
        QVERIFY(QDir::setCurrent(dir.path())); // the log goes there
        PtyPeer peer;
        QVERIFY(peer.isValid());
        TZarn zarn;
        zarn.Log().SetFileName(QStringLiteral("ZarnFirm.log"));
        zarn.SetPortName(peer.slavePath());
        zarn.Open();
        QByteArray data(dataBytes, '\0');
        for (int i = 0; i < dataBytes; ++i)
            data[i] = char(0x40 + i);
        // The long frame, then an empty OK reply (which a wrongly accepted
        // long frame would leave unread).
        peer.onRequest = [&](const QByteArray &) {
            peer.send(PtyPeer::replyFrame(0x31, data) + PtyPeer::replyFrame(0x31));
        };
        std::uint8_t buffer[80];
        std::fill(std::begin(buffer), std::end(buffer), std::uint8_t(0xA5)); // untouched past what is copied
        std::uint8_t length = std::uint8_t(capacity);
        int code = 12345;
        QVERIFY(zarn.Request(3, 0x31, nullptr, 0, buffer, length, code));
        QCOMPARE(code, 0);
        QCOMPARE(int(length), copied);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer), length), data.left(copied));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer) + copied, int(sizeof buffer) - copied),
                 QByteArray(int(sizeof buffer) - copied, char(0xA5)));
        QCOMPARE(peer.requests().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLimits)
#include "test_limits.moc"
