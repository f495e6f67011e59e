// The window uploads through ser2net: a network port given with --port, and
// one remembered in the settings file, which the system never lists.

#include "test_window_fixture.h"

#include "Common/image.h"
#include "Ser2Net.h"
#include "SimProcess.h"
#include "TestImages.h"

#include <memory>

// Drives a whole upload from a mouse click to the bytes the device stored: through the window, a
// real ser2net process and the simulator behind a device link. Each row builds its own fixture,
// simulator, server and window, so rows share no state. The order matters: the simulator is
// started before the server that is given its link, and the dump is read after both have stopped.
class TestNetworkWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here skips the whole class, so a machine without either program reports no
        // failure.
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
        // The server's own setting is 9600 while the window picks 115200: over rfc2217 the client
        // can ask for the new rate, over the raw accepter nothing carries it, and the upload must
        // succeed both ways.
        const int port = server.AddConnection(scheme == QLatin1String("rfc2217") ? Ser2Net::TAccepter::Rfc2217
                                                                                  : Ser2Net::TAccepter::Raw,
                                              device, "9600n81", {"chardelay: false"}, "nodelay");
        QVERIFY(server.start());
        const QString url = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port);
        const QByteArray image = MakeImage(PatternBody(40, 3));

        std::unique_ptr<TfrmMain> window;
        if (fromSettings) {
            const QString firmware = fixture.Write("fw.bin", image);
            // The file has to be in place before the window is built, as nothing afterwards
            // selects the port, rate or firmware in this branch.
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
        // The checks that follow do not wait, so the click must return only once the upload has
        // ended.
        QTest::mouseClick(Control<QPushButton>(*window, "btnUpload"), Qt::LeftButton);
        QCOMPARE(fixture.Errors, QStringList());
        QCOMPARE(Control<QLabel>(*window, "lblStatus")->text(), QStringLiteral("Операция выполнена успешно"));
        QVERIFY(!window->Zarn()->IsOpen());
        server.stop();
        QVERIFY(sim.stop());
        // The dump holds the body alone, so the header is cut off the image before comparing.
        QCOMPARE(fixture.Read("dump.bin"), image.mid(IMAGE_HEADER_SIZE));
    }
};

QTEST_MAIN(TestNetworkWindow)
#include "test_network_window.moc"
