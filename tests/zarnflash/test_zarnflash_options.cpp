// zarnflash's option reader, its help and its figures without starting the
// program: the commands' own tables read a table of command lines, the help
// is made from a table, and the figures come out to the digit.

#include "zarnflash/Cli.h"
#include "zarnflash/Commands.h"
#include "zarnflash/Help.h"
#include "zarnflash/Report.h"

#include "Common/base/Errors.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <iterator>

namespace {

// What the upload table read from a command line, one "name=value" per
// value in the table's order (a flag by its name), then the positional
// arguments; or the usage error. A value given twice is an error only
// where one is asked for, as the commands ask.
QString Read(const QStringList &args)
{
    // The whole reading sits inside the try because an error can come from two places: the
    // constructor, for an unknown option or a missing value, and a later Value() call, for an
    // option given twice.
    try {
        const TOptions options(args, UploadCommand);
        QStringList read;
        // Walking the table instead of the command line makes the result independent of the order
        // of different options: "-qp a" and "-p a -q" both read as "port=a quiet". The expected
        // texts must therefore follow the order of the upload table.
        for (int i = 0; i < UploadCommand.OptionCount; ++i) {
            const TOptionSpec &option = UploadCommand.Options[i];
            const QString name = QString::fromLatin1(option.Name);
            if (!options.Has(name))
                continue;
            // A null Value marks a flag. It adds its bare name once however often it was given, so
            // "--json --json" reads as "json".
            if (!option.Value) {
                read << name;
                continue;
            }
            // Shape is tested as a bit mask. Only a repeatable option may be asked for all its
            // values; the rest go through Value(), which is what turns "-b 1 --baud=2" into a
            // usage error. Asking Values() for both kinds would lose that check.
            const QStringList values = (option.Shape & TOptionSpec::Repeated) ? options.Values(name)
                                                                              : QStringList{options.Value(name)};
            for (const QString &value : values)
                read << name + QLatin1Char('=') + value;
        }
        // The brackets keep an argument apart from an option of the same spelling: after "--", the
        // words "--port" and "-q" come out as "[--port] [-q]".
        for (const QString &positional : options.Positional())
            read << QStringLiteral("[%1]").arg(positional);
        return read.join(QLatin1Char(' '));
    } catch (const TUsageError &e) {
        // With the prefix, a row can expect an error in the same column as a normal reading.
        return QStringLiteral("error: ") + e.Message();
    }
}

// The order here matters. The help rows take the first 0, 1, 2 or all entries, so moving one
// changes what they expect. "no-log" is marked OrPrevious and shares the brackets of the entry
// before it, so it must directly follow "log". "type" has no text, which keeps it out of the
// option list, and "a-rather-long-name" is too long for the text column.
const TOptionSpec SampleOptions[] = {
    {"port", 'p', "PORT", TOptionSpec::Repeated, "the port\nits second line"},
    {"type", 0, "A.B", TOptionSpec::Required, nullptr},
    {"a-rather-long-name", 'x', "VALUE", TOptionSpec::Plain, "past the column"},
    {"quiet", 'q', nullptr, TOptionSpec::Plain, "a flag"},
    {"log", 0, "FILE", TOptionSpec::Plain, "the log"},
    {"no-log", 0, nullptr, TOptionSpec::OrPrevious, "no log"},
};

} // namespace

// Qt Test runs the private slots and feeds each "_data" slot's rows to the slot of the same name
// without the suffix. The class has no fields, so no test depends on what another left behind.
class TestZarnflashOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsCommandLines_data();
    void readsCommandLines();
    void valueChecks_data();
    void valueChecks();
    void helpFromTable_data();
    void helpFromTable();
    // This one has no "_data" partner: it loops over the commands itself, and the first failed
    // check ends it for the commands that remain.
    void everyOptionInItsHelp();
    void helpAsWritten_data();
    void helpAsWritten();
    void figures_data();
    void figures();
};

