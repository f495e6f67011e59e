// The device log of a zarnflash upload against the zarnsim device: where it
// goes (a file, standard error, nowhere), a working folder it may not be
// written in, and the device's terminal control sequences kept from a
// reader's terminal.

#include "ZarnflashFixture.h"

#include "SimProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

class TestZarnflashLog : public TZarnflashUploads
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void logWhereAsked_data();
    void logWhereAsked();
    void logElsewhereFromReadOnlyFolder();
    void deviceTextEscapedOnStream_data();
    void deviceTextEscapedOnStream();
};

void TestZarnflashLog::initTestCase()
{
    if (SimProcess::programPath().isEmpty())
        QSKIP("zarnsim is not built");
}

void TestZarnflashLog::init()
{
    NewFolder();
}

// The device log goes where it is asked for: a path, standard error, or
// nowhere; the working directory gets none of it then.
void TestZarnflashLog::logWhereAsked_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("log"); // relative to the test folder; empty: none
    QTest::newRow("default") << QStringList{} << QStringLiteral("work/ZarnFirm.log");
    QTest::newRow("--log to another folder") << QStringList{"--log", "../logs/station 1.log"} << QStringLiteral("logs/station 1.log");
    QTest::newRow("--log=FILE") << QStringList{"--log=here.log"} << QStringLiteral("work/here.log");
    QTest::newRow("--log - (standard error)") << QStringList{"--log", "-"} << QString();
    QTest::newRow("--no-log") << QStringList{"--no-log"} << QString();
}

void TestZarnflashLog::logWhereAsked()
{
    QFETCH(QStringList, options);
    QFETCH(QString, log);
    QVERIFY(QDir(FDir->path()).mkpath(QStringLiteral("work")) && QDir(FDir->path()).mkpath(QStringLiteral("logs")));
    const QString file = MakeFile(QStringLiteral("fw"), 64, 12);
    QVERIFY(!file.isEmpty());
    SimProcess sim;
    QVERIFY(sim.start());
    const TRunResult run = RunZarnflash(QStringList{QStringLiteral("upload"), QStringLiteral("-qp"), sim.portPath()}
                                            << options << file,
                                        Path(QStringLiteral("work")));
    QVERIFY(sim.stop());
    QCOMPARE(run.ExitCode, EXIT_OK);
    const QStringList entries{QStringLiteral("ZARN boot loader 2.1\r"), QStringLiteral("Firmware accepted, restarting\r")};
    for (const QString &candidate : {QStringLiteral("work/ZarnFirm.log"), QStringLiteral("logs/station 1.log"),
                                     QStringLiteral("work/here.log")})
        if (candidate == log)
            QCOMPARE(LogTexts(Path(candidate)), entries);
        else
            QVERIFY2(!QFile::exists(Path(candidate)), qPrintable(candidate));
    if (options.contains(QStringLiteral("-"))) {
        // Entries as in the file, but the device's own "\r" ending its line
        // gives way to the log's line end.
        QVERIFY2(run.Err.contains(QStringLiteral("  ZARN boot loader 2.1\r\n")), qPrintable(run.Err));
        QVERIFY2(run.Err.contains(QStringLiteral("  Firmware accepted, restarting\r\n")), qPrintable(run.Err));
        QVERIFY2(!run.Err.contains(QStringLiteral("\r\r")), qPrintable(run.Err));
    } else {
        QCOMPARE(run.Err, QString());
    }
}

// A line run from a folder it may not write: the device is written, the
// log lands where --log says.
void TestZarnflashLog::logElsewhereFromReadOnlyFolder()
{
    const QStringList unprivileged = AsUnprivileged();
    if (unprivileged.isEmpty())
        QSKIP("running as root without setpriv: a read-only folder cannot be enforced");
    const QString file = MakeFile(QStringLiteral("fw"), 2 * 64, 13);
    QVERIFY(!file.isEmpty());
    QVERIFY(QDir(FDir->path()).mkpath(QStringLiteral("ro")) && QDir(FDir->path()).mkpath(QStringLiteral("logs")));
    const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                     | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                     | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                          | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    QVERIFY(QFile::setPermissions(FDir->path(), all));
    QVERIFY(QFile::setPermissions(Path(QStringLiteral("logs")), all));
    QVERIFY(QFile::setPermissions(Path(QStringLiteral("ro")), readOnly));
    QVERIFY(QFile::setPermissions(file, readOnly));
    SimProcess sim;
    QVERIFY(sim.start());
    QVERIFY(QFile::setPermissions(sim.portPath(), all)); // the other user opens the device too

    const TRunResult refused = RunZarnflash({QStringLiteral("upload"), QStringLiteral("-qp"), sim.portPath(), file},
                                            Path(QStringLiteral("ro")), {}, 120000, unprivileged);
    const TRunResult run = RunZarnflash({QStringLiteral("upload"), QStringLiteral("-qp"), sim.portPath(),
                                         QStringLiteral("--log"), QStringLiteral("../logs/line.log"), file},
                                        Path(QStringLiteral("ro")), {}, 120000, unprivileged);
    QVERIFY(sim.stop());
    QVERIFY(QFile::setPermissions(Path(QStringLiteral("ro")), all));
    const QString roLog = Path(QStringLiteral("ro/ZarnFirm.log"));
    QCOMPARE(refused.ExitCode, EXIT_BAD);
    QCOMPARE(refused.Err, roLog + QStringLiteral(": Не удалось открыть журнал устройства: нет доступа\n"));
    QCOMPARE(refused.Out, QString());
    QCOMPARE(run.ExitCode, EXIT_OK);
    QCOMPARE(run.Err, QString());
    QCOMPARE(run.Out, sim.portPath() + QStringLiteral(": ") + Success + QLatin1Char('\n'));
    QCOMPARE(LogTexts(Path(QStringLiteral("logs/line.log"))),
             (QStringList{QStringLiteral("ZARN boot loader 2.1\r"), QStringLiteral("Firmware accepted, restarting\r")}));
    QVERIFY(!QFile::exists(roLog));
}

