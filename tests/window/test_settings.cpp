// The settings file: the port's section on its own, then what the window
// restores at start-up and writes before an upload.

#include "WindowFixture.h"

#include "Gui/IniFile.h"
#include "Gui/PortSettings.h"
#include "Common/link/Zarn.h"
#include "Common/base/Errors.h"
#include "TestImages.h"

#include <QStringEncoder>

namespace {

const QByteArray BOM("\xEF\xBB\xBF");

struct TPortState
{
    QString Name;
    int Baud;
    TStopBits Stop;
    int Data;
    TParity Parity;
    TFlowControl Flow;
};

void Apply(TZarn &zarn, const TPortState &s)
{
    TLineSettings line;
    line.PortName = s.Name;
    line.BaudRate = s.Baud;
    line.StopBits = s.Stop;
    line.DataBits = s.Data;
    line.Parity = s.Parity;
    line.FlowControl = s.Flow;
    zarn.SetLineSettings(line);
}

TPortState StateOf(const TZarn &zarn)
{
    const TLineSettings &l = zarn.LineSettings();
    return {l.PortName, l.BaudRate, l.StopBits, l.DataBits, l.Parity, l.FlowControl};
}

void LoadPortSettings(const TIniFile &ini, TZarn &zarn)
{
    TLineSettings line = zarn.LineSettings();
    LoadPortSettings(ini, line);
    zarn.SetLineSettings(line);
}

void StorePortSettings(TIniFile &ini, const TZarn &zarn)
{
    StorePortSettings(ini, zarn.LineSettings());
}

// Distinct from every default, so a key that is wrongly applied shows.
const TPortState START = {"COM7", 38400, TStopBits::Two, 7, TParity::Even,
                          TFlowControl::Software};

QByteArray Cp1251(const QString &text)
{
    QStringEncoder encoder("windows-1251");
    return encoder.encode(text);
}

} // namespace

Q_DECLARE_METATYPE(TStopBits)
Q_DECLARE_METATYPE(TParity)
Q_DECLARE_METATYPE(TFlowControl)

