// zarnflash's command line, run as the user runs it (the built program in a
// process, no device): --help and --version, the exit statuses, upload's
// refusals before any byte is sent, and --json for a run that ends before
// any port is written.

#include "ZarnflashFixture.h"

#include <QJsonObject>

// Starts the program through RunZarnflash and compares its exit status, standard output and
// standard error with fixed expectations. Qt Test runs initTestCase first, then calls each _data
// function to build a table and runs the test of the same name once per row, so a failing row does
// not stop the others. The tables name paths under FDir, and two tests write the damaged image
// themselves before starting the program. No test hands results to another, so single rows can be
// run alone.
class TestZarnflashUsage : public TZarnflashFiles
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void helpDocumentsExitStatuses();
    void helpPerCommand_data();
    void helpPerCommand();
    void uploadRefuses_data();
    void uploadRefuses();
    void jsonForEveryFailure_data();
    void jsonForEveryFailure();
};

// Qt Test calls this slot by its name, once, before any _data function.
void TestZarnflashUsage::initTestCase()
{
    // The tables copy paths and FPtyPath into their rows as they are built, so the fixture's files
    // have to be made before that.
    MakeFiles();
}

// Looks for the exit status list in both the general help and upload's own help, as substrings, so
// the text around the lines may change but their wording and two-space gap may not.
void TestZarnflashUsage::helpDocumentsExitStatuses()
{
    for (const QStringList &args : {QStringList{"--help"}, QStringList{"upload", "--help"}}) {
        const TRunResult run = RunZarnflash(args);
        QCOMPARE(run.ExitCode, EXIT_OK);
        for (const char *line : {"0  успех", "1  устройство отказало", "2  неверная командная строка",
                                 "3  порт не удалось открыть", "4  прервано пользователем"})
            QVERIFY2(run.Out.contains(QString::fromUtf8(line)), line);
    }
    // An unknown command is compared in full, closing newline included, so any extra line on
    // standard error fails here.
    const TRunResult bad = RunZarnflash({QStringLiteral("flash")});
    QCOMPARE(bad.ExitCode, EXIT_BAD);
    QCOMPARE(bad.Err, QStringLiteral("zarnflash: неизвестная команда flash (справка: zarnflash --help)\n"));
}

// Each command's help is its own and names every option it takes, short
// forms included; the overview names every command.
void TestZarnflashUsage::helpPerCommand_data()
{
    // The args column is the full command line after the program name. The other two columns hold
    // substrings that standard output must contain and must not contain.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    QTest::newRow("upload") << QStringList{"upload", "--help"}
                            << QStringList{"-p, --port", "-b, --baud", "-q, --quiet", "--trace", "--json", "--log FILE",
                                           "--no-log", "auto", "ZARNFLASH_PORT", "ZARNFLASH_BAUD"}
                            << QStringList{"zarnflash pack", "zarnflash info"};
    // Help is asked for after another option and with no port or file given, yet must still end
    // with EXIT_OK: -h takes precedence over the missing arguments.
    QTest::newRow("upload -h after options") << QStringList{"upload", "-q", "-h"} << QStringList{"zarnflash upload"}
                                             << QStringList{"zarnflash pack"};
    QTest::newRow("info") << QStringList{"info", "-h"} << QStringList{"zarnflash info", "--json"}
                          << QStringList{"zarnflash upload"};
    QTest::newRow("pack") << QStringList{"pack", "--help"}
                          << QStringList{"zarnflash pack", "--type", "--version", "--descriptor"}
                          << QStringList{"zarnflash upload"};
    QTest::newRow("ports") << QStringList{"ports", "--help"} << QStringList{"zarnflash ports", "--json"}
                           << QStringList{"zarnflash upload"};
    // The overview names each command, so there is nothing to forbid and the loop over the absent
    // strings runs zero times.
    QTest::newRow("overview") << QStringList{"--help"}
                              << QStringList{"zarnflash upload", "zarnflash info", "zarnflash pack", "zarnflash ports",
                                             "zarnflash --version"}
                              << QStringList{};
}

