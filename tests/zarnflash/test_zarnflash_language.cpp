// One language per run: with --lang en (before or after the command) or
// ZARN_LANG=en everything zarnflash prints is the catalogues' English, read
// here through QTranslator from the built .qm files; without them, whatever
// the locale, it is the Russian of the sources.

#include "ZarnflashFixture.h"
#include "ZarnflashRun.h"

#include "SimProcess.h"

#include "Common/base/Errors.h"
#include "Common/base/Language.h"
#include "Common/upload/Hints.h"
#include "Common/image/Image.h"
#include "Common/upload/OutcomeText.h"
#include "Common/wire/ResultText.h"
#include "Common/wire/ZarnProtocol.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTranslator>

#include <memory>

namespace {

// Runs zarnflash under a language chosen by argument or environment and compares its output with
// texts built in the test process from the same catalogues. The child runs first; then Install
// puts the two translators in place or takes them out, and from there on Tr and the core's text
// functions answer in the run's language. Expected texts therefore have to be built after Install.
// Every row starts in a new folder and ends with the translators removed, so Russian is the state
// the next one finds. Device failures come from a simulated device in a process of its own.
constexpr int BODY = 128 * 64;
// No case here passes a rate, so this is the one the program must print and advise on.
constexpr int BAUD = 19200; // the default

// The sources' Russian is the key of the catalogue. With no translator installed, or no entry for
// the text, it comes back unchanged, so one call serves both languages.
QString Tr(const char *source)
{
    return QCoreApplication::translate("zarnflash", source);
}

// A translated template as a pattern: its text literal, each %N the
// pattern given for it.
QString Pattern(const char *source, const QStringList &args)
{
    // Escaping puts a backslash before the percent sign too, so %1 has become \%1, and that is
    // what the loop looks for.
    QString pattern = QRegularExpression::escape(Tr(source));
    // From the highest number down, so that \%1 cannot take the beginning of \%10.
    for (int i = int(args.size()); i >= 1; --i)
        pattern.replace(QStringLiteral("\\%%1").arg(i), args[i - 1]);
    return pattern;
}

bool HasCyrillic(const QString &text)
{
    // The Cyrillic block of Unicode. Static, so the pattern is made once.
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    return text.contains(cyrillic);
}

// The first two need a simulated device; the others must fail before a port is opened.
enum class TCase { RefusedBlock, NoReply, BadImage, NoFile, UnknownOption };

} // namespace

// Lets the enum be a column type for QTest. It specializes a Qt template and so stands outside the
// unnamed namespace.
Q_DECLARE_METATYPE(TCase)

class TestZarnflashLanguage : public TZarnflashUploads
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void failures_data();
    void failures();
    void helpInEnglish_data();
    void helpInEnglish();
    void badLanguage_data();
    void badLanguage();
    void stationRefusesMalformedUsbName();
    void missingCatalogue();

private:
    void Install(bool english);
    QString ImageLine(const QString &file) const;

    // The application keeps pointers to installed translators and does not own them, so they live
    // as long as the test object.
    QTranslator FCore;
    QTranslator FOwn;
};

void TestZarnflashLanguage::initTestCase()
{
    QVERIFY2(FCore.load(QStringLiteral("zarn_core_en"), QStringLiteral(ZARN_TRANSLATIONS_DIR)), ZARN_TRANSLATIONS_DIR);
    QVERIFY2(FOwn.load(QStringLiteral("zarnflash_en"), QStringLiteral(ZARN_TRANSLATIONS_DIR)), ZARN_TRANSLATIONS_DIR);
    // A catalogue that loads but holds nothing would pass every English row
    // with the Russian texts.
    QVERIFY(!FOwn.isEmpty());
}

void TestZarnflashLanguage::init()
{
    NewFolder();
}

void TestZarnflashLanguage::cleanup()
{
    // Runs after a failed row too, so its English cannot leak into the next row's expected texts.
    Install(false);
}

// Removes both first, so a repeated call does not install a translator twice; removing one that is
// not installed does no harm.
void TestZarnflashLanguage::Install(bool english)
{
    QCoreApplication::removeTranslator(&FCore);
    QCoreApplication::removeTranslator(&FOwn);
    if (english) {
        QCoreApplication::installTranslator(&FCore);
        QCoreApplication::installTranslator(&FOwn);
    }
}