void TestZarnflashOptions::readsCommandLines_data()
{
    // Column names and types must match the QFETCH lines of the test, since they are looked up by
    // name at run time. A plain string literal streamed into a row becomes a QString decoded as
    // UTF-8, which the Russian messages rely on.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("read");
    QTest::newRow("long, value apart") << QStringList{"--port", "a", "f"} << "port=a [f]";
    QTest::newRow("long, value after =") << QStringList{"--baud=9600", "f"} << "baud=9600 [f]";
    QTest::newRow("long, empty value after =") << QStringList{"--log="} << "log=";
    QTest::newRow("short, value attached") << QStringList{"-pa", "-b9600"} << "port=a baud=9600";
    QTest::newRow("short, value apart") << QStringList{"-p", "a"} << "port=a";
    // In a cluster, letters are flags until one takes a value. That one uses the rest of the word,
    // as in "-qpa" below, or the next argument if nothing is left, as here.
    QTest::newRow("flags and a value in one") << QStringList{"-qp", "a"} << "port=a quiet";
    QTest::newRow("flag, then value attached") << QStringList{"-qpa"} << "port=a quiet";
    // An option that needs a value takes the next argument whatever it looks like, so "--json" is
    // the port here and the json flag stays unset.
    QTest::newRow("value that looks like an option") << QStringList{"-p", "--json"} << "port=--json";
    QTest::newRow("repeated option keeps order") << QStringList{"-p", "b", "--port", "a"} << "port=b port=a";
    QTest::newRow("flag twice") << QStringList{"--json", "--json"} << "json";
    QTest::newRow("-- ends the options") << QStringList{"--", "--port", "-q"} << "[--port] [-q]";
    // An argument does not end the options: "--trace" after it is still read. It comes first in
    // the result because arguments are listed last.
    QTest::newRow("- alone is an argument") << QStringList{"-", "--trace"} << "trace [-]";
    QTest::newRow("unknown long") << QStringList{"--bogus"} << "error: неизвестный параметр --bogus";
    // The message names the option without its value, and for a cluster such as "-qx" below only
    // the letter at fault.
    QTest::newRow("unknown long with value") << QStringList{"--bogus=1"} << "error: неизвестный параметр --bogus";
    QTest::newRow("unknown short") << QStringList{"-x"} << "error: неизвестный параметр -x";
    QTest::newRow("unknown short after a flag") << QStringList{"-qx"} << "error: неизвестный параметр -x";
    QTest::newRow("another command's option") << QStringList{"--record", "r"} << "error: неизвестный параметр --record";
    QTest::newRow("flag given a value") << QStringList{"--quiet=1"}
                                        << "error: параметр --quiet не принимает значения";
    QTest::newRow("long, value missing") << QStringList{"f", "--log"}
                                         << "error: для параметра --log не указано значение";
    QTest::newRow("short, value missing") << QStringList{"-b"} << "error: для параметра -b не указано значение";
    QTest::newRow("value missing after flags") << QStringList{"-qp"}
                                               << "error: для параметра -p не указано значение";
    // The error uses the long name although the first value came with the short one, because both
    // spellings are one table entry.
    QTest::newRow("given twice") << QStringList{"-b", "1", "--baud=2"}
                                 << "error: параметр --baud указан несколько раз";
}

void TestZarnflashOptions::readsCommandLines()
{
    QFETCH(QStringList, args);
    QFETCH(QString, read);
    QCOMPARE(Read(args), read);
}

