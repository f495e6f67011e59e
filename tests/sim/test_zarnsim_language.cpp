// zarnsim in the run's language: Russian by default, English with --lang en
// or ZARN_LANG=en (the option first), the English read from the catalogue
// the build made; its help, its usage errors and its system failures alike,
// its machine output untouched; and -V.

#include "Help.h"
#include "SimProcess.h"
#include "zarn_version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

namespace {

// Context of each lookup in the catalogue. An entry is found by this name together with its
// Russian source text, so with another name here translate() would return an empty string.
const char Context[] = "Sim";

// What one finished run left behind. Exit stays -1 and both texts empty unless the process ended
// normally in time, so a crash or a timeout cannot pass for an exit status of 0, 1 or 2.
struct TRun
{
    int Exit = -1;
    QString Out;
    QString Err;
};

// Runs a program that is expected to end by itself and collects its status and both streams. Tests
// that need the simulator to stay up use SimProcess instead.
TRun Run(const QString &program, const QStringList &args, const QString &zarnLang = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A ZARN_LANG in the tester's own environment would otherwise choose the language of the run.
    // An empty zarnLang leaves the variable unset rather than set to nothing.
    environment.remove(QStringLiteral("ZARN_LANG"));
    if (!zarnLang.isEmpty())
        environment.insert(QStringLiteral("ZARN_LANG"), zarnLang);
    process.setProcessEnvironment(environment);
    process.start(program, args);
    TRun run;
    // A program that cannot be started, crashes or outlives five seconds gives the default TRun;
    // the QProcess destructor kills one that is still running.
    if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.Exit = process.exitCode();
    run.Out = QString::fromUtf8(process.readAllStandardOutput());
    run.Err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Found from the program and not from the current folder: a program at build/bin/zarnsim gives
// build/bin/../translations/zarnsim_en.qm.
QString CataloguePath()
{
    return QFileInfo(SimProcess::programPath()).absolutePath() + QStringLiteral("/../translations/zarnsim_en.qm");
}

} // namespace

class TestZarnSimLanguage : public QObject
{
    Q_OBJECT

private:
    // source in the language asked for, its %1.. filled.
    QString Text(bool english, const char *source, const QStringList &args = {}) const
    {
        // A source the catalogue lacks comes back empty from FEnglish, not in Russian, so a
        // missing translation is not hidden by a fallback.
        QString text = english ? FEnglish.translate(Context, source) : QString::fromUtf8(source);
        // Each arg() fills the lowest marker still left, so the order of args is the order of the
        // numbers: "%1: ... «%2»" with {"--late", "2"} gives "--late: ... «2»".
        for (const QString &arg : args)
            text = text.arg(arg);
        return text;
    }

    // The whole help text as the program should print it: every part is looked up by itself, then
    // the parts are joined. No newline is added after the last one, so the one that ends the
    // output has to be in that part.
    QString Help(bool english) const
    {
        QStringList parts;
        for (const char *part : HelpParts())
            parts << Text(english, part);
        return parts.join(QLatin1Char('\n'));
    }

    // Loaded once by initTestCase() and only read after that. It is not installed in the
    // application, so a text is translated only where Text() asks for it.
    QTranslator FEnglish;

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() skips all the tests of the class, so the ones below can rely on
        // a program being there.
        if (SimProcess::programPath().isEmpty())
            QSKIP("zarnsim is not built");
        QVERIFY2(FEnglish.load(CataloguePath()), qPrintable(CataloguePath()));
        for (const char *part : HelpParts()) {
            // A part left untranslated, or translated by itself, would let an English help case
            // pass on Russian text, so each is checked before any help is compared.
            const QString english = FEnglish.translate(Context, part);
            QVERIFY2(!english.isEmpty() && english != QString::fromUtf8(part), part);
        }
    }