// The line info and upload print for an image, built from the file's own bytes. The block count
// comes from BODY, 8192 / 64 = 128, so it fits only images with a body of that size. The language
// is the one installed at the time of the call.
QString TestZarnflashLanguage::ImageLine(const QString &file) const
{
    const QByteArray image = ReadFile(file);
    const TImageIdentity identity = ImageIdentity(image);
    return file + QStringLiteral(": ")
           + Tr("%1 байт, блоков: %2, %3, %4, CRC тела %5, CRC заголовка %6, дескриптор %7")
                 .arg(image.size())
                 .arg(BODY / IMAGE_BLOCK_SIZE)
                 .arg(DeviceTypeText(identity), VersionText(identity),
                      QString::asprintf("0x%04X", StoredBodyChecksum(image)),
                      QString::asprintf("0x%04X", StoredHeaderChecksum(image)),
                      QString::fromLatin1(image.mid(IMAGE_DESCRIPTOR_OFFSET, IMAGE_DESCRIPTOR_SIZE).toHex().toUpper()))
           + QLatin1Char('\n');
}

// Each failure the user meets, in English on request and in Russian by
// default, whatever the locale says.
void TestZarnflashLanguage::failures_data()
{
    QTest::addColumn<TCase>("kind");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("before"); // arguments before the command
    QTest::addColumn<QStringList>("after");  // after the command's own
    QTest::addColumn<QStringList>("environment");

    const QStringList lang{QStringLiteral("--lang"), QStringLiteral("en")};
    const QStringList none;
    const struct
    {
        const char *name;
        TCase kind;
    } kinds[] = {{"refused block", TCase::RefusedBlock},
                 {"no reply", TCase::NoReply},
                 {"bad image", TCase::BadImage},
                 {"usage: no file", TCase::NoFile},
                 {"usage: unknown option", TCase::UnknownOption}};
    // Three rows for each kind: English by option, and two locales that must change nothing. The
    // locale rows expect Russian even where the system asks for English.
    for (const auto &k : kinds) {
        const QString name = QString::fromLatin1(k.name);
        QTest::newRow(qPrintable(name + QStringLiteral(", --lang en before the command")))
            << k.kind << true << lang << none << none;
        QTest::newRow(qPrintable(name + QStringLiteral(", LANG=en_US.UTF-8")))
            << k.kind << false << none << none
            << QStringList{QStringLiteral("LANG=en_US.UTF-8"), QStringLiteral("LC_ALL=en_US.UTF-8"),
                           QStringLiteral("LANGUAGE=en_US")};
        QTest::newRow(qPrintable(name + QStringLiteral(", LANG=C")))
            << k.kind << false << none << none << QStringList{QStringLiteral("LANG=C"), QStringLiteral("LC_ALL=C")};
    }
    QTest::newRow("refused block, --lang=en after the options") << TCase::RefusedBlock << true << none
                                                               << QStringList{QStringLiteral("--lang=en")} << none;
    QTest::newRow("usage: no file, ZARN_LANG=en") << TCase::NoFile << true << none << none
                                                  << QStringList{QStringLiteral("ZARN_LANG=en")};
    // The option outranks the environment. This row and the next show it in both directions, so
    // neither language wins by being the default.
    QTest::newRow("usage: unknown option, --lang en over ZARN_LANG=ru")
        << TCase::UnknownOption << true << none << lang << QStringList{QStringLiteral("ZARN_LANG=ru")};
    QTest::newRow("usage: no file, --lang ru over ZARN_LANG=en")
        << TCase::NoFile << false << QStringList{QStringLiteral("--lang"), QStringLiteral("ru")} << none
        << QStringList{QStringLiteral("ZARN_LANG=en")};
}