// The values the reader hands on, checked as the commands check them.
void TestZarnflashOptions::valueChecks_data()
{
    // "baud" sends the row to ParseBaudRate, with args as the text and, optionally, the name of
    // its source. With "log", args is a command line for the upload table.
    QTest::addColumn<QString>("check");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("result");
    // Log paths come out absolute, so the expected ones are built from the folder the test runs
    // in. It must not change between making the rows and running them.
    const QString cwd = QDir::currentPath();
    QTest::newRow("rate with spaces") << "baud" << QStringList{" 115200 "} << "115200";
    QTest::newRow("rate not a number") << "baud" << QStringList{"fast"}
                                       << "error: неверная скорость fast: нужно целое число бод больше нуля";
    QTest::newRow("rate with a sign") << "baud" << QStringList{"+9600"}
                                      << "error: неверная скорость +9600: нужно целое число бод больше нуля";
    QTest::newRow("rate zero") << "baud" << QStringList{"0"}
                               << "error: неверная скорость 0: нужно целое число бод больше нуля";
    // One more than 2147483647, the largest 32-bit signed integer. All digits, so it gets a
    // message of its own and not the one for text that is no number.
    QTest::newRow("rate too large") << "baud" << QStringList{"2147483648"}
                                    << "error: неверная скорость 2147483648: слишком большое число бод";
    // Spaces around a rate are dropped, so a text of nothing else counts as no rate given, unlike
    // "fast", which is a wrong one.
    QTest::newRow("rate of spaces") << "baud" << QStringList{"  "} << "error: не указана скорость (--baud RATE)";
    QTest::newRow("rate from the environment")
        << "baud" << QStringList{"1 2", "ZARNFLASH_BAUD"}
        << "error: неверная скорость 1 2 в ZARNFLASH_BAUD: нужно целое число бод больше нуля";
    QTest::newRow("log by default") << "log" << QStringList{} << cwd + "/ZarnFirm.log";
    QTest::newRow("log relative") << "log" << QStringList{"--log", "d/x.log"} << cwd + "/d/x.log";
    // The result tells three cases apart: a full path, "-" for standard error, and an empty string
    // for no log.
    QTest::newRow("log to stderr") << "log" << QStringList{"--log=-"} << "-";
    QTest::newRow("no log") << "log" << QStringList{"--no-log"} << "";
    QTest::newRow("log and no log") << "log" << QStringList{"--no-log", "--log", "x"}
                                    << "error: --log и --no-log вместе";
    // The option reader accepts the empty value, as "log=" in readsCommandLines shows; it is
    // refused only when the log path is worked out.
    QTest::newRow("log empty") << "log" << QStringList{"--log="} << "error: пустое имя журнала (--log FILE)";
    QTest::newRow("log twice") << "log" << QStringList{"--log=a", "--log=b"}
                               << "error: параметр --log указан несколько раз";
}

void TestZarnflashOptions::valueChecks()
{
    QFETCH(QString, check);
    QFETCH(QStringList, args);
    QFETCH(QString, result);
    QString got;
    try {
        // QStringList::value() returns an empty string past the end, so rows without a source name
        // need no second element; args[1] would fail on them.
        if (check == QLatin1String("baud"))
            got = QString::number(ParseBaudRate(args.value(0), args.value(1)));
        else
            got = DeviceLogPath(TOptions(args, UploadCommand));
    } catch (const TUsageError &e) {
        got = QStringLiteral("error: ") + e.Message();
    }
    QCOMPARE(got, result);
}

// The synopsis broken where it would pass the width, under the command's
// name; the options' texts in one column, a long spelling pushing its own
// text aside; an option told in the description only in the synopsis.
void TestZarnflashOptions::helpFromTable_data()
{
    // A count of entries taken from the front of SampleOptions, not a list of options.
    QTest::addColumn<int>("options");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("footer");
    QTest::addColumn<QString>("help");
    // The first line is 58 columns wide. A space and the 23 of "[--log FILE | --no-log]" would
    // make 82, past the width of 79, so the pair moves as one piece to column 19, under the first
    // item. The texts start at column 23, and the long name does not widen that column for the
    // others.
    QTest::newRow("every shape")
        << int(std::size(SampleOptions)) << "FILE..." << "Last words."
        << "  zarnflash sample [-p PORT]... --type A.B [-x VALUE] [-q]\n"
           "                   [--log FILE | --no-log] FILE...\n"
           "      What it does,\n"
           "      in two lines.\n"
           "\n"
           "      -p, --port PORT  the port\n"
           "                       its second line\n"
           "      -x, --a-rather-long-name VALUE  past the column\n"
           "      -q, --quiet      a flag\n"
           "      --log FILE       the log\n"
           "      --no-log         no log\n"
           "\n"
           "      Last words.\n"
           "\n";
    // Two entries bring in "type", which appears in the synopsis without brackets because it is
    // required, and nowhere in the list. The empty footer leaves out its paragraph.
    QTest::newRow("options told in the description") << 2 << "" << ""
                                                     << "  zarnflash sample [-p PORT]... --type A.B\n"
                                                        "      What it does,\n"
                                                        "      in two lines.\n"
                                                        "\n"
                                                        "      -p, --port PORT  the port\n"
                                                        "                       its second line\n"
                                                        "\n";
    // "  zarnflash sample [-p PORT]... " is 32 columns: 47 more end at the width.
    const QString fits(47, QLatin1Char('F'));
    // 32 + 47 = 79 columns, which still fits on one line.
    QTest::newRow("synopsis up to the width")
        << 1 << fits << ""
        << "  zarnflash sample [-p PORT]... " + fits + "\n      What it does,\n      in two lines.\n\n"
               "      -p, --port PORT  the port\n                       its second line\n\n";
    // At 80 columns the whole argument moves to the next line, and the space that would have
    // preceded it is dropped, not left at the line's end.
    QTest::newRow("synopsis one past the width")
        << 1 << fits + "F" << ""
        << "  zarnflash sample [-p PORT]...\n                   " + fits + "F\n      What it does,\n"
               "      in two lines.\n\n      -p, --port PORT  the port\n                       its second line\n\n";
    QTest::newRow("no options") << 0 << "BODY OUT" << ""
                                << "  zarnflash sample BODY OUT\n"
                                   "      What it does,\n"
                                   "      in two lines.\n"
                                   "\n";
}