void TestZarnflashUsage::helpPerCommand()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    const TRunResult run = RunZarnflash(args);
    QCOMPARE(run.ExitCode, EXIT_OK);
    // Requested help belongs on standard output; standard error must stay empty.
    QCOMPARE(run.Err, QString());
    for (const QString &text : present)
        QVERIFY2(run.Out.contains(text), qPrintable(text));
    for (const QString &text : absent)
        QVERIFY2(!run.Out.contains(text), qPrintable(text));

    // Does not depend on the row, so it is repeated for each one. The exact comparison means that
    // a new version number has to be changed here too.
    const TRunResult version = RunZarnflash({QStringLiteral("--version")});
    QCOMPARE(version.ExitCode, EXIT_OK);
    QCOMPARE(version.Out, QStringLiteral("zarnflash 1.7\n"));
}

// Refusals before any byte is sent: the command line, the file, the port.
void TestZarnflashUsage::uploadRefuses_data()
{
    // Leading ZARNFLASH_ entries in args are environment settings, not arguments; uploadRefuses
    // separates them.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    // An error starting with "zarnflash:" is written without its ending, because uploadRefuses
    // appends the help hint and newline. Other errors must be given whole, with their own newline.
    QTest::addColumn<QString>("error");
    const QString good = Path(QStringLiteral("good.bin"));
    const QString missingPort = Path(QStringLiteral("no-such-port"));
    const QString noRate = QStringLiteral("нужно целое число бод больше нуля");
    QTest::newRow("no port") << QStringList{good} << EXIT_BAD << QStringLiteral("zarnflash: не указан порт (--port PORT)");
    // Both the rate and the port are bad here. EXIT_BAD instead of EXIT_NO_PORT proves that the
    // rate is checked before the port is tried.
    QTest::newRow("rate not a number") << QStringList{"--port", missingPort, "--baud", "fast", good} << EXIT_BAD
        << QStringLiteral("zarnflash: неверная скорость fast: ") + noRate;
    QTest::newRow("rate zero") << QStringList{"--port", missingPort, "--baud", "0", good} << EXIT_BAD
        << QStringLiteral("zarnflash: неверная скорость 0: ") + noRate;
    // Made of digits but too large for an int, so it must get the "too large" message and not the
    // one in noRate.
    QTest::newRow("rate past any line") << QStringList{"--port", missingPort, "--baud", "99999999999", good} << EXIT_BAD
        << QStringLiteral("zarnflash: неверная скорость 99999999999: слишком большое число бод");
    // The rate's bounds from both sides: 1 and the largest int are rates
    // (the port then says whether it can set them); 0 and one past the
    // largest int are not.
    QTest::newRow("rate 1, the smallest") << QStringList{"--port", missingPort, "--baud", "1", good} << EXIT_NO_PORT
        << missingPort + QStringLiteral(": Не удалось открыть порт: порт не найден\n");
    QTest::newRow("rate 2147483647, the largest") << QStringList{"--port", missingPort, "--baud", "2147483647", good}
        << EXIT_NO_PORT << missingPort + QStringLiteral(": Не удалось открыть порт: порт не найден\n");
    QTest::newRow("rate 2147483648, past the largest") << QStringList{"--port", missingPort, "--baud", "2147483648", good}
        << EXIT_BAD << QStringLiteral("zarnflash: неверная скорость 2147483648: слишком большое число бод");
    // The message must name the variable, so the user can tell that the bad rate did not come from
    // the command line.
    QTest::newRow("rate in the environment") << QStringList{"ZARNFLASH_BAUD=-7", "--port", missingPort, good} << EXIT_BAD
        << QStringLiteral("zarnflash: неверная скорость -7 в ZARNFLASH_BAUD: ") + noRate;
    QTest::newRow("port twice") << QStringList{"-p", missingPort, "--port", missingPort, good} << EXIT_BAD
                                << QStringLiteral("zarnflash: порт %1 указан дважды").arg(missingPort);
    // The short name and its /dev/ path count as the same name, so the error is "given twice" in
    // the full spelling, not the sameAs text used for aliases.
    QTest::newRow("port twice, short and full name") << QStringList{"-p", "ttyZ7", "--port", "/dev/ttyZ7", good} << EXIT_BAD
                                                     << QStringLiteral("zarnflash: порт /dev/ttyZ7 указан дважды");
    // One device under two names: written once, the second name refused.
    const QString sameAs = QStringLiteral("zarnflash: порт %1: этот порт уже указан как %2");
    // In sameAs the first argument is the later, refused name and the second is the one given
    // earlier. Both keep the user's spelling.
    QTest::newRow("a file and its path through .") << QStringList{"-p", good, "-p", FDir.path() + "/./good.bin", good}
        << EXIT_BAD << sameAs.arg(FDir.path() + "/./good.bin", good);
    QTest::newRow("/dev/null and a link to it") << QStringList{"-p", "/dev/null", "-p", Path("null-link"), good}
        << EXIT_BAD << sameAs.arg(Path("null-link"), "/dev/null");
    // The link comes first here, while the row above puts it second, so the match must work in
    // either order.
    QTest::newRow("a pseudo-terminal's link, then the terminal") << QStringList{"-p", Path("pty-link"), "-p", FPtyPath, good}
        << EXIT_BAD << sameAs.arg(FPtyPath, Path("pty-link"));
    // The relative name reaches the same link only when the program runs in FDir, which
    // uploadRefuses passes to RunZarnflash.
    QTest::newRow("a relative name and the full path") << QStringList{"-p", "./pty-link", "-p", Path("pty-link"), good}
        << EXIT_BAD << sameAs.arg(Path("pty-link"), "./pty-link");
    // The scheme and the case of the host name differ; host and port number still identify one
    // server.
    QTest::newRow("one server port under two schemes")
        << QStringList{"-p", "rfc2217://Server.example:4001", "-p", "socket://server.example:4001", good} << EXIT_BAD
        << sameAs.arg("socket://server.example:4001", "rfc2217://Server.example:4001");
    // The length counts encoded bytes, not characters, plus 5 for the "LCK.." prefix. A path of
    // 250 bytes gives 255 and fits the stated limit; 251 gives 256 and does not.
    QTest::newRow("a path too long for the port's lock file")
        << QStringList{"-p", LongLink(), good} << EXIT_NO_PORT
        << LongLink() + QStringLiteral(": Не удалось открыть порт: путь порта слишком длинный для имени его файла "
                                       "блокировки (LCK.. и путь: %1 байт, имя файла — не больше 255); укажите порт "
                                       "путём покороче\n")
                            .arg(5 + QFile::encodeName(LongLink()).size());
    QTest::newRow("one server by name and by address")
        << QStringList{"-p", "socket://localhost:4001", "-p", "socket://127.0.0.1:4001/", good} << EXIT_BAD
        << sameAs.arg("socket://127.0.0.1:4001/", "socket://localhost:4001");
    // Spaces around a value are ignored, for the port and the rate alike;
    // a value of spaces alone is none.
    QTest::newRow("blank port") << QStringList{"-p", " ", good} << EXIT_BAD << QStringLiteral("zarnflash: пустое имя порта");
    // A variable set to blanks is an error of its own, unlike the "no port" row, where no port is
    // given at all.
    QTest::newRow("blank port in the environment") << QStringList{"ZARNFLASH_PORT= ", good} << EXIT_BAD
        << QStringLiteral("zarnflash: пустое имя порта в ZARNFLASH_PORT");
    // The expected message has the path without its spaces, so the trimmed name is the one used
    // and reported.
    QTest::newRow("spaces around the port") << QStringList{"-p", " " + missingPort + " ", good} << EXIT_NO_PORT
        << missingPort + QStringLiteral(": Не удалось открыть порт: порт не найден\n");
    // EXIT_NO_PORT is the sign that the rate was accepted: the run got past the command line and
    // failed at the port.
    QTest::newRow("rate with a space before") << QStringList{"-p", missingPort, "-b", " 115200", good} << EXIT_NO_PORT
        << missingPort + QStringLiteral(": Не удалось открыть порт: порт не найден\n");
    QTest::newRow("rate with a space after") << QStringList{"-p", missingPort, "-b", "115200 ", good} << EXIT_NO_PORT
        << missingPort + QStringLiteral(": Не удалось открыть порт: порт не найден\n");
    // Only outer spaces are dropped. The inner one stays, makes the value no number, and is quoted
    // back in the message.
    QTest::newRow("rate with a space inside") << QStringList{"-p", missingPort, "-b", "115 200", good} << EXIT_BAD
        << QStringLiteral("zarnflash: неверная скорость 115 200: ") + noRate;
    QTest::newRow("blank rate") << QStringList{"-p", missingPort, "-b", " ", good} << EXIT_BAD
        << QStringLiteral("zarnflash: не указана скорость (--baud RATE)");
    QTest::newRow("blank rate in the environment") << QStringList{"ZARNFLASH_BAUD=  ", "-p", missingPort, good} << EXIT_BAD
        << QStringLiteral("zarnflash: не указана скорость в ZARNFLASH_BAUD");
    QTest::newRow("no file") << QStringList{"--port", missingPort} << EXIT_BAD
                             << QStringLiteral("zarnflash: не указан файл прошивки");
    // The file stands first so that -p, the last letter of -qp, has nothing after it; a file
    // placed behind it would be taken as the port.
    QTest::newRow("value missing after combined flags") << QStringList{good, "-qp"} << EXIT_BAD
        << QStringLiteral("zarnflash: для параметра -p не указано значение");
    // The valid -q is passed over and the message names -x alone, not the whole group.
    QTest::newRow("unknown short flag") << QStringList{"-qx", good} << EXIT_BAD
                                        << QStringLiteral("zarnflash: неизвестный параметр -x");
    QTest::newRow("log and no log") << QStringList{"-p", missingPort, "--log", "x.log", "--no-log", good} << EXIT_BAD
                                    << QStringLiteral("zarnflash: --log и --no-log вместе");
    // The port is missing as well, so EXIT_BAD shows that the image is checked first. File errors
    // start with the path and get no help hint.
    QTest::newRow("missing file") << QStringList{"--port", missingPort, Path("none.bin")} << EXIT_BAD
                                  << Path("none.bin") + QStringLiteral(": Файл прошивки не существует\n");
    QTest::newRow("damaged file") << QStringList{"--port", missingPort, Path("upload-bad.bin")} << EXIT_BAD
                                  << Path("upload-bad.bin") + QStringLiteral(": Файл прошивки поврежден\n");
    QTest::newRow("port does not exist") << QStringList{"--port", missingPort, "--baud", "250000", good} << EXIT_NO_PORT
        << missingPort + QStringLiteral(": Не удалось открыть порт: порт не найден\n");
    // The rate is attached to its flag: -qb115200 reads as -q and -b 115200. With no -p given, the
    // port comes from the environment.
    QTest::newRow("port from the environment, combined flags") << QStringList{"ZARNFLASH_PORT=" + missingPort, "-qb115200", good}
        << EXIT_NO_PORT << missingPort + QStringLiteral(": Не удалось открыть порт: порт не найден\n");
    // The error names missingPort alone, so the option replaces the environment's port instead of
    // adding a second one.
    QTest::newRow("--port wins over the environment") << QStringList{"ZARNFLASH_PORT=/dev/null", "-qp", missingPort, good}
        << EXIT_NO_PORT << missingPort + QStringLiteral(": Не удалось открыть порт: порт не найден\n");
}

