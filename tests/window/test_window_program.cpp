// The ZarnFirm program's language and its answers before the window: which
// of --lang, ZARN_LANG and the settings file's key holds, Qt's own Russian
// texts found at run time, the command line's errors, and the message on a
// machine without a display. The program itself runs here; the English
// expected is read from the built catalogue, not copied.

#include "Common/base/Language.h"
#include "zarn_version.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

namespace {

// Starts the built window program as a child process for each row and judges it by exit status,
// standard output and standard error. RunWindowProgram gives it a folder, arguments and a
// controlled environment, and returns a TRun once it has ended or been killed. Expected texts are
// put together here: the window's Russian from the sources, its English from the built catalogue,
// Qt's Russian from Qt's catalogue. initTestCase() loads the catalogues first, since the data
// functions already look texts up in them.
constexpr int EXIT_TIMEOUT_MS = 15000;

// Serves as the key into the catalogue as well as the Russian text, so it must match the program's
// source string character for character; initTestCase() checks that an English entry is found.
const char *const Description = "ZARN Firmware Uploader: записывает прошивку в устройства ZARN через их загрузчик "
                                "по последовательной линии.";

struct TRun
{
    int Status = -1;
    QString Out, Err;
};

// env: variables to set ("NAME=value") or, with a value-less "NAME", to
// remove; QT_QPA_PLATFORM is offscreen unless a row removes it.
TRun RunWindowProgram(const QString &folder, const QStringList &args, const QStringList &env)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The machine's own language setting would decide the rows that ask for nothing; a row that
    // wants the variable puts it back through env.
    environment.remove(QStringLiteral("ZARN_LANG"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Applied after the defaults above, so a row's entry overrides them. The split is at the first
    // '=': "DISPLAY=:987" has it at index 7, giving the name DISPLAY and the value ":987".
    for (const QString &entry : env) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq < 0)
            environment.remove(entry);
        else
            environment.insert(entry.left(eq), entry.mid(eq + 1));
    }
    QProcess process;
    // The settings file is written to this folder by the test, so a run sees just the settings of
    // its own row.
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ZARNFIRM_PATH), args);
    TRun run;
    // QProcess gathers both output channels while it waits, so a long help text cannot fill a pipe
    // and stall the program.
    if (!process.waitForFinished(EXIT_TIMEOUT_MS)) {
        process.kill();
        process.waitForFinished();
        run.Err = QStringLiteral("(still running after %1 ms)").arg(EXIT_TIMEOUT_MS);
        return run;
    }
    // exitCode() means nothing after a crash, so an abort is reported as -1 and fails the rows
    // that expect 0 or 1.
    run.Status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = QString::fromUtf8(process.readAllStandardOutput());
    run.Err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

bool HasCyrillic(const QString &text)
{
    static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
    return text.contains(cyrillic);
}

} // namespace

class TestWindowProgram : public QObject
{
    Q_OBJECT

private:
    // Neither translator is installed: they are asked directly, so a text made in this process
    // stays in its source language.
    QTranslator FEnglish; // ZarnFirm_en.qm as built
    QTranslator FQtRussian; // Qt's own Russian texts

    // Empty when the catalogue has no entry for this context and source.
    QString English(const char *context, const char *source) const
    {
        return FEnglish.translate(context, source);
    }
    // The text in the row's language: the source or the catalogue's English.
    QString Text(const QString &language, const char *source) const
    {
        return language == QLatin1String("en") ? English("Window", source) : QString::fromUtf8(source);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(FEnglish.load(QStringLiteral("ZarnFirm_en"), QStringLiteral(ZARN_TRANSLATIONS_DIR)),
                 "ZarnFirm_en.qm is not built in " ZARN_TRANSLATIONS_DIR);
        // Needed because every text contains the empty one: without an English entry, the check in
        // languageChoice() would pass on whatever the program printed.
        QVERIFY2(!English("Window", Description).isEmpty(), "the catalogue has no English for the description");
        const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        QVERIFY2(FQtRussian.load(QStringLiteral("qtbase_ru"), qtFolder),
                 qPrintable(QStringLiteral("Qt's qtbase_ru.qm is not in %1").arg(qtFolder)));
    }

