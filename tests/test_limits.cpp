// The reply length limit from both sides, on a real pseudo-terminal: a reply
// of 64 data bytes (L = 65) is the longest frame; L = 66 starts no frame, so
// its bytes are text and the reply behind them answers.

#include "Common/Zarn.h"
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
        QTest::addColumn<int>("copied"); // bytes the request returns
        QTest::newRow("64 data bytes, L 65: the reply") << 64 << 64;
        QTest::newRow("65 data bytes, L 66: no frame") << 65 << 0;
    }

    void replyLength()
    {
        QFETCH(int, dataBytes);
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
        std::uint8_t buffer[80] = {};
        std::uint8_t length = sizeof buffer;
        int code = 12345;
        QVERIFY(zarn.Request(3, 0x31, nullptr, 0, buffer, length, code));
        QCOMPARE(code, 0);
        QCOMPARE(int(length), copied);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer), length), data.left(copied));
        QCOMPARE(peer.requests().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLimits)
#include "test_limits.moc"