void TestZarnflashLanguage::failures()
{
    QFETCH(TCase, kind);
    QFETCH(bool, english);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QStringList, environment);
    // The kinds that get as far as talking to a port.
    const bool device = kind == TCase::RefusedBlock || kind == TCase::NoReply;
    if (device && SimProcess::programPath().isEmpty())
        QSKIP("zarnsim is not built");

    QString file = MakeFile(QStringLiteral("fw"), BODY, 7);
    QVERIFY(!file.isEmpty());
    if (kind == TCase::BadImage) {
        // A body byte changed: the stored body CRC no longer holds.
        const QByteArray image = Corrupt(ReadFile(file), IMAGE_HEADER_SIZE + 5);
        file = Path(QStringLiteral("bad.bin"));
        QVERIFY(WriteFile(file, image));
    }
    std::unique_ptr<SimProcess> sim;
    // A name nobody creates. The cases without a device must report the image or the usage, so a
    // complaint about this port would fail them.
    QString port = Path(QStringLiteral("no-port"));
    if (device) {
        // The device either keeps silent or refuses the block at address 4096 with error 17. That
        // is halfway through the 8192 bytes, so blocks have been accepted before the failure.
        sim = std::make_unique<SimProcess>(kind == TCase::NoReply ? QStringList{QStringLiteral("--silent")}
                                                                  : QStringList{QStringLiteral("--error-addr"),
                                                                                QStringLiteral("4096:17")});
        QVERIFY(sim->start());
        port = sim->portPath();
    }
    // The order on the command line is what the rows vary: "before" precedes the command, "after"
    // follows its options, and the image comes last.
    QStringList args = before << QStringLiteral("upload") << QStringLiteral("-p") << port;
    if (kind == TCase::UnknownOption)
        args << QStringLiteral("--bogus");
    args << after;
    // Leaving the image out is the whole of this case.
    if (kind != TCase::NoFile)
        args << file;
    const TRunResult run = RunZarnflash(args, FDir->path(), environment);
    if (sim)
        QVERIFY(sim->stop());

    // What the catalogues say, in the run's language.
    Install(english);
    QString err;
    int status = EXIT_BAD;
    switch (kind) {
    case TCase::RefusedBlock:
    case TCase::NoReply: {
        // The stage the upload was in and the reason, joined on one line. The address and the
        // error number are those given to the simulated device.
        const QString reason = kind == TCase::RefusedBlock ? BlockStage(4096, TLayout::OneLine) + ErrorText(17)
                                                           : EnterLoaderStage(TLayout::OneLine) + ErrorText(ERR_NO_REPLY);
        err = port + QStringLiteral(": ") + reason + QLatin1Char('\n');
        if (kind == TCase::NoReply) {
            // The advice on a line of its own after the unchanged message.
            TOutcome outcome;
            outcome.Cause = TCause::NoReply;
            TLineSettings line;
            // The hint names the rate in use, here the default, since the command line has no -b.
            line.BaudRate = 19200;
            const QString hint = HintLine(OutcomeHint(outcome, line));
            err += port + QStringLiteral(": ") + hint + QLatin1Char('\n');
        }
        status = EXIT_DEVICE;
        break;
    }
    case TCase::BadImage:
        // The same check run in this process gives the message in the language just installed. If
        // it accepted the file there would be nothing to compare with, so that fails the test.
        try {
            LoadImageFile(file);
            QFAIL("the damaged image loads");
        } catch (const TZarnError &e) {
            err = file + QStringLiteral(": ") + e.Message() + QLatin1Char('\n');
        }
        break;
    case TCase::NoFile:
    case TCase::UnknownOption:
        // Two templates, one inside the other: the reason is translated by itself and then put
        // into the frame, which points to the help of the command used.
        err = Tr("zarnflash: %1 (справка: %2)\n")
                  .arg(kind == TCase::NoFile ? Tr("не указан файл прошивки")
                                             : Tr("неизвестный параметр %1").arg(QStringLiteral("--bogus")),
                       QStringLiteral("zarnflash upload --help"));
        break;
    }
    QCOMPARE(run.ExitCode, status);
    QCOMPARE(run.Err, err);

    if (!device) {
        // Usage and image failures leave standard output empty.
        QCOMPARE(run.Out, QString());
    } else {
        const QByteArray image = ReadFile(file);
        QStringList lines = run.Out.split(QLatin1Char('\n'));
        // The output ends with a newline, so the last piece of the split is empty; a line cut off
        // in the middle would show here.
        QCOMPARE(lines.takeLast(), QString());
        // At least the image's line, the line announcing the write and the summary; the progress
        // lines between them vary in number.
        QVERIFY2(lines.size() >= 3, qPrintable(run.Out));
        QCOMPARE(lines.takeFirst() + QLatin1Char('\n'), ImageLine(file));
        QCOMPARE(lines.takeFirst() + QLatin1Char('\n'),
                 Tr("Запись в %1 на скорости %2 бод\n").arg(port).arg(BAUD));
        const QString number = QStringLiteral("\\d+");
        const QString decimal = QStringLiteral("\\d+\\.\\d+");
        const QString name = QRegularExpression::escape(port + QStringLiteral(": "));
        // Fits, in Russian, "/dev/pts/5: 50 % 4096/8192 байт, 12.3 КБ/с, осталось 0:04". The speed
        // and the time left are optional, each by itself, but keep their order.
        const QRegularExpression progress(
            QStringLiteral("^") + name + Pattern("%1 % %2/%3 байт", {QStringLiteral(" *\\d+"), number, QString::number(BODY)})
            + QStringLiteral("(") + Pattern(", %1 КБ/с", {decimal}) + QStringLiteral(")?(")
            + Pattern(", осталось %1", {QStringLiteral("\\d+:\\d\\d")}) + QStringLiteral(")?$"));
        const QString amount = Pattern("%1 из %2 байт, %3 из %4 блоков",
                                       {number, QString::number(BODY), number, QString::number(BODY / 64)});
        // Fits, in Russian, "/dev/pts/5: 4096 из 8192 байт, 64 из 128 блоков за 2.5 с, 1.6 КБ/с,
        // 85 % от 19200 бод". The speed may be missing; where it is given, one of the two remarks
        // on the line's rate must follow.
        const QRegularExpression summary(
            QStringLiteral("^") + QRegularExpression::escape(port) + Pattern(": %1 за %2 с", {amount, decimal})
            + QStringLiteral("(, ") + decimal + QRegularExpression::escape(Tr(" КБ/с")) + QStringLiteral("(")
            + Pattern(", %1 % от %2 бод", {number, QString::number(BAUD)}) + QStringLiteral("|")
            + Pattern(", линия быстрее %1 бод", {QString::number(BAUD)}) + QStringLiteral("))?$"));
        // Taking the summary off the end leaves just progress lines for the loop.
        QVERIFY2(summary.match(lines.takeLast()).hasMatch(), qPrintable(run.Out));
        for (const QString &line : lines)
            QVERIFY2(progress.match(line).hasMatch(), qPrintable(line));
    }

    QString printed = run.Out + run.Err;
    if (!english) {
        // zarnflash's own words came in Russian too, not only the core's.
        QVERIFY2(HasCyrillic(printed), qPrintable(printed));
        return;
    }
    QVERIFY2(!FCore.isEmpty(), "the core's English catalogue holds its texts");
    // A text missing from a catalogue is Russian both in the run and in the expected text, and the
    // comparisons above would agree. This check catches it.
    QVERIFY2(!HasCyrillic(printed), qPrintable(printed));
}