void TestZarnflashOptions::helpFromTable()
{
    QFETCH(int, options);
    QFETCH(QString, arguments);
    QFETCH(QString, footer);
    QFETCH(QString, help);
    // The spec holds bare char pointers, so both byte arrays must be named and live until
    // CommandHelp returns. Calling toUtf8().constData() inside the initializer would leave the
    // pointers dangling.
    const QByteArray args = arguments.toUtf8();
    const QByteArray last = footer.toUtf8();
    const TCommandSpec sample = {"sample", args.constData(), "What it does,\nin two lines.", SampleOptions, options,
                                 footer.isEmpty() ? nullptr : last.constData(), nullptr};
    QCOMPARE(CommandHelp(sample), help);
}

// The table is the one source: every option a command reads is in its
// synopsis, and in its list when it has a text of its own.
void TestZarnflashOptions::everyOptionInItsHelp()
{
    for (const TCommandSpec *command : {&UploadCommand, &StationCommand, &InfoCommand, &PackCommand, &PortsCommand,
                                              &RecordsCommand}) {
        const QString help = CommandHelp(*command);
        // Up to the description, the first line indented by six.
        const QString synopsis = help.left(int(help.indexOf(QRegularExpression(QStringLiteral("\n {6}\\S")))));
        // Lines that continue a synopsis are indented deeper than six, 19 columns in the sample
        // above, so the cut does not stop inside a broken synopsis.
        QVERIFY2(synopsis.startsWith(QStringLiteral("  zarnflash ") + QLatin1String(command->Name)), command->Name);
        for (int i = 0; i < command->OptionCount; ++i) {
            const TOptionSpec &option = command->Options[i];
            // The synopsis spells an option by its letter when it has one, "-p PORT", and by its
            // long name otherwise, "--type A.B".
            const QString spelled = option.Short ? QStringLiteral("-") + QLatin1Char(option.Short)
                                                 : QStringLiteral("--") + QLatin1String(option.Name);
            // "[" precedes an optional item; a space precedes a required one and the second half
            // of a pair, as in "[--log FILE | --no-log]".
            QVERIFY2(synopsis.contains(QLatin1Char('[') + spelled) || synopsis.contains(QLatin1Char(' ') + spelled),
                     qPrintable(QStringLiteral("%1 %2").arg(command->Name, spelled)));
            // The list shows both spellings, "-p, --port", or the long one alone, "--log", at an
            // indent of six.
            if (option.Help)
                QVERIFY2(help.contains(QStringLiteral("\n      %1--%2")
                                           .arg(option.Short ? spelled + QStringLiteral(", ") : QString(),
                                                QLatin1String(option.Name))),
                         qPrintable(QStringLiteral("%1 --%2").arg(command->Name, option.Name)));
            // Has() only asks whether the option was read, so any value will do, even "v" for a
            // number.
            const QString text = option.Value ? QStringLiteral("--%1=v").arg(option.Name)
                                              : QStringLiteral("--%1").arg(option.Name);
            QVERIFY2(TOptions({text}, *command).Has(QLatin1String(option.Name)), qPrintable(text));
        }
    }
}