    void help_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("zarnLang");
        QTest::addColumn<bool>("english");
        QTest::newRow("Russian by default") << QStringList{"--help"} << QString() << false;
        QTest::newRow("--lang en") << QStringList{"--lang", "en", "--help"} << QString() << true;
        // The language has to be settled before the help is printed even though -h comes first,
        // and its name is accepted in capitals.
        QTest::newRow("--lang=EN after the option") << QStringList{"-h", "--lang=EN"} << QString() << true;
        QTest::newRow("ZARN_LANG=en") << QStringList{"--help"} << QStringLiteral("en") << true;
        // The two disagree here, and Russian is expected: the option wins.
        QTest::newRow("the option over ZARN_LANG") << QStringList{"--lang", "ru", "--help"} << QStringLiteral("en")
                                                   << false;
    }
    void help()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, zarnLang);
        QFETCH(bool, english);
        const TRun run = Run(SimProcess::programPath(), args, zarnLang);
        QCOMPARE(run.Exit, 0);
        QCOMPARE(run.Err, QString());
        QCOMPARE(run.Out, Help(english));
    }

    // A bad command line: exit status 2, nothing on standard output, and on
    // standard error the option and what is wrong with it.
    void usageError_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("zarnLang");
        QTest::addColumn<QString>("expected");

        // One bad command line, from which two rows are made, Russian and English. Source is the
        // Russian text and also the key of its translation; Fill holds the values for its markers.
        struct TCase
        {
            const char *Name;
            QStringList Args;
            QString Prefix; // said by the option parser before the selector's reason
            const char *Source;
            QStringList Fill;
        };
        // For the bad number the Russian row expects "zarnsim: --flash-ms: неверное число «5x»
        // (допустимо 0..3600000)". For the request range the prefix comes between, untranslated:
        // "zarnsim: --drop: неверный диапазон номеров запросов «0» (счёт с 1)".
        const TCase cases[] = {
            {"unknown option", {"--bogus"}, {}, "неизвестный параметр «%1» (см. --help)", {"--bogus"}},
            {"no value", {"--seed", "7", "--baud"}, {}, "%1: нужно значение", {"--baud"}},
            {"bad number",
             {"--flash-ms", "5x"},
             {},
             "%1: неверное число «%2» (допустимо %3..%4)",
             {"--flash-ms", "5x", "0", "3600000"}},
            {"no colon", {"--late", "2"}, {}, "%1: ожидается SEL:VALUE, получено «%2»", {"--late", "2"}},
            {"request range from 0",
             {"--drop", "0"},
             "--drop: ",
             "неверный диапазон номеров запросов «%1» (счёт с 1)",
             {"0"}},
            {"command code past a byte", {"--error", "cmd=300:1"}, "--error: ", "код команды %1 не умещается в байт", {"300"}},
            {"occurrence", {"--flip", "addr=0x40#x"}, "--flip: ", "неверный номер повторения «%1»", {"x"}},
        };
        for (const TCase &c : cases)
            for (const bool english : {false, true})
                QTest::addRow("%s, %s", c.Name, english ? "en" : "ru")
                    << (english ? QStringList{"--lang", "en"} + c.Args : c.Args) << QString()
                    << QStringLiteral("zarnsim: ") + c.Prefix + Text(english, c.Source, c.Fill) + QLatin1Char('\n');
        // A language it does not know is said before any catalogue is in.
        QTest::newRow("--lang de") << QStringList{"--lang", "de", "--help"} << QString()
                                   << QStringLiteral("zarnsim: --lang: неизвестный язык «de» (есть ru и en)\n");
        // The message names the variable instead of the option, and a bad value there stops the
        // run just as a bad option does: the --help is not answered.
        QTest::newRow("ZARN_LANG=fr") << QStringList{"--help"} << QStringLiteral("fr")
                                      << QStringLiteral("zarnsim: ZARN_LANG: неизвестный язык «fr» (есть ru и en)\n");
    }
    // Standard error is compared first because a failed comparison ends the test, and the message
    // tells more about what went wrong than the status.
    void usageError()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, zarnLang);
        QFETCH(QString, expected);
        const TRun run = Run(SimProcess::programPath(), args, zarnLang);
        QCOMPARE(run.Err, expected);
        QCOMPARE(run.Exit, 2);
        QCOMPARE(run.Out, QString());
    }

    // The system refuses a file: exit status 1, the file and the reason in
    // the run's language. A trace or link that cannot be made stops it before
    // the pty's path is printed; a dump that cannot be written, on its exit.
    void systemFailure_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("atExit");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("reason");
        // Three failures in two languages make six rows. Message and reason are separate entries
        // of the catalogue, so they travel apart and the test translates each before the reason
        // fills %2.
        for (const bool english : {false, true}) {
            const char *language = english ? "en" : "ru";
            QTest::addRow("trace in a missing folder, %s", language)
                << "--trace" << false << english << "не удалось создать файл трассировки %1: %2"
                << "нет такого файла или папки";
            QTest::addRow("link over a file, %s", language)
                << "--link" << false << english << "не удалось создать ссылку %1: %2" << "файл уже существует";
            QTest::addRow("dump into a folder, %s", language)
                << "--dump" << true << english << "не удалось создать файл дампа %1: %2" << "это папка";
        }
    }
    void systemFailure()
    {
        QFETCH(QString, option);
        QFETCH(bool, atExit);
        QFETCH(bool, english);
        QFETCH(QString, source);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString path;
        if (option == QLatin1String("--trace")) {
            // The folder "missing" is never made, so the file cannot be created in it.
            path = dir.filePath(QStringLiteral("missing/trace.txt"));
        } else if (option == QLatin1String("--link")) {
            // An ordinary file already holds the name the link is to get.
            path = dir.filePath(QStringLiteral("port"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            // The temporary folder itself is given as the file to write.
            path = dir.path();
        }
        const QStringList args = (english ? QStringList{"--lang", "en"} : QStringList()) + QStringList{option, path};
        // The inner Text() gives the reason, the outer one puts it after the path. The UTF-8
        // temporaries live to the end of the full expression, so the pointers stay valid through
        // both calls.
        const QString expected = QStringLiteral("zarnsim: ")
                                 + Text(english, source.toUtf8().constData(),
                                        {path, Text(english, reason.toUtf8().constData())})
                                 + QLatin1Char('\n');
        // With a dump the simulator comes up normally and fails only while ending, so stop() has
        // to come before the status and the message are read, and its false result is what is
        // wanted.
        if (atExit) {
            SimProcess sim(args);
            QVERIFY(sim.start());
            QVERIFY(!sim.stop());
            QCOMPARE(sim.process().exitCode(), 1);
            QCOMPARE(QString::fromUtf8(sim.standardError()), expected);
        } else {
            const TRun run = Run(SimProcess::programPath(), args);
            QCOMPARE(run.Err, expected);
            QCOMPARE(run.Exit, 1);
            QCOMPARE(run.Out, QString());
        }
    }

    // The catalogue is found where an installed program or the Windows
    // folder keeps it; without it the texts stay Russian, and it says so.
    void catalogueFolders_data()
    {
        QTest::addColumn<QString>("folder"); // from the program's folder's parent; empty: none
        QTest::addColumn<bool>("english");
        QTest::newRow("installed data") << "share/zarn-firmware-uploader/translations" << true;
        QTest::newRow("beside the program") << "bin/translations" << true;
        QTest::newRow("none") << QString() << false;
    }
    // Builds a small installation in a temporary folder and runs a copy of the program from its
    // bin folder. The copy leaves the build's ../translations behind, so the catalogue has to come
    // from the folder of the row.
    void catalogueFolders()
    {
        QFETCH(QString, folder);
        QFETCH(bool, english);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("bin")));
        const QString program = dir.filePath(QStringLiteral("bin/zarnsim"));
        QVERIFY(QFile::copy(SimProcess::programPath(), program));
        if (!folder.isEmpty()) {
            QVERIFY(QDir(dir.path()).mkpath(folder));
            QVERIFY(QFile::copy(CataloguePath(), dir.filePath(folder + QStringLiteral("/zarnsim_en.qm"))));
        }
        // English is asked for in each row, and the status is 0 even without a catalogue: a
        // missing translation does not stop the program.
        const TRun run = Run(program, {"--lang", "en", "--help"});
        QCOMPARE(run.Exit, 0);
        QCOMPARE(run.Out, Help(english));
        if (english) {
            QCOMPARE(run.Err, QString());
        } else {
            // Only the start, up to the first folder searched, and the end are fixed; what the
            // message says between them is left open.
            QVERIFY2(run.Err.startsWith(QStringLiteral("zarnsim: the English catalogue zarnsim_en.qm was not found in ")
                                        + dir.filePath(QStringLiteral("share/zarn-firmware-uploader/translations"))),
                     qPrintable(run.Err));
            QVERIFY2(run.Err.endsWith(QStringLiteral("; its texts stay Russian\n")), qPrintable(run.Err));
        }
    }

    void version_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("--version") << QStringList{"--version"};
        QTest::newRow("-V") << QStringList{"-V"};
        // The version line is the same in English, so version() needs no expected text per row.
        QTest::newRow("-V in English") << QStringList{"--lang", "en", "-V"};
    }
    void version()
    {
        QFETCH(QStringList, args);
        const TRun run = Run(SimProcess::programPath(), args);
        QCOMPARE(run.Exit, 0);
        QCOMPARE(run.Err, QString());
        // The pieces are joined by the compiler, which needs ZARN_VERSION to be a string literal.
        QCOMPARE(run.Out, QStringLiteral("zarnsim " ZARN_VERSION "\n"));
    }

    // What programs read stays as it was in either language: the pty's
    // path alone on the first line, nothing else on standard output.
    void machineOutput()
    {
        // Russian is asked for by name here, so both languages go through the option. Each pass
        // has a simulator of its own, started and stopped before the next.
        for (const QString &language : {QStringLiteral("ru"), QStringLiteral("en")}) {
            SimProcess sim({"--lang", language});
            QVERIFY(sim.start());
            QVERIFY(sim.portPath().startsWith(QLatin1String("/dev/pts/")));
            QVERIFY(sim.stop());
            // Read after stop(), so anything printed later than the path, even during the
            // shutdown, would show up here.
            QCOMPARE(sim.process().readAllStandardOutput(), QByteArray());
            QCOMPARE(sim.standardError(), QByteArray());
        }
    }
};

// Makes a QCoreApplication, so no display is needed. The moc output is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestZarnSimLanguage)
#include "test_zarnsim_language.moc"