// What a device prints may hold a terminal's control sequences: clearing
// the screen, setting the window title, writing the clipboard (OSC 52), a
// bell, a NUL. Where its text goes to a stream a person reads (--log -) the
// bytes are written out, as --trace shows them; --json carries them as JSON
// escapes; the log file keeps them as they came.
void TestZarnflashLog::deviceTextEscapedOnStream_data()
{
    QTest::addColumn<QString>("banner");   // as zarnsim's --banner takes it
    QTest::addColumn<QByteArray>("raw");   // the bytes the device sends, without "\r\n"
    QTest::addColumn<QString>("shown");    // on the stream
    QTest::addColumn<QString>("json");     // in deviceLines
    QTest::newRow("ESC [2J clears the screen") << QStringLiteral("A\\x1b[2JB\\r\\n") << QByteArray("A\x1b[2JB")
                                               << QStringLiteral("A\\x1B[2JB") << QStringLiteral("A\x1b[2JB");
    QTest::newRow("OSC 52 writes the clipboard, BEL ends it")
        << QStringLiteral("\\x1b]52;c;ZXZpbA==\\x07\\r\\n") << QByteArray("\x1b]52;c;ZXZpbA==\x07")
        << QStringLiteral("\\x1B]52;c;ZXZpbA==\\x07") << QStringLiteral("\x1b]52;c;ZXZpbA==\x07");
    QTest::newRow("OSC 0 sets the title, ST ends it")
        << QStringLiteral("\\x1b]0;owned\\x1b\\\\\\r\\n") << QByteArray("\x1b]0;owned\x1b\\")
        << QStringLiteral("\\x1B]0;owned\\x1B\\\\") << QStringLiteral("\x1b]0;owned\x1b\\");
    QTest::newRow("NUL and BEL") << QStringLiteral("a\\x00b\\x07c\\r\\n") << QByteArray("a\0b\x07" "c", 5)
                                 << QStringLiteral("a\\x00b\\x07c") << QString::fromLatin1("a\0b\x07" "c", 5);
    QTest::newRow("carriage return inside the line") << QStringLiteral("shown\\rhidden\\r\\n")
                                                     << QByteArray("shown\rhidden") << QStringLiteral("shown\\rhidden")
                                                     << QStringLiteral("shown\rhidden");
    QTest::newRow("C1 CSI byte, Windows-1251's undefined 0x98, letters")
        << QStringLiteral("\\x9b2J\\x98\\xcf\\xf0\\xe8\\r\\n") << QByteArray("\x9b" "2J\x98\xcf\xf0\xe8")
        << QStringLiteral("\\x9B2J\\x98\\xCF\\xF0\\xE8") << QStringLiteral("\u203a2J\ufffdПри");
}

void TestZarnflashLog::deviceTextEscapedOnStream()
{
    QFETCH(QString, banner);
    QFETCH(QByteArray, raw);
    QFETCH(QString, shown);
    QFETCH(QString, json);
    const QString file = MakeFile(QStringLiteral("fw"), 64, 14);
    QVERIFY(!file.isEmpty());
    SimProcess sim({QStringLiteral("--banner"), banner});
    QVERIFY(sim.start());
    const TRunResult stream = RunZarnflash({QStringLiteral("upload"), QStringLiteral("-qp"), sim.portPath(),
                                            QStringLiteral("--json"), QStringLiteral("--log"), QStringLiteral("-"), file},
                                           FDir->path());
    const TRunResult logged = RunZarnflash({QStringLiteral("upload"), QStringLiteral("-qp"), sim.portPath(), file},
                                           FDir->path());
    QVERIFY(sim.stop());
    QCOMPARE(stream.ExitCode, EXIT_OK);
    QCOMPARE(logged.ExitCode, EXIT_OK);

    // Nothing on the stream but printable ASCII and the entries' line ends.
    const QRegularExpression entry(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  [\\x20-\\x7e]*\\r$"));
    const QStringList entries = stream.Err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(entries.size(), 2);
    for (const QString &line : entries)
        QVERIFY2(entry.match(line).hasMatch(), qPrintable(QString::fromLatin1(line.toUtf8().toHex(' '))));
    QVERIFY2(entries[0].endsWith(QStringLiteral("  ") + shown + QLatin1Char('\r')), qPrintable(entries[0]));

    const QJsonObject result = QJsonDocument::fromJson(stream.Out.toUtf8()).object();
    QCOMPARE(result.value(QStringLiteral("deviceLines")).toArray().first().toString(), json);

    QCOMPARE(LogEntries(Log()).value(0), raw + '\r');
}

QTEST_GUILESS_MAIN(TestZarnflashLog)
#include "test_zarnflash_log.moc"
