// The window's texts in the run's language, in the window's own process:
// with Russian (the default) Qt's own dialogs and menus speak Russian
// through Qt's catalogue found at run time, with English they stay Qt's
// English; and the window's message boxes in English come from its
// catalogue.

#include "SimProcess.h"
#include "TestImages.h"
#include "WindowFixture.h"
#include "Common/base/Language.h"
#include "Gui/IniFile.h"
#include "Gui/PortComboBox.h"

#include <QDialogButtonBox>
#include <QLibraryInfo>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTranslator>

#include <memory>

// Compares the texts the window and Qt show with ones looked up separately in the translation
// catalogues. One test sets the language through InstallLanguage and inspects a file dialog and a
// line edit's menu; the others install the English catalogue from a local translator, bring up
// real message boxes and compare them with what that translator gives for the Russian source.
// Translators are installed before the widgets under test are created, and cleanup() deletes those
// the application owns.
Q_DECLARE_METATYPE(TLanguage)

namespace {

bool HasCyrillic(const QString &text)
{
    static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
    return text.contains(cyrillic);
}

// The text of the message box that action opens, through the window's
// central error display (the real box, not the fixture's capture); the box
// is answered at once.
QString MessageBoxText(const std::function<void()> &action)
{
    // Stays empty if no box reaches the callback, so callers need a non-empty expected text for
    // their comparison to mean something.
    QString text;
    WithRealMessageBox(action, [&](QMessageBox *box) { text = box->text(); });
    return text;
}

QString SettingsPath()
{
    // Built from the current directory at the time of the call, so call it while the directory the
    // window started in is still current.
    return QDir::toNativeSeparators(QDir::currentPath() + QStringLiteral("/ZarnFirm.ini"));
}

} // namespace

class TestWindowLanguage : public QObject
{
    Q_OBJECT

private:
    // Asked for texts through translate() but not installed, so it supplies expected values
    // without affecting what the widgets show.
    QTranslator FQtRussian;

private Q_SLOTS:
    void initTestCase()
    {
        const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        QVERIFY2(FQtRussian.load(QStringLiteral("qtbase_ru"), qtFolder),
                 qPrintable(QStringLiteral("Qt's qtbase_ru.qm is not in %1").arg(qtFolder)));
    }

    // The translators InstallLanguage gave the application go with the row.
    void cleanup()
    {
        // Runs after each data row. Deleting a translator also removes it from the application;
        // otherwise the Russian row's catalogue would still answer in the English row.
        qDeleteAll(qApp->findChildren<QTranslator *>());
    }

    // A file dialog of Qt's own (as the window's "..." opens where the
    // system has none) and a line edit's context menu.
    void qtOwnTexts_data()
    {
        QTest::addColumn<TLanguage>("language");
        QTest::newRow("Russian: Qt's Russian catalogue") << TLanguage::Russian;
        QTest::newRow("English: Qt's English") << TLanguage::English;
    }

    void qtOwnTexts()
    {
        QFETCH(TLanguage, language);
        InstallLanguage(language, {});
        const bool russian = language == TLanguage::Russian;
        // Qt's sources are English, so English expects the source itself. Russian expects the
        // catalogue's entry, which is empty, and so fails the comparison, if context or source
        // does not match.
        auto expected = [&](const char *context, const char *source) {
            return russian ? FQtRussian.translate(context, source) : QString::fromLatin1(source);
        };

        QFileDialog dialog;
        // Qt's own dialog is a tree of widgets, so its button box can be found as a child; a
        // native dialog would not offer one.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        auto *buttons = dialog.findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        QVERIFY(buttons->button(QDialogButtonBox::Open) && buttons->button(QDialogButtonBox::Cancel));
        const QString open = buttons->button(QDialogButtonBox::Open)->text();
        const QString cancel = buttons->button(QDialogButtonBox::Cancel)->text();
        QCOMPARE(open, expected("QFileDialog", "&Open"));
        QCOMPARE(cancel, expected("QPlatformTheme", "Cancel"));
        QCOMPARE(HasCyrillic(open + cancel), russian);

        QLineEdit edit;
        // The caller owns the menu, which is also a child of edit. Declared after edit, it is
        // destroyed first and leaves its parent, so it is not deleted twice.
        const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList actions;
        // A menu text can carry its shortcut after a tab: "&Undo", a tab and "Ctrl+Z" is cut to
        // "&Undo", which can then match a catalogue entry whole.
        for (const QAction *action : menu->actions())
            if (!action->isSeparator())
                actions << action->text().section(QLatin1Char('\t'), 0, 0);
        for (const char *source : {"&Undo", "&Copy", "&Paste", "Select All"})
            QVERIFY2(actions.contains(expected("QLineEdit", source)), qPrintable(actions.join(QLatin1String(" | "))));
        QCOMPARE(HasCyrillic(actions.join(QString())), russian);
    }

