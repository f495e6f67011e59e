// The main window without a device: start-up, lists, browsing, the status
// bar, the layout, and the upload's refusals before anything is sent.

#include "WindowFixture.h"

#include "Common/upload/Upload.h"
#include "Common/wire/ZarnProtocol.h"
#include "Gui/IniFile.h"
#include "Gui/PortComboBox.h"
#include "Gui/ProgressPacer.h"
#include "Gui/StatusPanel.h"
#include "Gui/UploadChoices.h"
#include "Common/base/Errors.h"
#include "PtyPeer.h"
#include "TestImages.h"

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QToolButton>

#include <stdexcept>

namespace {

// Listed with zb ahead of ZA on purpose: a combo box that merely kept the given order would fail
// the sorting check in startsWithoutSettings. devicePaneFold passes the same list, because its
// settings file remembers /tmp/zb-port.
const QStringList EXTRA_PORTS = {QStringLiteral("/tmp/zb-port"), QStringLiteral("/tmp/ZA-port"),
                                 QStringLiteral("/tmp/zc-port")};

} // namespace

// Drives a real TfrmMain through its named child widgets and checks what a user would see, without
// a device answering. Qt Test runs each private slot as one test; a slot ending in _data only
// fills the table whose rows the slot of the same name fetches. Tests share no state: each window
// test builds its own TWindowFixture, which supplies the folder for image and settings files and
// collects error messages in Errors, and then the window. That order matters, since settings are
// read while the window is constructed. Refusals are checked against a pseudo-terminal peer that
// must receive nothing.
class TestWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsWithoutSettings()
    {
        // Declared ahead of the window in every test: locals are destroyed in reverse order, so
        // the fixture outlives the window that works in its folder.
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        TfrmMain window(EXTRA_PORTS);
        QCOMPARE(window.windowTitle(), QStringLiteral("ZARN Firmware Uploader 1.7"));
        // The designed 161 px and the device pane under the controls, shown
        // by default (folded, 161: devicePaneFold).
        QVERIFY(window.DevicePaneShown());
        QVERIFY(window.height() > 161);
        QVERIFY(window.width() >= 415); // wider where the results need it, see statusTextsReadable
        QCOMPARE(window.SettingsPath(), QDir::toNativeSeparators(fixture.SettingsFile()));

        auto *cbPort = Control<QComboBox>(window, "cbPort");
        auto *cbBaudrate = Control<QComboBox>(window, "cbBaudrate");
        auto *cbFirmware = Control<QComboBox>(window, "cbFirmware");
        // Filling a non-editable QComboBox normally selects its first row, so -1 holds only if the
        // window clears the selection. The user has to make both choices.
        QCOMPARE(cbPort->currentIndex(), -1);
        QCOMPARE(cbBaudrate->currentIndex(), -1);
        QVERIFY(cbFirmware->isEditable());
        QCOMPARE(cbFirmware->count(), 0);
        // Qt gives an editable combo box a completer by default, which would finish a typed path
        // with an earlier entry. The window has to remove it.
        QCOMPARE(cbFirmware->completer(), nullptr);
        QCOMPARE(cbFirmware->currentText(), QString());
        QVERIFY(!cbPort->isEditable() && !cbBaudrate->isEditable());
        QVERIFY(!Control<QPushButton>(window, "btnUpload")->isEnabled());
        QCOMPARE(PanelText(window, 1), QString());
        QCOMPARE(PanelText(window, 2), QString());
        QVERIFY(window.Image().isEmpty());

        // The progress bar and the status text live in the status bar, both hidden.
        auto *statusBar = Control<QStatusBar>(window, "StatusBar1");
        QVERIFY(statusBar->isAncestorOf(Control<QProgressBar>(window, "pbUploading")));
        QVERIFY(statusBar->isAncestorOf(Control<QLabel>(window, "lblStatus")));
        // isHidden() is used because the window has not been shown yet: isVisible() would be false
        // for every child and prove nothing.
        QVERIFY(Control<QProgressBar>(window, "pbUploading")->isHidden());
        QVERIFY(Control<QLabel>(window, "lblStatus")->isHidden());
        QCOMPARE(statusBar->height(), 19);

        // Baud items "1200" ... "115200" carry 4 ... 13; the adapters' rates
        // after them carry 0 ("Custom"); each carries its rate as well.
        const QStringList rates = {"1200", "2400", "4800", "9600", "14400", "19200", "38400", "56000", "57600",
                                   "115200", "230400", "460800", "921600"};
        QCOMPARE(cbBaudrate->count(), rates.size());
        for (int i = 0; i < rates.size(); ++i) {
            QCOMPARE(cbBaudrate->itemText(i), rates[i]);
            // Row 0, "1200", gives 0 + 4 = 4 and row 9, "115200", gives 9 + 4 = 13; from row 10,
            // "230400", on the code is 0.
            QCOMPARE(cbBaudrate->itemData(i).toInt(), i < 10 ? i + 4 : 0);
            // The last three rows share code 0, so the code alone cannot tell them apart; the rate
            // under the second role can.
            QCOMPARE(cbBaudrate->itemData(i, Qt::UserRole + 1).toInt(), rates[i].toInt());
        }

        // Extra ports join the system's, sorted without regard to case, with
        // the path as tooltip; the link takes the first name.
        QStringList names;
        // The machine's own ports are not known here, so the names as listed are compared with a
        // sorted copy of themselves instead of a fixed list.
        for (int i = 0; i < cbPort->count(); ++i)
            names << cbPort->itemText(i);
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end(),
                  [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        QCOMPARE(names, sorted);
        const qsizetype za = names.indexOf("/tmp/ZA-port");
        QVERIFY(za >= 0);
        // ZA comes before zb and zc, although it was given second; the spelling of each path is
        // kept.
        QCOMPARE(names.mid(za, 3), QStringList({"/tmp/ZA-port", "/tmp/zb-port", "/tmp/zc-port"}));
        QCOMPARE(cbPort->itemData(int(za), Qt::ToolTipRole).toString(), QStringLiteral("/tmp/ZA-port"));
        // The line settings already hold the first name while currentIndex is -1, so a filled
        // PortName does not mean that the user has chosen a port.
        QCOMPARE(window.UploadSettings().Line.PortName, names.first());
        QCOMPARE(window.UploadSettings().LogFileName, QStringLiteral("ZarnFirm.log"));

        QVERIFY(fixture.Errors.isEmpty());
        // Starting up must not create the settings file; a first start leaves the folder as it
        // was.
        QVERIFY(!QFile::exists(fixture.SettingsFile()));
    }

    // Positions are compared as exact rectangles in window coordinates. The "..." button lies
    // inside the firmware field: the field spans x 72 to 395, the button 375 to 393.
    void controlsAndTabOrder()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        TfrmMain window;
        const struct
        {
            // The name is the widget's object name, by which Control finds it. A null Caption
            // skips the text check, as the combo boxes have no fixed caption.
            const char *Name;
            const char *Caption;
            QRect Geometry;
        } controls[] = {
            {"cbPort", nullptr, QRect(72, 20, 323, 21)},
            {"cbBaudrate", nullptr, QRect(72, 44, 323, 21)},
            {"cbFirmware", nullptr, QRect(72, 68, 323, 21)},
            {"btnSelectFirmware", "...", QRect(375, 70, 18, 17)},
            {"btnUpload", "Upload", QRect(72, 104, 81, 25)},
        };
        for (const auto &c : controls) {
            auto *widget = Control<QWidget>(window, c.Name);
            QCOMPARE(widget->geometry(), c.Geometry);
            if (c.Caption)
                QCOMPARE(qobject_cast<QPushButton *>(widget)->text(), QString::fromLatin1(c.Caption));
        }
        const struct
        {
            const char *Name;
            const char *Caption;
            QPoint Position;
        } labels[] = {{"Label1", "Port", {16, 24}}, {"Label2", "Baudrate", {16, 48}}, {"Label3", "Firmware", {16, 72}}};
        for (const auto &l : labels) {
            auto *label = Control<QLabel>(window, l.Name);
            // The caption as shown: the "&" only marks the Alt letter.
            QCOMPARE(QString(label->text()).remove(QLatin1Char('&')), QString::fromLatin1(l.Caption));
            QCOMPARE(label->pos(), l.Position);
        }

        // Tab walks port, baud rate, firmware, "...", Upload (Upload needs an image to take focus).
        fixture.Write("good.bin", MakeImage(PatternBody(1)));
        Control<QComboBox>(window, "cbFirmware")->setEditText(fixture.Path("good.bin"));
        // Loads the file named in the firmware field without going through the dialog. With a good
        // image Upload becomes enabled, and only an enabled button can take the focus in the walk
        // below.
        window.LoadFirmware();
        window.show();
        // Keyboard focus exists only in the active window; without this wait focusWidget() could
        // be null when the first Tab is sent.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        Control<QWidget>(window, "cbPort")->setFocus();
        // Starts after cbPort, which is focused by hand, and ends with it, so the walk also proves
        // that the tab chain closes.
        const char *order[] = {"cbBaudrate", "cbFirmware", "btnSelectFirmware", "btnUpload", "cbPort"};
        for (const char *name : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            auto *expected = Control<QWidget>(window, name);
            QWidget *focus = QApplication::focusWidget();
            // The focus may rest on a child of the control, such as the line edit inside the
            // editable firmware box, so a descendant counts as well.
            QVERIFY2(focus == expected || expected->isAncestorOf(focus),
                     qPrintable(QStringLiteral("focus on %1, expected %2").arg(focus ? focus->objectName() : "none", name)));
        }
    }

    void browseGoodFile_data()
    {
        QTest::addColumn<int>("typeA");
        QTest::addColumn<int>("typeB");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<QString>("typeText");
        QTest::addColumn<QString>("versionText");
        // The type bytes 85 and 77 select a named type, which the panel shows in place of the
        // numbers.
        QTest::newRow("known type") << 85 << 77 << 1 << 7 << "Type: RTK3817-C42" << "Version: 1.7";
        // A type without a name is shown as its two bytes joined by a dot. 255 and 0 are the
        // limits of a version byte; read as signed, 255 would appear as -1.
        QTest::newRow("unknown type") << 1 << 2 << 255 << 0 << "Type: 1.2" << "Version: 255.0";
    }

    void browseGoodFile()
    {
        QFETCH(int, typeA);
        QFETCH(int, typeB);
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(QString, typeText);
        QFETCH(QString, versionText);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        const QByteArray image = MakeImage(PatternBody(2), quint8(typeA), quint8(typeB), quint8(major), quint8(minor));
        const QString path = fixture.Write("good.bin", image);
        TfrmMain window;
        QStringList filters;
        QString directory;
        // The callback gets the dialog while it is open, so what the checks need is copied into
        // locals and compared after Browse has returned.
        Browse(window, path, [&](QFileDialog *dialog) {
            filters = dialog->nameFilters();
            directory = dialog->directory().canonicalPath();
        });
        QCOMPARE(filters, QStringList{"*.bin"});
        // Both sides are made canonical, so a temporary folder reached through a symbolic link
        // still compares equal.
        QCOMPARE(directory, QDir(fixture.Path(".")).canonicalPath());
        QCOMPARE(fixture.Errors, QStringList());
        QCOMPARE(Control<QComboBox>(window, "cbFirmware")->currentText(), path);
        // The window keeps the file's bytes whole, exactly as they were written to disk.
        QCOMPARE(window.Image(), image);
        QCOMPARE(PanelText(window, 1), typeText);
        QCOMPARE(PanelText(window, 2), versionText);
        QVERIFY(Control<QPushButton>(window, "btnUpload")->isEnabled());
    }

    // A rejected file: its exact message, no image, Upload disabled, and the
    // panels still show the file loaded before.
    void browseRejectedFile()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        // Type and version differ from what MakeImage gives by default, so the panel checks at the
        // end can only pass with this file's values.
        const QString good = fixture.Write("good.bin", MakeImage(PatternBody(1), 35, 83, 2, 9));
        const QString bad = fixture.Write("bad.bin", QByteArray(100, 'x'));
        TfrmMain window;
        Browse(window, good);
        QVERIFY(!window.Image().isEmpty());
        Browse(window, bad);
        // The size in the message leaves out 24 of the 100 bytes: 100 - 24 = 76, and 76 = 64 + 12
        // is no multiple of 64. Comparing the whole list also shows that the good file raised no
        // error.
        QCOMPARE(fixture.Errors, QStringList{"Объем прошивки (76 байт) не кратен 64"});
        QVERIFY(window.Image().isEmpty());
        QVERIFY(!Control<QPushButton>(window, "btnUpload")->isEnabled());
        QCOMPARE(PanelText(window, 1), QStringLiteral("Type: HNT5947"));
        QCOMPARE(PanelText(window, 2), QStringLiteral("Version: 2.9"));
        // The rejected path stays in the field, although no image is held for it.
        QCOMPARE(Control<QComboBox>(window, "cbFirmware")->currentText(), bad);
    }

    // Every result an upload can show is readable whole at the default size
    // (on the 1920 x 1080 screen the test runs on), the first two panels
    // keeping their 40 % and 30 %, and also made as narrow as the designed
    // 431 px window, where the first two give way to it. A text cut with "…"
    // would be shown whole as the tool tip.
    void statusTextsReadable_data()
    {
        QTest::addColumn<int>("width"); // 0: the default
        QTest::newRow("default size") << 0;
        QTest::newRow("431 px") << 431;
    }

    void statusTextsReadable()
    {
        QFETCH(int, width);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        TfrmMain window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (width > 0) {
            // resize() sets the width inside the frame while the target counts the frame, so the
            // frame's share is taken off first. With a frame of 16 px in all, 431 becomes 415.
            window.resize(width - (window.frameGeometry().width() - window.width()), window.height());
            // The window system may apply the new size later, so the check is repeated while
            // events are processed.
            QTRY_VERIFY(window.frameGeometry().width() <= width);
        }
        auto *statusBar = Control<QStatusBar>(window, "StatusBar1");
        // Checked before the first ShowStatus, while the status text is still hidden and the
        // panels have their plain shares.
        QTRY_COMPARE(Control<QLabel>(window, "StatusPanel1")->width(), statusBar->width() * 40 / 100);
        QCOMPARE(Control<QLabel>(window, "StatusPanel2")->width(), statusBar->width() * 30 / 100);

        auto *label = Control<TStatusText>(window, "lblStatus");
        // Walks the whole range of codes instead of a list of known ones, so a text added or
        // lengthened for any code in it is measured too.
        for (int code = ERR_CANCELLED; code <= 255; ++code) {
            const QString text = ErrorText(code);
            window.ShowStatus(text);
            // Lets pending layout events run; otherwise the label would be measured at the width
            // it had for the previous text.
            QCoreApplication::processEvents();
            QCOMPARE(label->text(), text);
            QVERIFY2(label->fontMetrics().horizontalAdvance(text) <= label->contentsRect().width(),
                     qPrintable(QStringLiteral("%1: %2 px wide, the panel %3 px")
                                    .arg(text)
                                    .arg(label->fontMetrics().horizontalAdvance(text))
                                    .arg(label->contentsRect().width())));
            // The full text fitting by font metrics is not enough: the label must also have drawn
            // it uncut and set no tool tip, which it uses for a shortened text.
            QCOMPARE(label->ShownText(), text);
            QCOMPARE(label->toolTip(), QString());
        }
    }

    // The progress bar shows how far the upload is, in percent: a position
    // reached soon after the last drawing waits for the pacing timer, the
    // end of the blocks and the upload's end are drawn at once.
    void progressShowsPercent()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        TfrmMain window;
        auto *progress = Control<QProgressBar>(window, "pbUploading");
        TProgressPacer pacer(progress);
        // The total is in the upload's own units, not percent: 524 of 1048 is the 50 % expected
        // below.
        pacer.Start(1048);
        window.ShowProgress();
        QVERIFY(progress->isVisibleTo(&window) && progress->isTextVisible());
        QCOMPARE(progress->text(), QStringLiteral("0 %"));
        pacer.Reach(524);
        // No events have been processed since Reach, so the pacing timer cannot have fired and the
        // old text must still stand. QTRY_COMPARE then runs the event loop until the timer draws.
        QCOMPARE(progress->text(), QStringLiteral("0 %"));
        QTRY_COMPARE(progress->text(), QStringLiteral("50 %"));
        // Reaching the total bypasses the timer, hence the plain QCOMPARE without any waiting.
        pacer.Reach(1048);
        QCOMPARE(progress->text(), QStringLiteral("100 %"));

        // A second Start on the same pacer begins a new run; the full bar of the first one must
        // not carry over.
        pacer.Start(1048);
        pacer.Reach(700);
        // 700 is still waiting for the timer here; Finish has to draw it. An upload that stops
        // short of the total thus shows where it stopped.
        pacer.Finish();
        // value() holds the position itself, 700 of 1048, not the percentage of about 66.
        QCOMPARE(progress->value(), 700);
    }

    // Ports show as full paths, whichever form the user gave; a remembered
    // bare name selects its full path.
    void portNamesInFull()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        // Written before the window is constructed, because the remembered port is read at
        // start-up.
        QVERIFY(!fixture.Write(QStringLiteral("ZarnFirm.ini"), "[ComPort]\r\nPort=ttyZarnTest\r\n").isEmpty());
        TfrmMain window({QStringLiteral("ttyZarnTest"), QStringLiteral("/tmp/zb-port")});
        auto *cbPort = Control<QComboBox>(window, "cbPort");
        // A bare name gets "/dev/" in front while a path such as /tmp/zb-port stays as given.
        // findText matches whole items, so the bare form is searched for separately to show that
        // it was not listed as well.
        QVERIFY(cbPort->findText(QStringLiteral("/dev/ttyZarnTest")) >= 0);
        QVERIFY(cbPort->findText(QStringLiteral("ttyZarnTest")) < 0);
        QVERIFY(cbPort->findText(QStringLiteral("/tmp/zb-port")) >= 0);
        QCOMPARE(cbPort->currentText(), QStringLiteral("/dev/ttyZarnTest"));
    }

    void resize_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("panel1");
        QTest::addColumn<int>("panel2");
        // The shares are whole pixels rounded down: 415 gives 166 and 124 (124.5 cut), 333 gives
        // 133 (133.2) and 99 (99.9).
        QTest::newRow("415") << 415 << 166 << 124;
        QTest::newRow("600") << 600 << 240 << 180;
        QTest::newRow("333") << 333 << 133 << 99;
    }

    // The panels take 40 % and 30 % of the status bar; the selectors stretch
    // and "..." stays at the right end of the firmware field.
    void resize()
    {
        QFETCH(int, width);
        QFETCH(int, panel1);
        QFETCH(int, panel2);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        TfrmMain window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(width, 200);
        auto *statusBar = Control<QStatusBar>(window, "StatusBar1");
        // The status bar spans the window, so its width tells when the resize has arrived; the
        // panel shares are compared only after that.
        QTRY_COMPARE(statusBar->width(), width);
        QTRY_COMPARE(Control<QLabel>(window, "StatusPanel1")->width(), panel1);
        QCOMPARE(Control<QLabel>(window, "StatusPanel2")->width(), panel2);
        for (const char *name : {"cbPort", "cbBaudrate", "cbFirmware"})
            QCOMPARE(Control<QWidget>(window, name)->geometry(), QRect(72, Control<QWidget>(window, name)->y(), width - 92, 21));
        const QRect firmware = Control<QWidget>(window, "cbFirmware")->geometry();
        // right() is the last pixel inside the field, so + 1 gives its outer edge and - 20 the
        // button's left side. At width 600 the field is 508 wide and ends at 580, which puts the
        // button at x 560.
        QCOMPARE(Control<QWidget>(window, "btnSelectFirmware")->geometry(),
                 QRect(firmware.right() + 1 - 20, 70, 18, 17));
    }

    // The central display's own box: critical icon, the caption as title, OK.
    void errorMessageBox()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        fixture.Write("good.bin", MakeImage(PatternBody(1)));
        TfrmMain window;
        Control<QComboBox>(window, "cbFirmware")->setEditText(fixture.Path("good.bin"));
        // With an image loaded Upload can be clicked; as no port has been selected, the click ends
        // in the message about the missing port.
        window.LoadFirmware();
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        // The first function causes the box and the second inspects it while it is open. Its
        // properties are copied out, because the box need not exist any more when the click
        // returns.
        WithRealMessageBox([&] { QTest::mouseClick(Control<QPushButton>(window, "btnUpload"), Qt::LeftButton); },
                           [&](QMessageBox *box) {
                               title = box->windowTitle();
                               text = box->text();
                               icon = box->icon();
                               buttons = box->standardButtons();
                           });
        QCOMPARE(title, QStringLiteral("ZARN Firmware Uploader 1.7"));
        QCOMPARE(text, QStringLiteral("Не выбран порт: выберите порт в списке «Port»"));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    // The choices the window needs before an upload, the port's first: the
    // window's own words, not the port's.
    void missingChoices_data()
    {
        QTest::addColumn<bool>("port");
        QTest::addColumn<bool>("rate");
        QTest::addColumn<QString>("text");
        // An empty text stands for no refusal: MissingChoiceText must return it and RequireChoices
        // must not throw.
        QTest::newRow("both chosen") << true << true << QString();
        QTest::newRow("no port") << false << true << "Не выбран порт: выберите порт в списке «Port»";
        QTest::newRow("no rate") << true << false << "Не выбрана скорость обмена: выберите её в списке «Baudrate»";
        // With both missing only the port is reported; the rate's message comes once a port has
        // been chosen.
        QTest::newRow("neither") << false << false << "Не выбран порт: выберите порт в списке «Port»";
    }

    void missingChoices()
    {
        QFETCH(bool, port);
        QFETCH(bool, rate);
        QFETCH(QString, text);
        QCOMPARE(MissingChoiceText(MissingChoice(port, rate)), text);
        // Stays empty unless RequireChoices throws, so one comparison covers both the accepted and
        // the refused rows.
        QString thrown;
        try {
            RequireChoices(port, rate);
        } catch (const TZarnError &e) {
            thrown = e.Message();
        }
        QCOMPARE(thrown, text);
    }


    // status reads "Неизвестная ошибка", nothing reaches the line, the
    // window is usable again.
    void refusedBeforeSending_data()
    {
        // The fault is a keyword the test body compares against to decide what to break;
        // everything else is set up as for a working upload.
        QTest::addColumn<QString>("fault");
        // Compared as the beginning of the message. %1, FILE and LOG stand for paths that are
        // known only once the fixture exists, and the body fills them in.
        QTest::addColumn<QString>("message");
        QTest::newRow("no port selected") << "no port" << "Не выбран порт: выберите порт в списке «Port»";
        QTest::newRow("no baud rate selected")
            << "no baud" << "Не выбрана скорость обмена: выберите её в списке «Baudrate»";
        QTest::newRow("port cannot be opened")
            << "missing port" << "Не удалось открыть порт /nonexistent/ttyZ: порт не найден";
        QTest::newRow("a file as port") << "file port" << "Не удалось открыть порт FILE: это не последовательный порт";
        QTest::newRow("log cannot be opened") << "log" << "Не удалось открыть журнал устройства LOG: это папка";
        QTest::newRow("settings file not writable")
            << "settings" << "Не удалось прочитать файл настроек %1: это папка, а не файл";
        // Ends after the colon: the reason that follows is left unchecked.
        QTest::newRow("settings folder gone") << "folder gone" << "Не удалось записать файл настроек %1: ";
    }

    void refusedBeforeSending()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        PtyPeer peer;
        QVERIFY(peer.isValid());
        fixture.Write("good.bin", MakeImage(PatternBody(1)));
        // Made the current folder before the window starts, since the window fixes the place of
        // its settings file then. Removing it later leaves that place without a folder.
        const QString startDir = fixture.Path("start");
        if (fault == "folder gone")
            QVERIFY(QDir().mkdir(startDir) && QDir::setCurrent(startDir));
        // The port list takes any path, so the image file can be offered as a port as well, which
        // the "file port" row needs.
        TfrmMain window({peer.slavePath(), QStringLiteral("/nonexistent/ttyZ"), fixture.Path("good.bin")});
        QSignalSpy sent(&window, &TfrmMain::FrameSent);
        Control<QComboBox>(window, "cbFirmware")->setEditText(fixture.Path("good.bin"));
        window.LoadFirmware();
        // The rows that test something else select the peer's working port, so that the port is
        // not what stops them.
        if (fault != "no port")
            SelectText(Control<QComboBox>(window, "cbPort"),
                       fault == "missing port" ? QStringLiteral("/nonexistent/ttyZ")
                       : fault == "file port"  ? fixture.Path("good.bin")
                                               : peer.slavePath());
        if (fault == "log") // where the window keeps its log
            QVERIFY(QDir().mkdir(QStringLiteral("ZarnFirm.log")));
        if (fault != "no baud")
            SelectText(Control<QComboBox>(window, "cbBaudrate"), QStringLiteral("115200"));
        // A folder with the settings file's name makes reading it fail. It is created only after
        // the window exists, so start-up does not meet it and the error belongs to the upload.
        if (fault == "settings")
            QVERIFY(QDir(fixture.Path(".")).mkdir(QStringLiteral("ZarnFirm.ini")));
        if (fault == "folder gone") // the working directory of start-up is removed
            QVERIFY(QDir().rmdir(startDir));

        QTest::mouseClick(Control<QPushButton>(window, "btnUpload"), Qt::LeftButton);
        // Exactly one message: the first fault ends the attempt, and nothing after it may report
        // again.
        QCOMPARE(fixture.Errors.size(), 1);
        QString expected = message.contains("%1") ? message.arg(window.SettingsPath()) : message;
        expected.replace(QStringLiteral("FILE"), fixture.Path("good.bin"));
        expected.replace(QStringLiteral("LOG"), QDir::toNativeSeparators(QDir::current().filePath("ZarnFirm.log")));
        QVERIFY2(fixture.Errors.first().startsWith(expected), qPrintable(fixture.Errors.first()));
        QCOMPARE(Control<QLabel>(window, "lblStatus")->text(), QStringLiteral("Неизвестная ошибка"));
        QVERIFY(Control<QLabel>(window, "lblStatus")->isVisibleTo(&window));
        QVERIFY(!Control<QProgressBar>(window, "pbUploading")->isVisibleTo(&window));
        // Checked from both ends: the window announced no frame, and the peer at the other end of
        // the line received no request.
        QCOMPARE(sent.size(), 0);
        QVERIFY(peer.requests().isEmpty());
        QVERIFY(!window.PortOpen());
        QVERIFY(!window.UploadRunning());
        auto *upload = Control<QPushButton>(window, "btnUpload");
        QCOMPARE(upload->text(), QStringLiteral("Upload"));
        // The image survives these refusals, so Upload can be tried again without browsing anew.
        QVERIFY(upload->isEnabled());
        for (const char *name : {"cbPort", "cbBaudrate", "cbFirmware", "btnSelectFirmware"})
            QVERIFY(Control<QWidget>(window, name)->isEnabled());
    }

    // Removed between browsing and Upload: the rejection, an empty image and a
    // disabled button; the status bar and the settings file stay untouched.
    void fileRemovedBeforeUpload()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        PtyPeer peer;
        QVERIFY(peer.isValid());
        const QString path = fixture.Write("good.bin", MakeImage(PatternBody(1)));
        TfrmMain window({peer.slavePath()});
        QSignalSpy sent(&window, &TfrmMain::FrameSent);
        Browse(window, path);
        // Port and rate are both chosen, so the removed file is the only thing left that can stop
        // the upload.
        SelectText(Control<QComboBox>(window, "cbPort"), peer.slavePath());
        SelectText(Control<QComboBox>(window, "cbBaudrate"), QStringLiteral("9600"));
        QVERIFY(QFile::remove(path));

        QTest::mouseClick(Control<QPushButton>(window, "btnUpload"), Qt::LeftButton);
        // The image was in memory, yet the click fails: the file is loaded from disk again at each
        // upload, so what is sent matches the file at that moment.
        QCOMPARE(fixture.Errors, QStringList{"Файл прошивки не существует"});
        QVERIFY(window.Image().isEmpty());
        QVERIFY(!Control<QPushButton>(window, "btnUpload")->isEnabled());
        // Unlike the refusals in refusedBeforeSending, which leave a text in the status bar, this
        // one ends before the upload proper starts.
        QVERIFY(Control<QLabel>(window, "lblStatus")->isHidden());
        QVERIFY(Control<QProgressBar>(window, "pbUploading")->isHidden());
        QCOMPARE(PanelText(window, 1), QStringLiteral("Type: RTK3817-C42"));
        QCOMPARE(sent.size(), 0);
        QVERIFY(peer.requests().isEmpty());
        // The settings are written only after the file has been accepted, so a rejected file
        // leaves no trace of the port and rate chosen here.
        QVERIFY(!QFile::exists(fixture.SettingsFile()));
    }

    // Opening the list asks for the ports again and keeps the selection.
    void portListRefreshKeepsSelection()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        TfrmMain window(EXTRA_PORTS);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *cbPort = Control<QComboBox>(window, "cbPort");
        SelectText(cbPort, QStringLiteral("/tmp/zb-port"));
        // Proves that opening the list really refilled it; an unchanged selection alone would also
        // pass if nothing had been read. The spy is created after the selection, so the filling at
        // start-up is not counted.
        QSignalSpy reset(cbPort->model(), &QAbstractItemModel::rowsInserted);
        cbPort->showPopup();
        cbPort->hidePopup();
        QVERIFY(reset.size() > 0);
        QCOMPARE(cbPort->currentText(), QStringLiteral("/tmp/zb-port"));
        QCOMPARE(fixture.Errors, QStringList());
    }

    // Ports plugged in appear and pulled out go at the next reading; the
    // selected port, once gone, stays selected and marked until another is
    // picked.
    void portListFollowsMachine()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        TfrmMain window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *cbPort = Control<TPortComboBox>(window, "cbPort");
        // Deliberately unsorted, with the USB port first, so the list has to sort what the
        // enumerator returns.
        QList<TPortInfo> machine = {{"/dev/ttyUSB0", "FT232R USB UART"}, {"/dev/ttyS0", "ttyS0"}};
        bool failing = false;
        int readings = 0;
        // Replaces the reading of the real ports. The function holds machine, failing and readings
        // by reference: changing them changes the next reading, and it must not be called once
        // this test has returned.
        cbPort->SetEnumerator([&] {
            ++readings;
            if (failing)
                throw std::runtime_error("udev is gone");
            return machine;
        });
        auto items = [cbPort] {
            QStringList names;
            for (int i = 0; i < cbPort->count(); ++i)
                names << cbPort->itemText(i);
            return names;
        };
        auto marked = [cbPort](const QString &name) {
            const int i = cbPort->findText(name);
            return i >= 0 && !cbPort->itemIcon(i).isNull();
        };

        cbPort->Poll();
        QCOMPARE(items(), QStringList({"/dev/ttyS0", "/dev/ttyUSB0"}));
        // Refilling the list must not let the combo box select its first row by itself.
        QCOMPARE(cbPort->currentIndex(), -1);

        machine.append(TPortInfo{"/dev/ttyUSB1", "CP2102 USB to UART"});
        cbPort->Poll();
        QCOMPARE(items(), QStringList({"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"}));
        QCOMPARE(cbPort->itemData(2, Qt::ToolTipRole).toString(), QStringLiteral("CP2102 USB to UART"));

        // Nothing changed: the list is left alone.
        SelectText(cbPort, "/dev/ttyUSB1");
        // Refilling would remove rows first, so no removal means that an unchanged reading left
        // the items in place, and with them an open list or a selection.
        QSignalSpy removed(cbPort->model(), &QAbstractItemModel::rowsRemoved);
        cbPort->Poll();
        QCOMPARE(removed.size(), 0);

        // The selected adapter is pulled out, by the timer's reading and on
        // opening the list.
        machine.removeLast();
        // Both USB ports are now gone from the machine. The unselected ttyUSB0 leaves the list,
        // while the selected ttyUSB1 is kept as a marked item in its sorted place.
        machine.removeFirst();
        cbPort->Poll();
        QCOMPARE(items(), QStringList({"/dev/ttyS0", "/dev/ttyUSB1"}));
        QCOMPARE(cbPort->currentText(), QStringLiteral("/dev/ttyUSB1"));
        QVERIFY(cbPort->SelectedMissing());
        QVERIFY(marked("/dev/ttyUSB1"));
        QVERIFY(!marked("/dev/ttyS0"));
        QCOMPARE(cbPort->toolTip(), QStringLiteral("Порт /dev/ttyUSB1 не найден в системе: устройство отключено "
                                                   "или занято другим драйвером"));
        // Opening the list reads the ports as well and refills the rows; the missing port has to
        // survive that path too, with its mark.
        cbPort->showPopup();
        cbPort->hidePopup();
        QCOMPARE(cbPort->currentText(), QStringLiteral("/dev/ttyUSB1"));
        QVERIFY(marked("/dev/ttyUSB1"));

        // Plugged in again, it is an ordinary item.
        machine.append(TPortInfo{"/dev/ttyUSB1", "CP2102 USB to UART"});
        cbPort->Poll();
        QCOMPARE(cbPort->currentText(), QStringLiteral("/dev/ttyUSB1"));
        // The mark, the missing state and the tool tip go together; all three must be cleared by
        // the reading that finds the port again.
        QVERIFY(!cbPort->SelectedMissing());
        QVERIFY(!marked("/dev/ttyUSB1"));
        QCOMPARE(cbPort->toolTip(), QString());

        // Gone again and another picked: it leaves at the next reading.
        machine.removeLast();
        cbPort->Poll();
        QVERIFY(cbPort->SelectedMissing());
        SelectText(cbPort, "/dev/ttyS0");
        // The warning goes as soon as another port is picked, while the vanished item stays in the
        // list until the next Poll.
        QCOMPARE(cbPort->toolTip(), QString());
        cbPort->Poll();
        QCOMPARE(items(), QStringList({"/dev/ttyS0"}));
        QCOMPARE(cbPort->currentText(), QStringLiteral("/dev/ttyS0"));

        // A reading that fails keeps the list, without a message.
        failing = true;
        const int before = readings;
        cbPort->Poll();
        // The counter is raised before the exception is thrown, so this shows that the failing
        // reading did take place and was not skipped.
        QCOMPARE(readings, before + 1);
        QCOMPARE(items(), QStringList({"/dev/ttyS0"}));
        QCOMPARE(fixture.Errors, QStringList());
    }

    // The list is read on a slow timer of its own.
    void devicePaneFold_data()
    {
        QTest::addColumn<QByteArray>("section"); // the window's section in the file, empty for none
        QTest::addColumn<bool>("shown");
        QTest::newRow("no section") << QByteArray() << true;
        QTest::newRow("shown") << QByteArray("[Window]\r\nDeviceOutput=1\r\n") << true;
        // Section and key are found without regard to case, so a file edited by hand still works.
        QTest::newRow("folded, other case") << QByteArray("[window]\r\ndeviceoutput=0\r\n") << false;
        // A value that is neither 0 nor 1 leaves the pane shown, as if the section were absent.
        QTest::newRow("other value") << QByteArray("[Window]\r\nDeviceOutput=no\r\n") << true;
    }

    // The device pane's fold is read at start-up and written as soon as it
    // changes, into the window's own section: every other line of the file
    // stays as it was. Folded, the window is as high as without the pane;
    // shown again, the pane has its height back.
    void devicePaneFold()
    {
        QFETCH(QByteArray, section);
        QFETCH(bool, shown);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        // Holds a comment line, CRLF line ends and an empty value, details that a rewrite of the
        // whole file could easily lose. The window's section is put after it, so the saved file
        // must still start with these exact bytes.
        const QByteArray others = "; kept\r\n[ComPort]\r\nPort=/tmp/zb-port\r\nBaudRate=9600\r\n"
                                  "[Firmware]\r\nFirmware=\r\n";
        fixture.Write("ZarnFirm.ini", others + section);
        // The pane's height while shown, carried out of the first window's scope for comparison
        // after the restart.
        int paneHeight = 0;
        {
            TfrmMain window(EXTRA_PORTS);
            auto *pane = Control<QPlainTextEdit>(window, "mmoDevice");
            auto *fold = Control<QToolButton>(window, "btnDevicePane");
            QCOMPARE(window.DevicePaneShown(), shown);
            QCOMPARE(pane->isHidden(), !shown);
            QCOMPARE(fold->isChecked(), shown);
            // Compares two truth values: the height is 161 exactly when the pane is folded.
            QCOMPARE(window.height() == 161, !shown);
            QCOMPARE(fixture.Read("ZarnFirm.ini"), others + section); // reading writes nothing
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            if (shown)
                paneHeight = pane->height();

            QTest::mouseClick(fold, Qt::LeftButton);
            QCOMPARE(window.DevicePaneShown(), !shown);
            QCOMPARE(pane->isVisible(), !shown);
            QTRY_COMPARE(window.height() == 161, shown);
            const QByteArray saved = fixture.Read("ZarnFirm.ini");
            QVERIFY2(saved.startsWith(others), saved.constData());
            // Read back through a fresh TIniFile, so the value comes from the disk. The first
            // window is still open, which shows that the click saved it and not the closing.
            TIniFile ini(fixture.SettingsFile());
            ini.Load();
            QCOMPARE(ini.ReadString("Window", "DeviceOutput"), shown ? QStringLiteral("0") : QStringLiteral("1"));
            if (!shown)
                QTRY_VERIFY(pane->height() >= 60);
            // Takes the larger value, since the pane is open before the click in some rows and
            // after it in the others.
            paneHeight = std::max(paneHeight, pane->height());
            QCOMPARE(fixture.Errors, QStringList());
        }
        // The next start takes the choice, and a second fold gives the
        // pane the height it had.
        TfrmMain again(EXTRA_PORTS);
        auto *pane = Control<QPlainTextEdit>(again, "mmoDevice");
        // The first window was destroyed at the end of its scope, so this state can only come from
        // the file: the opposite of what the row began with.
        QCOMPARE(again.DevicePaneShown(), !shown);
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QCOMPARE(again.height() == 161, shown);
        // Only in the rows that began shown is the pane folded now; one click opens it, and it
        // must get the height it had in the first window.
        if (shown) {
            QTest::mouseClick(Control<QToolButton>(again, "btnDevicePane"), Qt::LeftButton);
            QVERIFY(again.DevicePaneShown());
            QTRY_COMPARE(pane->height(), paneHeight);
            QVERIFY(again.height() > 161);
        }
    }

    void portListTimer()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        TfrmMain window;
        auto *cbPort = Control<TPortComboBox>(window, "cbPort");
        // The timer is a child of the combo box and is found by its object name; renaming it would
        // break this lookup.
        auto *timer = cbPort->findChild<QTimer *>(QStringLiteral("tmPortRefresh"));
        QVERIFY(timer);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 2000);
        cbPort->SetEnumerator([] { return QList<TPortInfo>{{"/dev/ttyACM7", "ttyACM7"}}; });
        // Setting the interval of a running QTimer restarts it with the new period, so the test
        // need not wait the full two seconds.
        timer->setInterval(10);
        // Nothing here calls Poll or opens the list, so the new port can only arrive through the
        // timer. Index 0 shows that it replaced whatever ports the machine really has.
        QTRY_COMPARE(cbPort->findText("/dev/ttyACM7"), 0);
    }
};

// Generates main() with the application object that widgets need. The moc output is included after
// it because a Q_OBJECT class defined in a .cpp file has no header for moc to work from.
QTEST_MAIN(TestWindow)
#include "test_window.moc"