// The help of every command, and the overview, all in English.
void TestZarnflashLanguage::helpInEnglish_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("overview") << QStringList{QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("--help")};
    // Here the language follows --help, so the help must not be printed before the whole command
    // line has been read.
    for (const char *command : {"upload", "station", "info", "pack", "ports", "records"})
        QTest::newRow(command) << QStringList{QString::fromLatin1(command), QStringLiteral("--help"),
                                              QStringLiteral("--lang=en")};
}

void TestZarnflashLanguage::helpInEnglish()
{
    QFETCH(QStringList, args);
    const TRunResult run = RunZarnflash(args, FDir->path());
    QCOMPARE(run.ExitCode, EXIT_OK);
    QCOMPARE(run.Err, QString());
    Install(true);
    // The start is compared through the catalogue; the rest of the help is held to containing no
    // Cyrillic.
    QVERIFY2(run.Out.startsWith(Tr("Использование:\n")), qPrintable(run.Out));
    QVERIFY2(run.Out.contains(QStringLiteral("--lang LANG")), qPrintable(run.Out));
    QVERIFY2(!HasCyrillic(run.Out), qPrintable(run.Out));
}

// A language zarnflash does not have is a usage error, told before
// anything else, whichever the command.
void TestZarnflashLanguage::badLanguage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("where");
    // --help is given as well, and the refusal must come instead of the help.
    QTest::newRow("--lang de") << QStringList{QStringLiteral("--lang"), QStringLiteral("de"), QStringLiteral("--help")}
                               << QStringList() << QStringLiteral("de") << QStringLiteral("--lang");
    // With nothing after the option the value is taken as empty, and an empty one is refused by
    // the option's name.
    QTest::newRow("--lang with no value") << QStringList{QStringLiteral("info"), QStringLiteral("--lang")}
                                          << QStringList() << QString() << QStringLiteral("--lang");
    QTest::newRow("ZARN_LANG=fr") << QStringList{QStringLiteral("ports")}
                                  << QStringList{QStringLiteral("ZARN_LANG=fr")} << QStringLiteral("fr")
                                  << QStringLiteral("ZARN_LANG");
}