    // --lang, then ZARN_LANG, then [Window] Language in ZarnFirm.ini, then
    // Russian; --help is said in the language chosen, Qt's words too.
    void languageChoice_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("variable"); // ZARN_LANG, empty: unset
        QTest::addColumn<QByteArray>("settings"); // ZarnFirm.ini, empty: none
        QTest::addColumn<QString>("language");
        const QByteArray iniEn = "[ComPort]\r\nPort=/dev/ttyS0\r\n\r\n[Window]\r\nDeviceOutput=1\r\nLanguage=en\r\n";
        const QByteArray iniRu = "[Window]\r\nLanguage=ru\r\n";
        QTest::newRow("nothing asked: Russian") << QStringList() << QString() << QByteArray() << "ru";
        QTest::newRow("the key") << QStringList() << QString() << iniEn << "en";
        QTest::newRow("the key in letters of any case") << QStringList() << QString()
                                                        << QByteArray("[window]\r\nlanguage= EN\r\n") << "en";
        QTest::newRow("the key of another section is not the window's")
            << QStringList() << QString() << QByteArray("[ComPort]\r\nLanguage=en\r\n") << "ru";
        QTest::newRow("a key naming no language is passed over")
            << QStringList() << QString() << QByteArray("[Window]\r\nLanguage=de\r\n") << "ru";
        QTest::newRow("ZARN_LANG") << QStringList() << "en" << QByteArray() << "en";
        QTest::newRow("ZARN_LANG over the key") << QStringList() << "ru" << iniEn << "ru";
        QTest::newRow("ZARN_LANG=en over the key ru") << QStringList() << "en" << iniRu << "en";
        QTest::newRow("--lang over ZARN_LANG") << QStringList{"--lang", "ru"} << "en" << iniEn << "ru";
        QTest::newRow("--lang=en over ZARN_LANG and the key")
            << QStringList{"--lang=en"} << "ru" << iniRu << "en";
        QTest::newRow("--lang after --help") << QStringList{"--help", "--lang", "en"} << QString() << QByteArray()
                                              << "en";
        // The first --lang, the variable and the key all say en, so ru shows that the last option
        // won.
        QTest::newRow("the last --lang holds") << QStringList{"--lang", "en", "--lang", "ru"} << "en" << iniEn
                                               << "ru";
    }

    void languageChoice()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, variable);
        QFETCH(QByteArray, settings);
        QFETCH(QString, language);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The file object ends with this block, which closes and flushes it before the program
        // starts; a row without settings makes no file.
        if (!settings.isEmpty()) {
            QFile ini(dir.filePath(QStringLiteral("ZarnFirm.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly) && ini.write(settings) == settings.size());
        }
        // --help makes the program print and exit instead of opening a window; a row that places
        // it itself keeps its own order.
        if (!args.contains(QStringLiteral("--help")))
            args << QStringLiteral("--help");
        // An empty variable becomes the bare name, which removes ZARN_LANG rather than setting it
        // to nothing; "en" becomes "ZARN_LANG=en".
        const QStringList env{variable.isEmpty() ? QStringLiteral("ZARN_LANG") : QStringLiteral("ZARN_LANG=") + variable};
        const TRun run = RunWindowProgram(dir.path(), args, env);
        QCOMPARE(run.Status, 0);
        QVERIFY2(run.Out.contains(Text(language, Description)), qPrintable(run.Out));
        // English output must hold no Cyrillic at all. Russian help still has Latin option names,
        // so there Qt's translated heading shows that Qt's own catalogue was in use too.
        if (language == QLatin1String("en")) {
            QVERIFY2(!HasCyrillic(run.Out), qPrintable(run.Out));
        } else {
            const QString options = FQtRussian.translate("QCommandLineParser", "Options:");
            QVERIFY(!options.isEmpty());
            QVERIFY2(run.Out.contains(options), qPrintable(run.Out));
        }
    }

    // What the program says of a wrong command line, on standard error,
    // with status 1: Qt's own message in Qt's Russian, the window's in its
    // catalogue's English with --lang en.
    void commandLineErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        const QString frob = QStringLiteral("frob");
        QTest::newRow("unknown option, Russian")
            << QStringList{"--frob"} << FQtRussian.translate("QCommandLineParser", "Unknown option '%1'.").arg(frob);
        QTest::newRow("unknown option, English")
            << QStringList{"--lang", "en", "--frob"} << QStringLiteral("Unknown option '%1'.").arg(frob);
        const char *extra = "лишний аргумент «%1»: можно открыть только один файл прошивки";
        QTest::newRow("a second file, Russian")
            << QStringList{"a.bin", "b.bin"} << QString::fromUtf8(extra).arg(QStringLiteral("b.bin"));
        QTest::newRow("a second file, English")
            << QStringList{"--lang=en", "a.bin", "b.bin"} << English("Window", extra).arg(QStringLiteral("b.bin"));
        // The expected message comes from ParseLanguage itself, called here with the option's
        // name; in the next row a null string stands for the missing value.
        QTest::newRow("--lang naming no language")
            << QStringList{"--lang", "de"} << ParseLanguage(QStringLiteral("de"), QStringLiteral("--lang")).Error;
        QTest::newRow("--lang without its value")
            << QStringList{"--lang"} << ParseLanguage(QString(), QStringLiteral("--lang")).Error;
    }

    void commandLineErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        QVERIFY(!expected.isEmpty());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const TRun run = RunWindowProgram(dir.path(), args, {});
        QCOMPARE(run.Status, 1);
        // The last line: Qt may warn of the platform's own matters first.
        QCOMPARE(run.Err.trimmed().section(QLatin1Char('\n'), -1), QStringLiteral("ZarnFirm: ") + expected);
    }

    // No display: the program says so in the run's language, points to
    // zarnflash, and ends with status 1, not with Qt's abort.
    void noDisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("platform"); // chosen, empty: none
        QTest::addColumn<QString>("unanswered"); // a DISPLAY set where no server is
        const QStringList none{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
        QTest::newRow("no platform, Russian") << QStringList() << none << "ru" << QString() << QString();
        QTest::newRow("no platform, English") << QStringList{"--lang", "en"} << none << "en" << QString() << QString();
        QTest::newRow("with a file to upload")
            << QStringList{"--upload", "x.bin"} << none << "ru" << QString() << QString();
        QTest::newRow("xcb chosen, no DISPLAY") << QStringList()
                                                << QStringList{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb"}
                                                << "ru" << "xcb" << QString();
        // The platform comes from the command line here, so the variable is removed.
        // WAYLAND_DISPLAY is left as the machine has it, for with xcb the expected reason names
        // DISPLAY alone.
        QTest::newRow("-platform xcb, English")
            << QStringList{"-platform", "xcb", "--lang", "en"} << QStringList{"DISPLAY", "QT_QPA_PLATFORM"} << "en"
            << "xcb" << QString();
        // A display of a session gone: nobody listens on its socket.
        QTest::newRow("DISPLAY left over, no server")
            << QStringList() << QStringList{"DISPLAY=:987", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"} << "ru" << QString()
            << ":987";
        QTest::newRow("DISPLAY left over, xcb chosen, English")
            << QStringList{"--lang", "en"} << QStringList{"DISPLAY=:987.0", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb"}
            << "en" << "xcb" << ":987.0";
    }

    void noDisplay()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, env);
        QFETCH(QString, language);
        QFETCH(QString, platform);
        QFETCH(QString, unanswered);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const TRun run = RunWindowProgram(dir.path(), args, env);
        // The order matters: the last row has both a platform and a dead display, and the
        // unanswered DISPLAY is the reason expected. With xcb and nothing unanswered it is the
        // unset DISPLAY; with neither, that both display variables are unset.
        const QString why =
            !unanswered.isEmpty() ? Text(language, "на DISPLAY=%1 не отвечает X-сервер").arg(unanswered)
            : platform.isEmpty()  ? Text(language, "не заданы ни DISPLAY, ни WAYLAND_DISPLAY")
                                  : Text(language, "платформе %1 нужна переменная DISPLAY, а она не задана").arg(platform);
        const QString expected =
            Text(language, "дисплей не найден (%1). Запустите ZarnFirm в графическом сеансе; из командной строки "
                           "прошивку записывает zarnflash (zarnflash upload --help).")
                .arg(why);
        QCOMPARE(run.Status, 1);
        // The whole of standard error is compared, with its one final newline, so a further
        // warning from Qt fails the row.
        QCOMPARE(run.Err, QStringLiteral("ZarnFirm: ") + expected + QLatin1Char('\n'));
        QVERIFY(expected.contains(QStringLiteral("zarnflash")));
        // Catches an English entry left in Russian, which the comparison above would not show, as
        // the expected text comes from that same catalogue.
        QCOMPARE(HasCyrillic(expected), language == QLatin1String("ru"));
    }

    // -V and --version; -v, the spelling of earlier releases, still works
    // but is no longer shown.
    void version_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("-V") << "-V";
        QTest::newRow("--version") << "--version";
        QTest::newRow("-v, kept for one release") << "-v";
    }

    void version()
    {
        QFETCH(QString, option);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const TRun run = RunWindowProgram(dir.path(), {option}, {});
        QCOMPARE(run.Status, 0);
        // Exact, so no other text may surround it. ZARN_VERSION is joined in at compile time, so
        // test and program must be built with the same version.
        QCOMPARE(run.Out, QStringLiteral("ZarnFirm " ZARN_VERSION "\n"));
    }

    void helpListsTheOptions()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const TRun run = RunWindowProgram(dir.path(), {QStringLiteral("--help")}, {});
        QCOMPARE(run.Status, 0);
        for (const char *shown : {"-V, --version", "--lang <LANG>", "--port <PATH>", "--upload"})
            QVERIFY2(run.Out.contains(QLatin1String(shown)), shown);
        // Case matters: "-V," does not match, and in "--version" the "-v" is followed by "e", so
        // the pattern finds the short lower-case option without tripping over the other two.
        QVERIFY2(!run.Out.contains(QRegularExpression(QStringLiteral("-v[ ,]"))), qPrintable(run.Out));
    }
};

// This process makes no widgets and needs no display; the program under test gets its platform
// through its environment or arguments.
QTEST_GUILESS_MAIN(TestWindowProgram)
#include "test_window_program.moc"