void TestZarnflashUsage::uploadRefuses()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, error);
    // Written anew for every row, so the damaged file row also works when it is run by itself.
    QVERIFY(WriteFile(Path(QStringLiteral("upload-bad.bin")), Corrupt(FGood, 1000)));
    QStringList environment;
    // Moves leading settings out of args: {"ZARNFLASH_BAUD=-7", "--port", ...} leaves "--port"
    // first and one entry in environment. The empty check comes first because first() must not be
    // called on an empty list.
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("ZARNFLASH_")))
        environment << args.takeFirst();
    const TRunResult run = RunZarnflash(QStringList{QStringLiteral("upload")} << args, FDir.path(), environment);
    QCOMPARE(run.ExitCode, status);
    // QFETCH made a local copy, so the table's row is left unchanged by the appended text.
    if (error.startsWith(QLatin1String("zarnflash:")))
        error += QStringLiteral(" (справка: zarnflash upload --help)\n");
    // An exact match, so a second message or a stray warning on standard error also fails the row.
    QCOMPARE(run.Err, error);
    QVERIFY(!run.Out.contains(QStringLiteral("Операция выполнена успешно")));
}

// With --json every run prints its result as JSON, also one that ends
// before any port is tried: one object per port it was to write (the port
// null when the command line could not be read so far), the failure's stage,
// its status and the message standard error shows.
void TestZarnflashUsage::jsonForEveryFailure_data()
{
    QTest::addColumn<QStringList>("args"); // after "upload"
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QStringList>("ports"); // empty entry: null
    const QString good = Path(QStringLiteral("good.bin"));
    const QString missing = Path(QStringLiteral("no-such-port"));
    const QString other = Path(QStringLiteral("no-other-port"));
    // The port is expected to be null although -p was read before the bad rate: a usage error
    // reports no port, even one already seen.
    QTest::newRow("usage error, --json before it") << QStringList{"--json", "-p", missing, "-b", "x", good} << EXIT_BAD
                                                   << QStringLiteral("usage") << QStringList{QString()};
    // The fault comes before --json, so the option must be honoured even when reading the command
    // line has already failed.
    QTest::newRow("usage error, --json after it") << QStringList{"-b", "x", "-p", missing, good, "--json"} << EXIT_BAD
                                                  << QStringLiteral("usage") << QStringList{QString()};
    QTest::newRow("unknown option") << QStringList{"--json", "--frobnicate", good} << EXIT_BAD
                                    << QStringLiteral("usage") << QStringList{QString()};
    // One bad image yields two objects with the same stage and status, in the order the ports were
    // given.
    QTest::newRow("image rejected, two ports") << QStringList{"--json", "-p", missing, "-p", other, Path("upload-bad.bin")}
                                               << EXIT_BAD << QStringLiteral("image") << QStringList{missing, other};
    // The folder is made by the test. EXIT_BAD with a missing port shows that the log is opened
    // before the port.
    QTest::newRow("log that is a folder") << QStringList{"--json", "-p", missing, "--log", Path("logs"), good} << EXIT_BAD
                                          << QStringLiteral("log") << QStringList{missing};
    // The one row whose image and command line are good, so it gets as far as opening the port.
    QTest::newRow("port that does not exist") << QStringList{"--json", "-p", missing, good} << EXIT_NO_PORT
                                              << QStringLiteral("open") << QStringList{missing};
}