void TestZarnflashLanguage::badLanguage()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, environment);
    QFETCH(QString, value);
    QFETCH(QString, where);
    const TRunResult run = RunZarnflash(args, FDir->path(), environment);
    QCOMPARE(run.ExitCode, EXIT_BAD);
    QCOMPARE(run.Out, QString());
    // The expected reason comes from the same parser. No translator is installed here, so a
    // refused language leaves the message in Russian.
    const TLanguageRequest request = ParseLanguage(value, where);
    QVERIFY(!request.Error.isEmpty());
    // Points to the general help even where a command was given, as in the rows with info and
    // ports.
    QCOMPARE(run.Err, Tr("zarnflash: %1 (справка: %2)\n").arg(request.Error, QStringLiteral("zarnflash --help")));
}

// A usb: name that is none is refused before the station watches anything,
// in English as in Russian: the refusal is known by its kind, not by words
// of its message.
void TestZarnflashLanguage::stationRefusesMalformedUsbName()
{
    const QString file = MakeFile(QStringLiteral("fw"), BODY, 9);
    QVERIFY(!file.isEmpty());
    // Has the shape usb:VVVV:PPPP, but G is no hexadecimal digit.
    const QString name = QStringLiteral("usb:04G3:6001");
    // A station that took the name would wait for a device without end. The limit of 10000 ms cuts
    // that short, and the check below tells it from a refusal.
    const TRunResult run =
        RunZarnflash({QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("station"), QStringLiteral("--no-log"),
                      QStringLiteral("-p"), name, QStringLiteral("--count"), QStringLiteral("1"), file},
                     FDir->path(), {}, 10000);
    QVERIFY2(!run.Crashed, "the station took the name and went on watching");
    QCOMPARE(run.ExitCode, EXIT_BAD);
    Install(true);
    // The text has to equal the program's source text to the letter: it is the key into the
    // catalogue, and a different one would come back in Russian and fail the comparison.
    const QString reason = Tr("порт %1 не понят: нужно usb:SERIAL, usb:VVVV:PPPP или usb:VVVV:PPPP:SERIAL "
                              "(VVVV и PPPP — шестнадцатеричные коды производителя и изделия)")
                               .arg(name);
    QCOMPARE(run.Err, Tr("zarnflash: %1 (справка: %2)\n").arg(reason, QStringLiteral("zarnflash station --help")));
}

// A program installed without its English catalogues says so for each and
// goes on in Russian.
void TestZarnflashLanguage::missingCatalogue()
{
    const QString folder = Path(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/zarnflash");
    // Only the program is copied, so its new folder holds no catalogues. The copy keeps the
    // permissions and can be started.
    QVERIFY(QFile::copy(QStringLiteral(ZARNFLASH_PATH), program));
    QProcess process;
    process.setWorkingDirectory(FDir->path());
    // An upload without an image ends in a usage error, which gives the run a message of its own
    // to print after the warnings; the port x is not reached.
    process.start(program, {QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("upload"),
                            QStringLiteral("-p"), QStringLiteral("x")});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), EXIT_BAD);
    QStringList lines = QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'));
    QCOMPARE(lines.takeLast(), QString());
    // One line for each of the two catalogues and one for the usage error.
    QCOMPARE(lines.size(), 3);
    // The order matters: the core's catalogue is reported first, then the program's own.
    for (const char *catalogue : {"zarn_core_en.qm", "zarnflash_en.qm"}) {
        const QString line = lines.takeFirst();
        QVERIFY2(line.startsWith(QStringLiteral("zarnflash: ")) && line.contains(QLatin1String(catalogue)), qPrintable(line));
    }
    // Russian is expected although --lang en was given, as there was no catalogue to take the
    // English from.
    Install(false);
    QCOMPARE(lines.takeFirst() + QLatin1Char('\n'),
             Tr("zarnflash: %1 (справка: %2)\n").arg(Tr("не указан файл прошивки"), QStringLiteral("zarnflash upload --help")));
}

// A core application is enough for installing translators, so no display is needed.
QTEST_GUILESS_MAIN(TestZarnflashLanguage)
#include "test_zarnflash_language.moc"