    // The window's message boxes with the English catalogue: its texts, not
    // the Russian sources.
    void messagesInEnglish_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("no port chosen") << "no port";
        QTest::newRow("settings file too large") << "large settings";
        QTest::newRow("settings file is a folder") << "folder settings";
    }

    void messagesInEnglish()
    {
        QFETCH(QString, fault);
        // Declared before the fixture and the window so that it outlives them; its destructor
        // takes it out of the application.
        QTranslator english;
        QVERIFY2(english.load(QStringLiteral("ZarnFirm_en"), QStringLiteral(ZARN_TRANSLATIONS_DIR)),
                 "ZarnFirm_en.qm is not built in " ZARN_TRANSLATIONS_DIR);
        QVERIFY(QCoreApplication::installTranslator(&english));
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());

        QString shown, expected;
        if (fault == QLatin1String("no port")) {
            TfrmMain window;
            auto *ports = Control<TPortComboBox>(window, "cbPort");
            ports->SetEnumerator([] { return QList<TPortInfo>(); });
            ports->Refresh();
            Control<QComboBox>(window, "cbFirmware")->setEditText(fixture.Write("good.bin", MakeImage(PatternBody(1))));
            window.LoadFirmware();
            shown = MessageBoxText([&] { QTest::mouseClick(Control<QPushButton>(window, "btnUpload"), Qt::LeftButton); });
            expected = english.translate("Window", "Не выбран порт: выберите порт в списке «Port»");
        } else if (fault == QLatin1String("large settings")) {
            // One byte over the limit, the smallest size that is too large; the same size then
            // goes into the expected message as %2.
            const QByteArray large(TIniFile::MAX_FILE_SIZE + 1, ';');
            fixture.Write(QStringLiteral("ZarnFirm.ini"), large);
            // The message comes up while the window is built, so the faulty file has to be there
            // first.
            shown = MessageBoxText([] { TfrmMain window; });
            expected = english
                           .translate("Window", "Не удалось прочитать файл настроек %1: файл слишком велик "
                                                "(%2 байт, допустимо не более %3)")
                           .arg(SettingsPath())
                           .arg(large.size())
                           .arg(TIniFile::MAX_FILE_SIZE);
        } else {
            QVERIFY(QDir::current().mkdir(QStringLiteral("ZarnFirm.ini")));
            shown = MessageBoxText([] { TfrmMain window; });
            expected = english.translate("Window", "Не удалось прочитать файл настроек %1: это папка, а не файл")
                           .arg(SettingsPath());
        }
        // A source missing from the catalogue translates to an empty text, which would equal the
        // empty shown text of a box that did not appear.
        QVERIFY(!expected.isEmpty());
        QVERIFY2(!HasCyrillic(expected), qPrintable(expected));
        QCOMPARE(shown, expected);
    }

    // The question a close during an upload asks, and its two answers.
    void closeQuestionInEnglish()
    {
        QTranslator english;
        QVERIFY(english.load(QStringLiteral("ZarnFirm_en"), QStringLiteral(ZARN_TRANSLATIONS_DIR)));
        QVERIFY(QCoreApplication::installTranslator(&english));
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        SimProcess sim({"--baud", "115200"});
        QVERIFY(sim.start());
        TUploadRig rig(fixture, sim.portPath(), MakeImage(PatternBody(40)));
        rig.Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.Window));

        QString text, abort, resume;
        QTimer poll;
        poll.setInterval(5);
        // The box is answered from a timer because close() is held up in the box's own event loop;
        // a tick that finds no visible box leaves the work to the next.
        connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Stopped first so that a later tick cannot answer twice; the texts are read before
            // the click, which closes the box.
            poll.stop();
            text = box->text();
            abort = box->button(QMessageBox::Yes)->text();
            resume = box->button(QMessageBox::No)->text();
            box->button(QMessageBox::Yes)->click();
        });
        rig.AfterBlocks(2, [&] {
            poll.start();
            rig.Window->close();
        });
        rig.Click();
        QTRY_VERIFY(!rig.Window->UploadRunning());
        QVERIFY(sim.stop());

        const char *question = "Идёт загрузка прошивки. Прервать её и закрыть окно?";
        // Checked apart: if no box was seen, text would be empty too and the next comparison would
        // pass.
        QVERIFY(!english.translate("TfrmMain", question).isEmpty());
        QCOMPARE(text, english.translate("TfrmMain", question));
        QCOMPARE(abort, english.translate("TfrmMain", "Прервать"));
        QCOMPARE(resume, english.translate("TfrmMain", "Продолжить"));
        QVERIFY2(!HasCyrillic(text + abort + resume), qPrintable(text + abort + resume));
    }
};

QTEST_MAIN(TestWindowLanguage)
#include "test_window_language.moc"
