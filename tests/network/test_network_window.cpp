// The window uploads through ser2net: a network port given with --port, and
// one remembered in the settings file, which the system never lists; and a
// Cancel while such a port opens.

#include "WindowFixture.h"

#include "Common/line/NetworkLine.h"
#include "Common/image/Image.h"
#include "Loopback.h"
#include "Ser2Net.h"
#include "SimProcess.h"
#include "TelnetPeer.h"
#include "TestImages.h"

#include <QElapsedTimer>

#include <csignal>
#include <memory>

class TestNetworkWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (SimProcess::programPath().isEmpty())
            QSKIP("zarnsim is not built");
        if (Ser2Net::programPath().isEmpty())
            QSKIP("ser2net is not installed (scripts/setup.sh installs it)");
    }

    void upload_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<bool>("fromSettings");
        QTest::newRow("rfc2217 from --port") << "rfc2217" << false;
        QTest::newRow("socket from --port") << "socket" << false;
        QTest::newRow("rfc2217 from the settings file") << "rfc2217" << true;
    }

    void upload()
    {
        QFETCH(QString, scheme);
        QFETCH(bool, fromSettings);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        const QString device = fixture.Path("ttyZARN0");
        SimProcess sim({"--baud", "115200", "--dump", fixture.Path("dump.bin"), "--link", device});
        QVERIFY(sim.start());
        Ser2Net server;
        const int port = server.AddConnection(scheme == QLatin1String("rfc2217") ? Ser2Net::TAccepter::Rfc2217
                                                                                  : Ser2Net::TAccepter::Raw,
                                              device, "9600n81", {"chardelay: false"}, "nodelay");
        QVERIFY(server.start());
        const QString url = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port);
        const QByteArray image = MakeImage(PatternBody(40, 3));

        std::unique_ptr<TfrmMain> window;
        if (fromSettings) {
            const QString firmware = fixture.Write("fw.bin", image);
            fixture.Write("ZarnFirm.ini", QStringLiteral("[ComPort]\r\nPort=%1\r\nBaudRate=115200\r\nStopBits=1\r\n"
                                                         "DataBits=8\r\nParity=None\r\nFlowControl=None\r\n"
                                                         "[Firmware]\r\nFirmware=%2\r\n")
                                              .arg(url, firmware)
                                              .toUtf8());
            window = std::make_unique<TfrmMain>();
        } else {
            window = std::make_unique<TfrmMain>(QStringList{url});
            SelectText(Control<QComboBox>(*window, "cbPort"), url);
            SelectText(Control<QComboBox>(*window, "cbBaudrate"), QStringLiteral("115200"));
            Control<QComboBox>(*window, "cbFirmware")->setEditText(fixture.Write("fw.bin", image));
            window->LoadFirmware();
        }
        QCOMPARE(Control<QComboBox>(*window, "cbPort")->currentText(), url);
        QCOMPARE(Control<QComboBox>(*window, "cbBaudrate")->currentText(), QStringLiteral("115200"));
        QTest::mouseClick(Control<QPushButton>(*window, "btnUpload"), Qt::LeftButton);
        QCOMPARE(fixture.Errors, QStringList());
        QCOMPARE(Control<QLabel>(*window, "lblStatus")->text(), QStringLiteral("Операция выполнена успешно"));
        QVERIFY(!window->PortOpen());
        server.stop();
        QVERIFY(sim.stop());
        QCOMPARE(fixture.Read("dump.bin"), image.mid(IMAGE_HEADER_SIZE));
    }

    // Cancel half a second into the open of a server that never lets it
    // end (connection requests dropped; a stopped ser2net, for which the
    // system accepts, never answering the Telnet negotiation) stops it at
    // once, as in the middle of the blocks: no message box, the status
    // reads the cancel.
    void cancelWhileOpening_data()
    {
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<int>("deadlineMs"); // when the open would end on its own
        QTest::newRow("connection requests dropped") << true << TNetworkLine::CONNECT_TIMEOUT_MS;
        QTest::newRow("stopped ser2net") << false << TNetworkLine::NEGOTIATION_TIMEOUT_MS;
    }

    void cancelWhileOpening()
    {
        QFETCH(bool, dropped);
        QFETCH(int, deadlineMs);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        SilentListener dropping;
        Ser2Net server;
        std::unique_ptr<SimProcess> sim;
        int port = 0;
        if (dropped) {
            port = dropping.Listen();
        } else {
            sim = std::make_unique<SimProcess>(QStringList{"--link", fixture.Path("ttyZARN0")});
            QVERIFY(sim->start());
            port = server.AddConnection(Ser2Net::TAccepter::Rfc2217, fixture.Path("ttyZARN0"));
            QVERIFY(server.start());
            QCOMPARE(::kill(pid_t(server.pid()), SIGSTOP), 0);
        }
        QVERIFY(port != 0);
        const QString url = QStringLiteral("rfc2217://127.0.0.1:%1").arg(port);
        TfrmMain window(QStringList{url});
        SelectText(Control<QComboBox>(window, "cbPort"), url);
        SelectText(Control<QComboBox>(window, "cbBaudrate"), QStringLiteral("115200"));
        Control<QComboBox>(window, "cbFirmware")->setEditText(fixture.Write("fw.bin", MakeImage(PatternBody(4))));
        window.LoadFirmware();
        QPushButton *upload = Control<QPushButton>(window, "btnUpload");

        // The click on Cancel comes while the open waits, as the user's does.
        QElapsedTimer sinceCancel;
        QTimer::singleShot(500, &window, [&] {
            sinceCancel.start();
            QTest::mouseClick(upload, Qt::LeftButton);
        });
        QTest::mouseClick(upload, Qt::LeftButton);
        const qint64 endedMs = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
        if (!dropped)
            ::kill(pid_t(server.pid()), SIGCONT);
        QVERIFY2(endedMs >= 0, "the open ended before the Cancel");
        QCOMPARE(fixture.Errors, QStringList());
        QCOMPARE(window.Outcome().Cause, TCause::Cancelled);
        QCOMPARE(Control<QLabel>(window, "lblStatus")->text(), QStringLiteral("Операция прервана пользователем"));
        QVERIFY(!window.PortOpen());
        // Waited out, the open would have ended at its deadline, at the
        // soonest its time less the half second before the Cancel.
        QVERIFY2(endedMs < (deadlineMs - 500) / 2,
                 qPrintable(QStringLiteral("ended %1 ms after the Cancel").arg(endedMs)));
        // The window is ready for the next upload.
        QVERIFY(upload->isEnabled());
        QCOMPARE(upload->text(), QStringLiteral("Upload"));
        if (sim)
            QVERIFY(sim->stop());
    }

    // A server that sets its port otherwise than asked (7 data bits for 8):
    // the upload goes on and succeeds, and then a message box names the
    // port and tells what the server's port got. The server is the tests'
    // own (ser2net answers every setting as asked), relaying to a zarnsim.
    void serverWarning()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        const QString device = fixture.Path("ttyZARN0");
        SimProcess sim({"--baud", "115200", "--dump", fixture.Path("dump.bin"), "--link", device});
        QVERIFY(sim.start());
        TelnetPeer::TScript script;
        // As ser2net's rfc2217 accepter greets: SGA, ECHO, BINARY, COM-PORT-OPTION.
        script.Greeting = QByteArray::fromHex("fffb03fffd03fffb01fffe01fffd00fffb00fffd2c");
        script.Device = device;
        script.DataBitsReported = 7;
        TelnetPeer peer(script);
        const int port = peer.Listen();
        QVERIFY(port != 0);
        const QString url = QStringLiteral("rfc2217://127.0.0.1:%1").arg(port);
        const QByteArray image = MakeImage(PatternBody(8, 5));

        TfrmMain window(QStringList{url});
        SelectText(Control<QComboBox>(window, "cbPort"), url);
        SelectText(Control<QComboBox>(window, "cbBaudrate"), QStringLiteral("115200"));
        Control<QComboBox>(window, "cbFirmware")->setEditText(fixture.Write("fw.bin", image));
        window.LoadFirmware();
        QTest::mouseClick(Control<QPushButton>(window, "btnUpload"), Qt::LeftButton);
        QCOMPARE(Control<QLabel>(window, "lblStatus")->text(), QStringLiteral("Операция выполнена успешно"));
        QCOMPARE(fixture.Errors, QStringList{QStringLiteral("%1: сервер 127.0.0.1:%2 установил на своём порту 7 бит "
                                                            "данных вместо 8")
                                                 .arg(url)
                                                 .arg(port)});
        QVERIFY(sim.stop());
        QCOMPARE(fixture.Read("dump.bin"), image.mid(IMAGE_HEADER_SIZE));
    }
};

QTEST_MAIN(TestNetworkWindow)
#include "test_network_window.moc"