void TestZarnflashUsage::jsonForEveryFailure()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, stage);
    QFETCH(QStringList, ports);
    QVERIFY(WriteFile(Path(QStringLiteral("upload-bad.bin")), Corrupt(FGood, 1000)));
    // mkpath also succeeds when the folder already exists, so repeating it for each row does no
    // harm.
    QDir(FDir.path()).mkpath(QStringLiteral("logs"));
    const TRunResult run = RunZarnflash(QStringList{QStringLiteral("upload")} << args, FDir.path());
    QCOMPARE(run.ExitCode, status);
    const QList<QJsonObject> objects = JsonLines(run.Out);
    // Must come before the loop, which indexes objects by the positions in ports.
    QCOMPARE(objects.size(), ports.size());
    // As many newlines as objects means one object per line, with no progress or plain text mixed
    // into standard output.
    QVERIFY2(run.Out.count(QLatin1Char('\n')) == ports.size(), qPrintable(run.Out));
    for (int i = 0; i < ports.size(); ++i) {
        const QJsonObject &result = objects[i];
        // Null needs its own check: toString() turns null into an empty string, and so would hide
        // a missing field. isNull() is false for a missing field, so the key must be present.
        if (ports[i].isEmpty())
            QVERIFY(result.value(QStringLiteral("port")).isNull());
        else
            QCOMPARE(result.value(QStringLiteral("port")).toString(), ports[i]);
        QCOMPARE(result.value(QStringLiteral("status")).toInt(), status);
        QCOMPARE(result.value(QStringLiteral("stage")).toString(), stage);
        const QString message = result.value(QStringLiteral("message")).toString();
        QVERIFY(!message.isEmpty());
        // The JSON message leaves out what surrounds it on standard error. After a usage message
        // the help hint must follow at once, after any other the end of the line; a port or file
        // name may stand before it.
        QVERIFY2(run.Err.contains(message + (stage == QLatin1String("usage") ? QStringLiteral(" (справка") : QStringLiteral("\n"))),
                 qPrintable(message + QStringLiteral(" / ") + run.Err));
        // The default of -1 keeps a missing or non-numeric field from passing as zero bytes.
        QCOMPARE(result.value(QStringLiteral("bytes")).toInt(-1), 0);
        // No line was opened: nothing was counted on it.
        for (const char *field : {"seconds", "bytesPerSecond", "requests", "replies", "address", "warning"})
            QVERIFY2(result.value(QLatin1String(field)).isNull(), field);
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestZarnflashUsage)
#include "test_zarnflash_usage.moc"