// The help texts as the program printed them before its tables made them,
// byte for byte: help2man builds the man page from them.
void TestZarnflashOptions::helpAsWritten_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("help");
    // The overview needs the commands as a table, so they are gathered once here and also give one
    // row per command. A new command must be added here and to the list in everyOptionInItsHelp.
    const TCommandSpec *const all[] = {&UploadCommand, &StationCommand, &InfoCommand, &PackCommand, &PortsCommand,
                                       &RecordsCommand};
    for (const TCommandSpec *command : all)
        QTest::newRow(command->Name) << QString::fromLatin1(command->Name) << HelpText(command);
    // With no single command, HelpText makes the overview from the table and its length.
    QTest::newRow("overview") << QStringLiteral("overview") << HelpText(nullptr, all, int(std::size(all)));
}

void TestZarnflashOptions::helpAsWritten()
{
    QFETCH(QString, file);
    QFETCH(QString, help);
    // ZARNFLASH_HELP_DIR must be defined as a quoted string, because the compiler joins it to the
    // literal after it. The row's file name, a command's name or "overview", fills %1.
    QFile written(QStringLiteral(ZARNFLASH_HELP_DIR "/%1.txt").arg(file));
    // Opened without the Text flag, so line ends are not translated and a stray "\r" in the file
    // makes the comparison fail.
    QVERIFY2(written.open(QIODevice::ReadOnly), qPrintable(written.fileName()));
    QCOMPARE(help, QString::fromUtf8(written.readAll()));
}

void TestZarnflashOptions::figures_data()
{
    // The figures are worked out while the rows are made; the test itself only compares two texts.
    QTest::addColumn<QString>("figure");
    QTest::addColumn<QString>("text");
    // Times are in microseconds: 40000 is 0.04 s.
    QTest::newRow("under a second, readable") << Seconds(40000, TSecondsPlaces::Readable) << "0.04";
    // The number of places is chosen before rounding: 999999 is still under a second, so it keeps
    // two places and prints as 1.00, while 7130000 below gets one.
    QTest::newRow("just under a second") << Seconds(999999, TSecondsPlaces::Readable) << "1.00";
    QTest::newRow("seconds, readable") << Seconds(7130000, TSecondsPlaces::Readable) << "7.1";
    QTest::newRow("seconds, two places") << Seconds(7130000, TSecondsPlaces::Two) << "7.13";
    // One microsecond short of the threshold gives an empty string, so no rate is shown at all.
    QTest::newRow("too short to measure") << Figures(65536, RATE_AFTER_US - 1, 115200) << "";
    // 65536 bytes in 7 s are about 9362 a second, or 9.4 in thousands of bytes. At ten bits to a
    // byte, 115200 baud carries 11520 bytes a second, and 9362 / 11520 is 81 %.
    QTest::newRow("share of the line") << Figures(65536, 7000000, 115200) << ", 9.4 КБ/с, 81 % от 115200 бод";
    // 65536 bytes in 0.2 s are 327680 a second, far above the 11520 the rate allows, so a remark
    // replaces a share of over 2800 %.
    QTest::newRow("line not paced") << Figures(65536, 200000, 115200)
                                    << ", 327.7 КБ/с, линия быстрее 115200 бод";
    // The rate is in bytes per microsecond: 0.0091 is 9100 bytes a second.
    QTest::newRow("rate only") << RateAndTimeLeft(0.0091, true, false, 0) << ", 9.1 КБ/с";
    // 61000001 µs is just over 61 s and rounds up to 62, shown as 1:02; rounding to nearest would
    // give 1:01.
    QTest::newRow("rate and time left, rounded up")
        << RateAndTimeLeft(0.0091, true, true, 61000001) << ", 9.1 КБ/с, осталось 1:02";
    // 26240 / 65536 is 40.04 %. The percentage is padded to three characters, so the text after it
    // stays in place up to 100 %.
    QTest::newRow("progress") << BytesDone(26240, 65536) << " 40 % 26240/65536 байт";
    QTest::newRow("progress whole") << BytesDone(65536, 65536) << "100 % 65536/65536 байт";
}

void TestZarnflashOptions::figures()
{
    QFETCH(QString, figure);
    QFETCH(QString, text);
    QCOMPARE(figure, text);
}

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestZarnflashOptions)
#include "test_zarnflash_options.moc"
