// ZarnFirm's start: its command line, and the firmware file it opens with,
// which must end exactly as browsing to that file ends.

#include "WindowFixture.h"

#include "Gui/CommandLine.h"
#include "TestImages.h"

#include <QCommandLineParser>

namespace {

// What the window shows of its firmware choice.
struct TChoice
{
    // These are the messages the fixture has gathered since its list was last cleared, not those
    // of one window alone.
    QStringList Errors;
    QString Firmware;
    // Empty when no file was taken; the tests below read an empty image as a rejected file.
    QByteArray Image;
    bool UploadEnabled = false;
    QString Type;
    QString Version;
};

// Copies everything out by value, so the result can still be compared after the window is
// destroyed. Call it while the window is alive and after the file has been chosen.
TChoice ChoiceOf(const TfrmMain &window, const TWindowFixture &fixture)
{
    // The values are matched to the fields of TChoice by position. Several are plain strings, so
    // swapping two of them would still compile and compare the wrong things.
    return {fixture.Errors,
            Control<QComboBox>(window, "cbFirmware")->currentText(),
            window.Image(),
            Control<QPushButton>(window, "btnUpload")->isEnabled(),
            PanelText(window, 1),
            PanelText(window, 2)};
}

} // namespace

class TestWindowStart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commandLine_data()
    {
        // The list starts with the program name, because QCommandLineParser::parse skips its first
        // element.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("upload");
        QTest::newRow("nothing") << QStringList{"ZarnFirm"} << QStringList() << QString() << QString() << false;
        QTest::newRow("file") << QStringList{"ZarnFirm", "/tmp/fw.bin"} << QStringList() << "/tmp/fw.bin"
                              << QString() << false;
        // Both spellings, "--port X" and "--port=X", must be collected in the order given, and the
        // file between them must not be taken for a port.
        QTest::newRow("ports around the file")
            << QStringList{"ZarnFirm", "--port", "/tmp/a", "fw.bin", "--port=/tmp/b"}
            << QStringList{"/tmp/a", "/tmp/b"} << "fw.bin" << QString() << false;
        QTest::newRow("file named like an option after --")
            << QStringList{"ZarnFirm", "--", "--port"} << QStringList() << "--port" << QString() << false;
        // The ports and firmware columns are not looked at in this row: StartOptions is expected
        // to throw, and then only the message is compared.
        QTest::newRow("two files") << QStringList{"ZarnFirm", "a.bin", "b.bin"} << QStringList() << QString()
                                   << "лишний аргумент «b.bin»: можно открыть только один файл прошивки" << false;
        QTest::newRow("upload a file") << QStringList{"ZarnFirm", "--port", "/tmp/a", "--upload", "fw.bin"}
                                       << QStringList{"/tmp/a"} << "fw.bin" << QString() << true;
        QTest::newRow("file named --upload after --")
            << QStringList{"ZarnFirm", "--", "--upload"} << QStringList() << "--upload" << QString() << false;
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, ports);
        QFETCH(QString, firmware);
        QFETCH(QString, error);
        QFETCH(bool, upload);
        QCommandLineParser parser;
        AddStartOptions(parser);
        // parse() reports a bad option through its result, whereas process() would end the whole
        // test program.
        QVERIFY2(parser.parse(arguments), qPrintable(parser.errorText()));
        try {
            const TStartOptions options = StartOptions(parser);
            // Reached only if StartOptions did not throw, so a row that expects an error fails
            // here instead of passing unnoticed.
            QVERIFY2(error.isEmpty(), "a bad command line was taken");
            QCOMPARE(options.Ports, ports);
            QCOMPARE(options.Firmware, firmware);
            QCOMPARE(options.Upload, upload);
        } catch (const TUsageError &e) {
            // This also catches a good row that is refused: its expected error is empty and
            // differs from the message thrown.
            QCOMPARE(e.Message(), error);
        }
    }

    // Whether the program answers before it needs a display.
    void helpOrVersion_data()
    {
        // Here the program name is left out; helpOrVersion puts it in front.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("asks");
        QTest::newRow("--help") << QStringList{"--help"} << true;
        QTest::newRow("-h") << QStringList{"-h"} << true;
        QTest::newRow("--help-all") << QStringList{"--help-all"} << true;
        QTest::newRow("--version after a file") << QStringList{"fw.bin", "--version"} << true;
        QTest::newRow("-v") << QStringList{"-v"} << true;
        QTest::newRow("a file") << QStringList{"fw.bin"} << false;
        // After "--" everything is a file name, so "--help" asks for nothing here; in the next row
        // a mere prefix match must not count either.
        QTest::newRow("a file named --help") << QStringList{"--", "--help"} << false;
        QTest::newRow("--helper") << QStringList{"--helper"} << false;
    }

    void helpOrVersion()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, asks);
        // Owns the characters argv points to, so it has to outlive the call below; a pointer into
        // the temporary from toUtf8() would dangle.
        QList<QByteArray> bytes{"ZarnFirm"};
        for (const QString &argument : arguments)
            bytes << argument.toUtf8();
        QList<char *> argv;
        // By reference, because data() on a copy would point into a buffer that dies with each
        // turn of the loop.
        for (QByteArray &b : bytes)
            argv << b.data();
        // For "--help" the count is 2. The array has no closing null pointer as main's has, so the
        // count is its only bound.
        QCOMPARE(AsksForHelpOrVersion(int(argv.size()), argv.data()), asks);
    }

    void icon()
    {
        const QIcon icon = AppIcon();
        QVERIFY(!icon.isNull());
        const QList<QSize> sizes = icon.availableSizes();
        for (const int size : {16, 32, 48, 256})
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QStringLiteral("no %1 px icon").arg(size)));
        // QIcon may return a smaller pixmap than asked for, so the size is checked on the result
        // too.
        QCOMPARE(icon.pixmap(48).size(), QSize(48, 48));
    }

    // The file of the command line, opened at start, against the same file
    // chosen with "...": the same message, image, button and panels.
    void opensFileAsBrowsed_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("remembered");
        QTest::newRow("good file") << MakeImage(PatternBody(2), 85, 77, 1, 7) << false;
        QTest::newRow("good file in place of the remembered one")
            << MakeImage(PatternBody(1), 1, 2, 3, 4) << true;
        // 100 is 64 + 36, so the last block is incomplete.
        QTest::newRow("size not a multiple of 64") << QByteArray(100, 'x') << false;
        // Cut from a valid image: 90 is 64 + 26, again no whole number of blocks.
        QTest::newRow("rejected file in place of the remembered one")
            << MakeImage(PatternBody(1)).left(90) << true;
    }

    void opensFileAsBrowsed()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, remembered);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        const QString path = fixture.Write("fw.bin", content);
        if (remembered) {
            const QString other = fixture.Write("remembered.bin", MakeImage(PatternBody(1), 35, 83, 2, 9));
            // Written before the first window is constructed, so that the settings are there when
            // it starts.
            fixture.Write("ZarnFirm.ini", "[Firmware]\r\nFirmware=" + other.toUtf8() + "\r\n");
        }

        // Declared outside the block so that the values outlive the browsed window, which is gone
        // before the second one is made.
        TChoice browsed;
        {
            TfrmMain window;
            Browse(window, path);
            browsed = ChoiceOf(window, fixture);
        }
        // The fixture outlives both windows. Without this, a rejected file's message from browsing
        // would still be listed, and opened.Errors would hold two entries instead of one.
        fixture.Errors.clear();
        TfrmMain window;
        window.OpenFirmware(path);
        const TChoice opened = ChoiceOf(window, fixture);

        QCOMPARE(opened.Errors, browsed.Errors);
        // Holds for a rejected file as well: its name stays in the box although no image is taken.
        QCOMPARE(opened.Firmware, path);
        QCOMPARE(opened.Firmware, browsed.Firmware);
        QCOMPARE(opened.Image, browsed.Image);
        QCOMPARE(opened.UploadEnabled, browsed.UploadEnabled);
        QCOMPARE(opened.Type, browsed.Type);
        QCOMPARE(opened.Version, browsed.Version);
        // A good file is taken whole; a rejected one shows its one message.
        QCOMPARE(opened.Image.isEmpty(), !opened.Errors.isEmpty());
        // Comparing the two ways alone would pass if both were wrong alike, so the result is also
        // held against the content written.
        if (opened.Image.isEmpty())
            QCOMPARE(opened.Errors.size(), 1);
        else
            QCOMPARE(opened.Image, content);
    }

    // A name that is no file: the loader's own message, nothing taken.
    void opensMissingFile()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        TfrmMain window;
        // Path() is used without a Write(), so nothing by that name was put in the folder.
        window.OpenFirmware(fixture.Path("missing.bin"));
        const TChoice opened = ChoiceOf(window, fixture);
        // Comparing the whole list also rules out a second message.
        QCOMPARE(opened.Errors, QStringList{"Файл прошивки не существует"});
        QCOMPARE(opened.Firmware, fixture.Path("missing.bin"));
        QVERIFY(opened.Image.isEmpty());
        QVERIFY(!opened.UploadEnabled);
    }
};

// The windows are widgets and need a QApplication, which this macro creates when Qt Widgets is
// used.
QTEST_MAIN(TestWindowStart)
#include "test_window_start.moc"
