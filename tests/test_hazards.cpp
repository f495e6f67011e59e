// Inputs that must not hang, damage a file or slip through: a FIFO where a
// firmware file, a settings file or a pack body belongs, and a full disk
// under the settings file. Each case names where it enters (the window or
// zarnflash) and what the user must be told.

#include "test_window_fixture.h"
#include "test_zarnflash_run.h"

#include "Common/Zarn.h"
#include "Fifo.h"
#include "PtyPeer.h"
#include "SmallDisk.h"
#include "TestImages.h"

#include <QSignalSpy>

namespace {

constexpr int EXIT_USAGE = 2;

// A test's working directory elsewhere, put back when the test ends.
class TWorkingDirectory
{
public:
    explicit TWorkingDirectory(const QString &path) : FOld(QDir::currentPath()) { FOk = QDir::setCurrent(path); }
    ~TWorkingDirectory() { QDir::setCurrent(FOld); }
    bool IsOk() const { return FOk; }

private:
    QString FOld;
    bool FOk = false;
};

} // namespace

class TestHazards : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What the FIFO offers is a valid image (or ini naming one), so a front
    // end that wrongly reads it accepts it and the case fails instead of
    // hanging.
    void fifoIsNoFile_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("expected"); // %1: the FIFO's path
        const QString firmware = QStringLiteral("Не удалось открыть файл прошивки %1: это не обычный файл");
        // zarnflash names the file once, in front.
        const QString once = QStringLiteral("%1: Не удалось открыть файл прошивки: это не обычный файл\n");
        QTest::newRow("zarnflash info") << "info" << once;
        QTest::newRow("zarnflash upload") << "upload" << once;
        QTest::newRow("zarnflash pack body")
            << "pack" << "%1: Не удалось открыть файл тела прошивки: это не обычный файл\n";
        QTest::newRow("window: settings file") << "ini" << "Не удалось открыть файл настроек %1: это не обычный файл";
        QTest::newRow("window: Firmware= in the settings") << "Firmware=" << QString(); // dropped without a word
        QTest::newRow("window: browse") << "browse" << firmware;
        QTest::newRow("window: Upload") << "upload button" << firmware;
    }

    void fifoIsNoFile()
    {
        QFETCH(QString, where);
        QFETCH(QString, expected);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        const QByteArray image = MakeImage(PatternBody(1));
        const QString good = fixture.Write("good.bin", image);
        const QString path = fixture.Path(where == "ini" ? "ZarnFirm.ini" : "fifo.bin");
        if (where == "Firmware=")
            fixture.Write("ZarnFirm.ini", "[Firmware]\r\nFirmware=" + QFile::encodeName(path) + "\r\n");
        Fifo fifo(path, where == "ini" ? "[Firmware]\r\nFirmware=" + QFile::encodeName(good) + "\r\n" : image);
        QVERIFY(fifo.isValid());
        const QString message = expected.arg(path);

        if (where == "info" || where == "upload" || where == "pack") {
            const QStringList args = where == "info"     ? QStringList{"info", path}
                                     : where == "upload" ? QStringList{"upload", "--port", "/dev/null", path}
                                                         : QStringList{"pack", "--type", "85.77", "--version", "1.7",
                                                                       path, fixture.Path("out.bin")};
            const TRunResult run = RunZarnflash(args, fixture.Path("."), {}, 20000);
            QVERIFY2(!run.Crashed, "zarnflash hung or crashed");
            QCOMPARE(run.Err, message);
            QCOMPARE(run.ExitCode, EXIT_USAGE);
            QVERIFY(!QFile::exists(fixture.Path("out.bin")));
        } else {
            PtyPeer peer;
            QVERIFY(peer.isValid());
            TfrmMain window({peer.slavePath()});
            QSignalSpy sent(window.Zarn(), &TZarn::FrameSent);
            auto *firmwareBox = Control<QComboBox>(window, "cbFirmware");
            if (where == "browse") {
                Browse(window, path);
            } else if (where == "upload button") {
                firmwareBox->setEditText(good);
                window.LoadFirmware();
                SelectText(Control<QComboBox>(window, "cbPort"), peer.slavePath());
                SelectText(Control<QComboBox>(window, "cbBaudrate"), QStringLiteral("115200"));
                firmwareBox->setEditText(path);
                QTest::mouseClick(Control<QPushButton>(window, "btnUpload"), Qt::LeftButton);
            }
            QCOMPARE(fixture.Errors, message.isEmpty() ? QStringList() : QStringList{message});
            QVERIFY(window.Image().isEmpty());
            QVERIFY(!Control<QPushButton>(window, "btnUpload")->isEnabled());
            if (where == "Firmware=")
                QCOMPARE(firmwareBox->currentText(), QString());
            QCOMPARE(sent.size(), 0);
        }
        QVERIFY2(!fifo.wasOpened(), "the FIFO was opened");
    }

    // An upload whose settings file cannot be saved on a full disk stops
    // before the port opens, names the reason, and the old file stays whole.
    void fullDiskUnderSettings()
    {
        SmallDisk disk(64 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNot()));
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        TWorkingDirectory cwd(disk.path());
        QVERIFY(cwd.IsOk());
        QStringList &errors = fixture.Errors;

        PtyPeer peer;
        QVERIFY(peer.isValid());
        QFile image(disk.filePath("fw.bin"));
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write(MakeImage(PatternBody(1)));
        image.close();
        const QByteArray ini = "[ComPort]\r\nPort=COM1\r\n\r\n[Firmware]\r\nFirmware=" + QFile::encodeName(image.fileName())
                               + "\r\n; " + QByteArray(6400, 'n') + "\r\n";
        QFile file(disk.filePath("ZarnFirm.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(ini), ini.size());
        file.close();

        {
            TfrmMain window({peer.slavePath()});
            QCOMPARE(errors, QStringList());
            QVERIFY(!window.Image().isEmpty());
            SelectText(Control<QComboBox>(window, "cbPort"), peer.slavePath());
            SelectText(Control<QComboBox>(window, "cbBaudrate"), QStringLiteral("115200"));
            QSignalSpy sent(window.Zarn(), &TZarn::FrameSent);
            QVERIFY(disk.fill(QStringLiteral("filler"), 0));
            QTest::mouseClick(Control<QPushButton>(window, "btnUpload"), Qt::LeftButton);
            QCOMPARE(errors, QStringList{"Не удалось записать файл настроек " + window.SettingsPath()
                                         + ": нет места на диске"});
            QCOMPARE(Control<QLabel>(window, "lblStatus")->text(), QStringLiteral("Неизвестная ошибка"));
            QCOMPARE(sent.size(), 0);
            QVERIFY(peer.requests().isEmpty());
            QVERIFY(!window.Zarn()->IsOpen());
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), ini);
    }
};

QTEST_MAIN(TestHazards)
#include "test_hazards.moc"
