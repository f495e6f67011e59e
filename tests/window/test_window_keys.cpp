// The window from the keyboard: Return and keypad Enter on the buttons,
// Escape during an upload, where the focus goes after one, the labels' Alt
// letters, Alt+D on the device pane, and Return and keypad Enter after a path
// typed into the firmware box.

#include "WindowFixture.h"

#include "SimProcess.h"
#include "TestImages.h"
#include "Common/image/Image.h"

#include <QPlainTextEdit>

namespace {

constexpr int BLOCKS = 40;

// The window shown and active, so that the keyboard reaches it.
bool Activate(TfrmMain &window)
{
    window.show();
    return QTest::qWaitForWindowActive(&window);
}

} // namespace

class TestWindowKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (SimProcess::programPath().isEmpty())
            QSKIP("zarnsim is not built");
    }

    void keysPressFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }

    // On Upload the key runs the whole upload, and the focus is back on
    // Upload when it has ended; on "..." it opens the file dialog.
    void keysPressFocusedButton()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        SimProcess sim({"--dump", fixture.Path("dump.bin")});
        QVERIFY(sim.start());
        const QByteArray image = MakeImage(PatternBody(BLOCKS));
        TUploadRig rig(fixture, sim.portPath(), image);
        QVERIFY(Activate(*rig.Window));

        rig.Upload()->setFocus();
        QCOMPARE(QApplication::focusWidget(), rig.Upload());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(fixture.Errors, QStringList());
        QCOMPARE(rig.Status(), QStringLiteral("Операция выполнена успешно"));
        QVERIFY(rig.SentWhole(BLOCKS));
        QCOMPARE(QApplication::focusWidget(), rig.Upload());
        QVERIFY(sim.stop());
        QCOMPARE(fixture.Read("dump.bin"), image.mid(IMAGE_HEADER_SIZE));

        auto *browse = Control<QPushButton>(*rig.Window, "btnSelectFirmware");
        browse->setFocus();
        bool dialogOpened = false;
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            dialogOpened = dialog != nullptr;
            if (dialog)
                dialog->reject();
        });
        QCOMPARE(QApplication::focusWidget(), browse);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(dialogOpened);
        QCOMPARE(rig.Window->Image(), image); // the dialog cancelled takes nothing away
    }

    // Escape in the middle of the blocks stops the upload as Cancel does;
    // the focus is on Cancel while it runs, on Upload after it, and a second
    // Return there uploads again. Idle, Escape changes nothing.
    void escapeCancels()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        SimProcess sim;
        QVERIFY(sim.start());
        TUploadRig rig(fixture, sim.portPath(), MakeImage(PatternBody(BLOCKS)));
        QVERIFY(Activate(*rig.Window));

        Control<QComboBox>(*rig.Window, "cbFirmware")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!rig.Window->UploadRunning());
        QVERIFY(Control<QLabel>(*rig.Window, "lblStatus")->isHidden());

        bool cancelled = false;
        QWidget *focusDuring = nullptr;
        qsizetype sentAtCancel = -1;
        connect(Control<QProgressBar>(*rig.Window, "pbUploading"), &QProgressBar::valueChanged, this, [&](int value) {
            if (cancelled || value < IMAGE_HEADER_SIZE + 5 * IMAGE_BLOCK_SIZE)
                return;
            cancelled = true;
            QTimer::singleShot(0, this, [&] {
                focusDuring = QApplication::focusWidget();
                sentAtCancel = rig.Commands.size();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            });
        });
        // Started from the firmware box: the selectors lock, the focus goes to Cancel.
        QTimer::singleShot(0, rig.Upload(), &QPushButton::click);
        QTRY_VERIFY(cancelled && !rig.Window->UploadRunning());
        QCOMPARE(focusDuring, rig.Upload());
        QCOMPARE(rig.Status(), QStringLiteral("Операция прервана пользователем"));
        QCOMPARE(rig.Commands.size(), sentAtCancel);
        QCOMPARE(fixture.Errors, QStringList());
        QCOMPARE(QApplication::focusWidget(), rig.Upload());

        rig.Commands.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(rig.Status(), QStringLiteral("Операция выполнена успешно"));
        QVERIFY(rig.SentWhole(BLOCKS));
    }

    void altLetters_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("box");
        QTest::newRow("Alt+P") << "Label1" << "Port" << int(Qt::Key_P) << "cbPort";
        QTest::newRow("Alt+B") << "Label2" << "Baudrate" << int(Qt::Key_B) << "cbBaudrate";
        QTest::newRow("Alt+F") << "Label3" << "Firmware" << int(Qt::Key_F) << "cbFirmware";
    }

    // Each label's letter takes the focus to its box, from wherever it is.
    void altLetters()
    {
        QFETCH(QString, label);
        QFETCH(QString, caption);
        QFETCH(int, key);
        QFETCH(QString, box);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        TfrmMain window;
        QVERIFY(Activate(window));
        auto *l = Control<QLabel>(window, label.toLatin1().constData());
        QCOMPARE(QString(l->text()).remove(QLatin1Char('&')), caption);
        auto *target = Control<QWidget>(window, box.toLatin1().constData());
        for (const char *start : {"cbPort", "cbBaudrate", "cbFirmware", "btnSelectFirmware"}) {
            Control<QWidget>(window, start)->setFocus();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::AltModifier);
            QWidget *focus = QApplication::focusWidget();
            QVERIFY2(focus == target || target->isAncestorOf(focus),
                     qPrintable(QStringLiteral("from %1: focus on %2")
                                    .arg(start, focus ? focus->objectName() : QStringLiteral("none"))));
        }
    }

    // Alt+D folds the device pane and shows it again from wherever the
    // focus is, and leaves the focus there: the fold button takes no Tab stop.
    void altDFoldsDevicePane()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        TfrmMain window;
        QVERIFY(Activate(window));
        auto *pane = Control<QPlainTextEdit>(window, "mmoDevice");
        QVERIFY(window.DevicePaneShown());
        for (const char *start : {"cbPort", "cbBaudrate", "cbFirmware", "btnSelectFirmware"}) {
            auto *control = Control<QWidget>(window, start);
            control->setFocus();
            QWidget *focus = QApplication::focusWidget();
            QVERIFY2(focus == control || control->isAncestorOf(focus), start);
            for (const bool shown : {false, true}) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::AltModifier);
                QTRY_VERIFY2(window.DevicePaneShown() == shown, start); // an animated click
                QCOMPARE(pane->isVisible(), shown);
                QCOMPARE(QApplication::focusWidget(), focus);
            }
        }
        QCOMPARE(fixture.Errors, QStringList());
    }

    void enterInFirmwareBox_data()
    {
        QTest::addColumn<QByteArray>("contents"); // empty: no such file; FOLDER, /dev/zero: that path
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("loadedBefore"); // another file is loaded, the path typed over it
        const struct {
            const char *name;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
        } keys[] = {{"Return", Qt::Key_Return, Qt::NoModifier}, {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier}};
        for (const auto &k : keys) {
            QTest::addRow("good file, %s", k.name)
                << MakeImage(PatternBody(2), 85, 77, 1, 7) << QString() << int(k.key) << int(k.modifiers) << false;
            QTest::addRow("good file over a loaded one, %s", k.name)
                << MakeImage(PatternBody(2), 85, 77, 1, 7) << QString() << int(k.key) << int(k.modifiers) << true;
            QTest::addRow("bad file, %s", k.name) << QByteArray(100, 'x') << "Объем прошивки (76 байт) не кратен 64"
                                                  << int(k.key) << int(k.modifiers) << false;
            QTest::addRow("no such file, %s", k.name)
                << QByteArray() << "Файл прошивки не существует" << int(k.key) << int(k.modifiers) << false;
        }
        // Not files at all: a folder, and a device that reads without end.
        QTest::newRow("a folder") << QByteArray("FOLDER") << "Не удалось открыть файл прошивки %1: это папка"
                                  << int(Qt::Key_Return) << int(Qt::NoModifier) << false;
        QTest::newRow("/dev/zero") << QByteArray("/dev/zero") << "Не удалось открыть файл прошивки %1: это не обычный файл"
                                   << int(Qt::Key_Return) << int(Qt::NoModifier) << false;
    }

    // A typed path confirmed with Enter is taken as browsing takes it: the
    // image and the panels (the new file's, over one loaded before), or the
    // rejection in the message box and Upload disabled.
    void enterInFirmwareBox()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, error);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, loadedBefore);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        const QString path = contents.isEmpty()           ? fixture.Path("missing.bin")
                             : contents == "FOLDER"       ? fixture.Path("typed")
                             : contents.startsWith("/dev/") ? QString::fromLatin1(contents)
                                                          : fixture.Write("typed.bin", contents);
        if (contents == "FOLDER")
            QVERIFY(QDir().mkdir(path));
        TfrmMain window;
        QVERIFY(Activate(window));
        auto *box = Control<QComboBox>(window, "cbFirmware");
        const QByteArray before = MakeImage(PatternBody(1), 35, 83, 2, 9);
        if (loadedBefore) {
            window.OpenFirmware(fixture.Write("before.bin", before));
            QCOMPARE(window.Image(), before);
            QCOMPARE(PanelText(window, 1), QStringLiteral("Type: HNT5947"));
        }
        box->setFocus();
        // Where a keyboard delivers them: to the focus widget, whatever the
        // box does with them inside.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), path);
        QCOMPARE(box->currentText(), path);
        QCOMPARE(window.Image(), loadedBefore ? before : QByteArray());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        auto *upload = Control<QPushButton>(window, "btnUpload");
        if (error.isEmpty()) {
            QCOMPARE(fixture.Errors, QStringList());
            QCOMPARE(window.Image(), contents);
            QCOMPARE(PanelText(window, 1), QStringLiteral("Type: RTK3817-C42"));
            QCOMPARE(PanelText(window, 2), QStringLiteral("Version: 1.7"));
            QVERIFY(upload->isEnabled());
        } else {
            QCOMPARE(fixture.Errors.join("|"), error.contains("%1") ? error.arg(path) : error);
            QVERIFY(window.Image().isEmpty());
            QVERIFY(!upload->isEnabled());
        }
        QCOMPARE(box->currentText(), path);
    }
};

QTEST_MAIN(TestWindowKeys)
#include "test_window_keys.moc"