class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadPort_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("baud");
        QTest::addColumn<TStopBits>("stop");
        QTest::addColumn<int>("data");
        QTest::addColumn<TParity>("parity");
        QTest::addColumn<TFlowControl>("flow");
        QTest::newRow("no keys: all kept") << "" << "COM7" << 38400 << TStopBits::Two << 7
                                           << TParity::Even << TFlowControl::Software;
        QTest::newRow("every key") << "Port=/dev/ttyUSB1\nBaudRate=57600\nStopBits=1.5\nDataBits=5\nParity=Mark\n"
                                      "FlowControl=Hardware"
                                   << "/dev/ttyUSB1" << 57600 << TStopBits::OneAndHalf << 5
                                   << TParity::Mark << TFlowControl::Hardware;
        QTest::newRow("any letter case") << "port=com3\nBAUDRATE=custom\ncustombaudrate=250000\nstopbits=1\n"
                                            "PARITY=space\nflowcontrol=NONE"
                                         << "com3" << 250000 << TStopBits::One << 7
                                         << TParity::Space << TFlowControl::None;
        QTest::newRow("110 baud, software flow") << "BaudRate=110\nFlowControl=software"
                                                 << "COM7" << 110 << TStopBits::Two << 7
                                                 << TParity::Even << TFlowControl::Software;
        QTest::newRow("custom without its rate") << "BaudRate=Custom" << "COM7" << 9600 << TStopBits::Two
                                                 << 7 << TParity::Even
                                                 << TFlowControl::Software;
        QTest::newRow("custom with a bad rate") << "BaudRate=Custom\nCustomBaudRate=fast" << "COM7" << 9600
                                                << TStopBits::Two << 7
                                                << TParity::Even << TFlowControl::Software;
        // The custom rate's bounds: any whole number from 1 that an int holds.
        const std::pair<const char *, int> customRates[] = {
            {"-1", 9600}, {"0", 9600}, {"1", 1}, {"2", 2}, {"2147483647", 2147483647}, {"2147483648", 9600}};
        for (const auto &[text, rate] : customRates)
            QTest::newRow(qPrintable(QStringLiteral("custom rate %1").arg(QLatin1String(text))))
                << QStringLiteral("BaudRate=Custom\nCustomBaudRate=%1").arg(QLatin1String(text)) << "COM7" << rate
                << TStopBits::Two << 7 << TParity::Even << TFlowControl::Software;
        QTest::newRow("unknown texts give the defaults")
            << "BaudRate=fast\nStopBits=3\nDataBits=9\nParity=odd-ish\nFlowControl=both" << "COM7" << 9600
            << TStopBits::One << 8 << TParity::None << TFlowControl::Software;
        QTest::newRow("custom flow leaves the switches") << "FlowControl=Custom\nParity=odd" << "COM7" << 38400
                                                         << TStopBits::Two << 7
                                                         << TParity::Odd << TFlowControl::Software;
    }

    void loadPort()
    {
        QFETCH(QString, section);
        QFETCH(QString, name);
        QFETCH(int, baud);
        QFETCH(TStopBits, stop);
        QFETCH(int, data);
        QFETCH(TParity, parity);
        QFETCH(TFlowControl, flow);
        TZarn zarn;
        Apply(zarn, START);
        TIniFile ini(QStringLiteral("unused.ini"));
        ini.SetText("[Other]\nPort=wrong\nBaudRate=300\n[ComPort]\n" + section + "\n");
        LoadPortSettings(ini, zarn);
        const TPortState s = StateOf(zarn);
        QCOMPARE(s.Name, name);
        QCOMPARE(s.Baud, baud);
        QCOMPARE(s.Stop, stop);
        QCOMPARE(s.Data, data);
        QCOMPARE(s.Parity, parity);
        QCOMPARE(s.Flow, flow);
    }

    void storePort()
    {
        TZarn zarn;
        Apply(zarn, {"/dev/pts/3", 115200, TStopBits::OneAndHalf, 6,
                     TParity::Odd, TFlowControl::Hardware});
        TIniFile ini(QStringLiteral("unused.ini"));
        StorePortSettings(ini, zarn);
        QCOMPARE(ini.Text(), QStringLiteral("[ComPort]\r\nPort=/dev/pts/3\r\nBaudRate=115200\r\nStopBits=1.5\r\n"
                                            "DataBits=6\r\nParity=Odd\r\nFlowControl=Hardware\r\n"));

        // A rate outside the table goes under CustomBaudRate.
        zarn.SetBaudRate(250000);
        StorePortSettings(ini, zarn);
        QCOMPARE(ini.ReadString("ComPort", "BaudRate"), QStringLiteral("Custom"));
        QCOMPARE(ini.ReadString("ComPort", "CustomBaudRate"), QStringLiteral("250000"));
    }

    // Whatever is stored loads back the same, for every value of every key.
    void portRoundTrip()
    {
        const TStopBits stops[] = {TStopBits::One, TStopBits::OneAndHalf, TStopBits::Two};
        const int datas[] = {5, 6, 7,
                                               8};
        const TParity parities[] = {TParity::None, TParity::Odd, TParity::Even,
                                                TParity::Mark, TParity::Space};
        const TFlowControl flows[] = {TFlowControl::None, TFlowControl::Hardware,
                                                  TFlowControl::Software};
        for (int i = 0; i < 5; ++i)
            for (int rateIndex = 1; rateIndex < BAUD_RATE_COUNT; ++rateIndex) {
                const TPortState state = {"COM" + QString::number(rateIndex), BaudRateOfIndex(rateIndex),
                                          stops[i % 3], datas[(i + rateIndex) % 4], parities[i],
                                          flows[(i + rateIndex) % 3]};
                TZarn from, to;
                Apply(from, state);
                Apply(to, START);
                TIniFile ini(QStringLiteral("unused.ini"));
                StorePortSettings(ini, from);
                LoadPortSettings(ini, to);
                const TPortState s = StateOf(to);
                QCOMPARE(s.Name, state.Name);
                QCOMPARE(s.Baud, state.Baud);
                QCOMPARE(s.Stop, state.Stop);
                QCOMPARE(s.Data, state.Data);
                QCOMPARE(s.Parity, state.Parity);
                QCOMPARE(s.Flow, state.Flow);
            }
    }

    void baudRateTable()
    {
        QCOMPARE(BaudRateOfIndex(0), 0);
        QCOMPARE(BaudRateOfIndex(1), 110);
        QCOMPARE(BaudRateOfIndex(4), 1200);
        QCOMPARE(BaudRateOfIndex(13), 115200);
        QCOMPARE(BaudRateOfIndex(15), 256000);
        QCOMPARE(BaudRateIndex(56000), 11);
        QCOMPARE(BaudRateIndex(250000), 0);
    }

    // Restored at start-up: the port matched without regard to case, the
    // rate, the firmware with its panels.
    void windowRestoresSelections()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        const QString firmware = fixture.Write("fw.bin", MakeImage(PatternBody(1), 81, 85, 3, 1));
        fixture.Write("ZarnFirm.ini", Cp1251("[ComPort]\r\nport=/TMP/sim-port\r\nBaudRate=115200\r\n"
                                             "[Firmware]\r\nFirmware=" + firmware + "\r\n"));
        TfrmMain window({QStringLiteral("/tmp/Sim-Port")});
        QCOMPARE(fixture.Errors, QStringList());
        QCOMPARE(Control<QComboBox>(window, "cbPort")->currentText(), QStringLiteral("/tmp/Sim-Port"));
        QCOMPARE(Control<QComboBox>(window, "cbBaudrate")->currentText(), QStringLiteral("115200"));
        QCOMPARE(window.UploadSettings().Line.BaudRate, 115200);
        QCOMPARE(Control<QComboBox>(window, "cbFirmware")->currentText(), firmware);
        QVERIFY(!window.Image().isEmpty());
        QCOMPARE(PanelText(window, 1), QStringLiteral("Type: RTK3817-2"));
        QCOMPARE(PanelText(window, 2), QStringLiteral("Version: 3.1"));
        QVERIFY(Control<QPushButton>(window, "btnUpload")->isEnabled());
    }

    // A port that is gone, 110 baud, a deleted firmware file: nothing
    // selected, the link keeps name and rate, the path is dropped silently.
    void windowStaleSettings()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        fixture.Write("ZarnFirm.ini", "[ComPort]\r\nPort=COM42\r\nBaudRate=110\r\n[Firmware]\r\nFirmware="
                                          + fixture.Path("gone.bin").toLocal8Bit() + "\r\n");
        TfrmMain window({QStringLiteral("/tmp/other-port")});
        QCOMPARE(fixture.Errors, QStringList());
        QCOMPARE(Control<QComboBox>(window, "cbPort")->currentIndex(), -1);
        QCOMPARE(window.UploadSettings().Line.PortName, QStringLiteral("COM42"));
        QCOMPARE(Control<QComboBox>(window, "cbBaudrate")->currentIndex(), -1);
        QCOMPARE(window.UploadSettings().Line.BaudRate, 110);
        QCOMPARE(Control<QComboBox>(window, "cbFirmware")->currentText(), QString());
        QVERIFY(window.Image().isEmpty());
        QVERIFY(!Control<QPushButton>(window, "btnUpload")->isEnabled());
        QCOMPARE(PanelText(window, 1), QString());
    }

    void windowRateRoundTrip_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("115200, by its name") << 115200 << QByteArray("BaudRate=115200\r\nStopBits=");
        QTest::newRow("230400") << 230400 << QByteArray("BaudRate=Custom\r\nCustomBaudRate=230400\r\n");
        QTest::newRow("460800") << 460800 << QByteArray("BaudRate=Custom\r\nCustomBaudRate=460800\r\n");
        QTest::newRow("921600") << 921600 << QByteArray("BaudRate=Custom\r\nCustomBaudRate=921600\r\n");
    }

    // The rate picked in the list is the one an upload stores (the port is
    // missing, so the upload ends after the save) and the one the next start
    // selects again.
    void windowRateRoundTrip()
    {
        QFETCH(int, rate);
        QFETCH(QByteArray, stored);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        const QString port = fixture.Path("no-such-port");
        {
            TUploadRig rig(fixture, port, MakeImage(PatternBody(1)));
            SelectText(Control<QComboBox>(*rig.Window, "cbBaudrate"), QString::number(rate));
            rig.Click();
            QCOMPARE(fixture.Errors.size(), 1);
        }
        const QByteArray bytes = fixture.Read("ZarnFirm.ini");
        QVERIFY2(bytes.contains(stored), bytes.constData());
        QCOMPARE(bytes.contains("CustomBaudRate"), rate > 115200);

        fixture.Errors.clear();
        TfrmMain again({port});
        QCOMPARE(fixture.Errors, QStringList());
        QCOMPARE(again.UploadSettings().Line.BaudRate, rate);
        QCOMPARE(Control<QComboBox>(again, "cbBaudrate")->currentText(), QString::number(rate));
    }

    void windowCustomRateRead_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("shown");
        QTest::newRow("custom, any case") << QByteArray("BaudRate=cUSTOM\r\nCustomBaudRate=460800") << 460800
                                          << QStringLiteral("460800");
        QTest::newRow("custom, not listed") << QByteArray("BaudRate=Custom\r\nCustomBaudRate=250000") << 250000
                                            << QString();
        QTest::newRow("custom, rate missing") << QByteArray("BaudRate=Custom") << 9600 << QStringLiteral("9600");
        QTest::newRow("rate without Custom") << QByteArray("BaudRate=115200\r\nCustomBaudRate=921600") << 115200
                                             << QStringLiteral("115200");
    }

    // A file written by hand or by another tool: CustomBaudRate counts only
    // under "Custom", and a rate the list lacks selects nothing.
    void windowCustomRateRead()
    {
        QFETCH(QByteArray, keys);
        QFETCH(int, rate);
        QFETCH(QString, shown);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        fixture.Write("ZarnFirm.ini", "[ComPort]\r\n" + keys + "\r\n");
        TfrmMain window;
        QCOMPARE(fixture.Errors, QStringList());
        QCOMPARE(window.UploadSettings().Line.BaudRate, rate);
        auto *cbBaudrate = Control<QComboBox>(window, "cbBaudrate");
        QCOMPARE(cbBaudrate->currentIndex() < 0 ? QString() : cbBaudrate->currentText(), shown);
    }

    void windowPathEncodings_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("utf8");
        QTest::newRow("Windows-1251") << QStringLiteral("Прошивки №1") << false;
        QTest::newRow("beyond Windows-1251") << QStringLiteral("固件 λ") << true;
    }

    // The path saved before an upload comes back at the next start.
    void windowPathEncodings()
    {
        QFETCH(QString, folder);
        QFETCH(bool, utf8);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        QVERIFY(QDir(fixture.Path(".")).mkdir(folder));
        const QString firmware = fixture.Write(folder + "/новая.bin", MakeImage(PatternBody(1)));
        {
            TfrmMain window;
            Control<QComboBox>(window, "cbFirmware")->setEditText(firmware);
            window.SaveSettings();
        }
        const QByteArray bytes = fixture.Read("ZarnFirm.ini");
        const QString line = "Firmware=" + firmware + "\r\n";
        if (utf8) {
            QVERIFY(bytes.startsWith(BOM));
            QVERIFY(bytes.contains(line.toUtf8()));
        } else {
            QVERIFY(!bytes.startsWith(BOM));
            QVERIFY(bytes.contains(Cp1251(line)));
        }
        TfrmMain again;
        QCOMPARE(fixture.Errors, QStringList());
        QCOMPARE(Control<QComboBox>(again, "cbFirmware")->currentText(), firmware);
        QVERIFY(!again.Image().isEmpty());
    }

    // Saving keeps the rest of the file as it was, backslashes included (a
    // file name may hold them; the value is read as it stands).
    void windowKeepsOtherContent()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        const QString firmware = QStringLiteral("C:\\Firmware\\new.bin");
        fixture.Write(firmware, MakeImage(PatternBody(1)));
        const QByteArray before = "; settings of the uploader\r\n"
                                  "[ComPort]\r\n"
                                  "Port=COM42\r\n"
                                  "EventChar=#0\r\n"
                                  "\r\n"
                                  "[Other]\r\n"
                                  "Path=D:\\Tools\\x.exe\r\n"
                                  "\r\n"
                                  "[Firmware]\r\n"
                                  "Firmware=C:\\Firmware\\new.bin\r\n";
        fixture.Write("ZarnFirm.ini", before);
        TfrmMain window;
        QCOMPARE(Control<QComboBox>(window, "cbFirmware")->currentText(), firmware);
        QVERIFY(!window.Image().isEmpty());
        SelectText(Control<QComboBox>(window, "cbBaudrate"), QStringLiteral("57600"));
        window.UploadSettings().Line.BaudRate = 57600;
        window.SaveSettings();
        QCOMPARE(fixture.Read("ZarnFirm.ini"), QByteArray("; settings of the uploader\r\n"
                                                          "[ComPort]\r\n"
                                                          "Port=COM42\r\n"
                                                          "EventChar=#0\r\n"
                                                          "BaudRate=57600\r\n"
                                                          "StopBits=1\r\n"
                                                          "DataBits=8\r\n"
                                                          "Parity=None\r\n"
                                                          "FlowControl=None\r\n"
                                                          "\r\n"
                                                          "[Other]\r\n"
                                                          "Path=D:\\Tools\\x.exe\r\n"
                                                          "\r\n"
                                                          "[Firmware]\r\n"
                                                          "Firmware=C:\\Firmware\\new.bin\r\n"));
    }

    // The path is fixed at start-up: a later change of folder does not move it.
    void settingsPathFixedAtStartUp()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        TfrmMain window;
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        window.SaveSettings();
        QVERIFY(QFile::exists(fixture.SettingsFile()));
        QVERIFY(!QFile::exists(elsewhere.filePath("ZarnFirm.ini")));
        TIniFile ini(fixture.SettingsFile());
        ini.Load();
        QVERIFY(ini.SectionExists("ComPort") && ini.SectionExists("Firmware"));
    }

    // A settings file that cannot be read is reported at start-up; the
    // window is usable all the same.
    void unreadableAtStartUp()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        QVERIFY(QDir(fixture.Path(".")).mkdir("ZarnFirm.ini"));
        TfrmMain window({QStringLiteral("/tmp/some-port")});
        QCOMPARE(fixture.Errors, QStringList{QStringLiteral("Не удалось прочитать файл настроек %1: это папка, а не файл")
                                                 .arg(QDir::toNativeSeparators(fixture.SettingsFile()))});
        QCOMPARE(Control<QComboBox>(window, "cbBaudrate")->count(), 13);
        QVERIFY(Control<QComboBox>(window, "cbPort")->findText("/tmp/some-port") >= 0);
    }

    // A settings file of 3 GB (a hole, so the test costs nothing) is
    // reported at start-up by its name and size, without reading it, and an
    // upload's save stops on it the same way, leaving it as it was.
    void hugeFileAtStartUp()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        const qint64 size = qint64(3) * 1024 * 1024 * 1024;
        {
            QFile file(fixture.SettingsFile());
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
        }
        const QString message = QStringLiteral("Не удалось прочитать файл настроек %1: файл слишком велик "
                                               "(%2 байт, допустимо не более %3)")
                                    .arg(QDir::toNativeSeparators(fixture.SettingsFile()))
                                    .arg(size)
                                    .arg(TIniFile::MAX_FILE_SIZE);
        TfrmMain window({QStringLiteral("/tmp/some-port")});
        QCOMPARE(fixture.Errors, QStringList{message});
        QVERIFY(Control<QComboBox>(window, "cbPort")->findText("/tmp/some-port") >= 0);
        try {
            window.SaveSettings();
            QFAIL("the settings were saved over a file that could not be read");
        } catch (const TFileError &e) {
            QCOMPARE(e.Message(), message);
        }
        QCOMPARE(QFileInfo(fixture.SettingsFile()).size(), size);
        QCOMPARE(QDir(fixture.Path(".")).entryList(QDir::Files | QDir::Hidden), QStringList{"ZarnFirm.ini"});
    }
};

QTEST_MAIN(TestSettings)
#include "test_settings.moc"
