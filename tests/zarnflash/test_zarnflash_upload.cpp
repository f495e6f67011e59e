// zarnflash upload against the zarnsim device on a real pseudo-terminal, the
// program in its own process as on a production line: the image written
// whole, each device failure and a device that never answers as the user is
// told of them, the trace, the --json results, three devices at once, a port
// named by a path from the working folder.

#include "ZarnflashFixture.h"

#include "SimProcess.h"
#include "SystemTexts.h"

#include "Common/link/LinkPolicy.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

#include <memory>
#include <vector>

namespace {

// A failure as zarnflash prints it: one line, "PORT: stage: reason".
QString Lines(const QString &port, QString message)
{
    return port + QStringLiteral(": ") + message.replace(QStringLiteral(": \r\n"), QStringLiteral(": "))
           + QLatin1Char('\n');
}

} // namespace

class TestZarnflashUpload : public TZarnflashUploads
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void packInfoUploadRoundTrip_data();
    void packInfoUploadRoundTrip();
    void deviceFailures_data();
    void deviceFailures();
    void noReply();
    void traceShowsEveryFrame();
    void jsonResults_data();
    void jsonResults();
    void threeDevicesOneFailing();
    void relativePortPath();
};

void TestZarnflashUpload::initTestCase()
{
    if (SimProcess::programPath().isEmpty())
        QSKIP("zarnsim is not built");
}

void TestZarnflashUpload::init()
{
    NewFolder();
}

void TestZarnflashUpload::packInfoUploadRoundTrip_data()
{
    QTest::addColumn<int>("bodySize");
    QTest::addColumn<bool>("quiet");
    // The device's line rate: 0 answers as fast as it can (zarnflash then
    // says 115200); a rate paces the line, and zarnflash uses the same.
    QTest::addColumn<int>("baud");
    QTest::newRow("one byte") << 1 << false << 0;
    QTest::newRow("over 64 KiB, not whole blocks, paced") << 65536 + 100 << false << 115200;
    QTest::newRow("quiet") << 3000 << true << 0;
    QTest::newRow("paced at 921600, beyond the window's list") << 32768 << false << 921600;
}

void TestZarnflashUpload::packInfoUploadRoundTrip()
{
    QFETCH(int, bodySize);
    QFETCH(bool, quiet);
    QFETCH(int, baud);
    const bool paced = baud > 0;
    const QString rate = QString::number(paced ? baud : 115200);
    const QString file = MakeFile(QStringLiteral("fw"), bodySize, quint32(bodySize));
    QVERIFY(!file.isEmpty());
    const int padded = (bodySize + 63) / 64 * 64;

    const TRunResult info = RunZarnflash({QStringLiteral("info"), file});
    QCOMPARE(info.ExitCode, EXIT_OK);
    QVERIFY2(info.Out.startsWith(file + QStringLiteral(": %1 байт, блоков: %2, Type: RTK3817-C42, Version: 1.7")
                                            .arg(padded + 24)
                                            .arg(padded / 64)),
             qPrintable(info.Out));

    const QString dump = Path(QStringLiteral("dump.bin"));
    QStringList simArgs{QStringLiteral("--dump"), dump};
    if (paced)
        simArgs << QStringLiteral("--baud") << rate;
    SimProcess sim(simArgs);
    QVERIFY(sim.start());
    const QString port = sim.portPath();
    QStringList args{QStringLiteral("upload"), QStringLiteral("--port"), port, QStringLiteral("--baud"), rate, file};
    if (quiet)
        args << QStringLiteral("--quiet");
    const TRunResult run = RunZarnflash(args, FDir->path());
    QVERIFY(sim.stop());

    QCOMPARE(run.ExitCode, EXIT_OK);
    QCOMPARE(run.Err, QString());
    QByteArray expected = ReadFile(Path(QStringLiteral("fw.raw")));
    expected.append(padded - bodySize, char(0xFF));
    QCOMPARE(ReadFile(dump), expected);
    QCOMPARE(LogTexts(Log()),
             (QStringList{QStringLiteral("ZARN boot loader 2.1\r"), QStringLiteral("Firmware accepted, restarting\r")}));

    if (quiet) {
        QCOMPARE(run.Out, port + QStringLiteral(": ") + Success + QLatin1Char('\n'));
        return;
    }
    // Not a terminal: a plain progress line at every tenth, then the result
    // and what was written how fast.
    const QStringList lines = run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList progress = lines.filter(QRegularExpression(QStringLiteral("^%1: +\\d+ % ").arg(QRegularExpression::escape(port))));
    QStringList percents;
    for (const QString &line : progress)
        percents << line.section(QLatin1Char(' '), 1, -1, QString::SectionSkipEmpty).section(QLatin1Char(' '), 0, 0);
    if (padded / 64 >= 10)
        QCOMPARE(percents, (QStringList{"10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}));
    else
        QCOMPARE(percents, QStringList{"100"});
    QVERIFY2(progress.last().contains(QStringLiteral("%1/%1 байт").arg(padded)), qPrintable(progress.last()));
    QCOMPARE(lines.at(lines.size() - 2), port + QStringLiteral(": ") + Success);
    // The figures say only what was measured: no rate or line share for a
    // run under 0.1 s, no share over 100 % (the line was not paced then).
    const QRegularExpression summary(
        QStringLiteral("^%1: %2 байт, блоков: %3 за (\\d+\\.\\d+) с(, (\\d+\\.\\d) КБ/с, "
                       "((\\d+) % от %4 бод|линия быстрее %4 бод))?$")
            .arg(QRegularExpression::escape(port))
            .arg(padded)
            .arg(padded / 64)
            .arg(rate));
    const QRegularExpressionMatch figures = summary.match(lines.last());
    QVERIFY2(figures.hasMatch(), qPrintable(lines.last()));
    const double seconds = figures.captured(1).toDouble();
    QCOMPARE(figures.hasCaptured(2), seconds >= 0.1);
    if (figures.hasCaptured(5))
        QVERIFY2(figures.captured(5).toInt() <= 100, qPrintable(lines.last()));
    if (seconds < 1.0)
        QVERIFY2(!progress.last().contains(QStringLiteral("осталось")), qPrintable(progress.last()));
    if (paced) {
        // The figures agree with each other: kB/s = bytes / s / 1000 and the
        // share = bytes / s x 10 / baud, within the rounding of the seconds.
        QVERIFY2(figures.hasCaptured(5), qPrintable(lines.last()));
        const double rate = figures.captured(3).toDouble();
        const double share = figures.captured(5).toDouble();
        // No upload beats the line: 77 bytes of 10 bits cross it per block.
        QVERIFY2(seconds >= 0.95 * padded / 64 * 77 * 10 / baud, qPrintable(lines.last()));
        QVERIFY2(qAbs(rate - padded / seconds / 1000) <= 0.02 * rate + 0.05, qPrintable(lines.last()));
        QVERIFY2(qAbs(share - padded / seconds * 10 / baud * 100) <= 0.02 * share + 0.5, qPrintable(lines.last()));
        // A stop-and-wait block costs 72 bytes out and 5 back for 64 body bytes.
        QVERIFY2(share > 0 && share <= 64.0 / 77 * 100, qPrintable(lines.last()));
    }
}

// Each failure prints the window's stage message and result text, attributed
// to the port, and ends with status 1.
void TestZarnflashUpload::deviceFailures_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("blocksDumped");
    QTest::addColumn<bool>("duplicates"); // the line repeats replies: said on standard error and in the log
    QTest::newRow("enter refused") << QStringList{"--error-cmd", "1:27"}
                                   << Texts::EnterLoader + QStringLiteral("Неверный пароль инженера") << -1 << false;
    QTest::newRow("descriptor rejected") << QStringList{"--reject-descriptor", "19"}
                                         << Texts::Descriptor + QStringLiteral("Не совпадает тип устройства") << -1 << false;
    QTest::newRow("block at 0x001000 fails") << QStringList{"--error-addr", "4096:17"}
                                             << Texts::Block(4096) + QStringLiteral("Ошибка записи флэш-памяти") << 64 << false;
    QTest::newRow("verify fails") << QStringList{"--error-cmd", "4:20"}
                                  << Texts::Verify + QStringLiteral("Не совпадает общая CRC") << 128 << false;
    // Every reply twice on a paced line that hands each frame over whole:
    // the uploader runs ahead of the device, requests queue on the line, and
    // the device's refusal of the verify comes after dozens of queued OKs.
    QTest::newRow("verify fails behind queued requests")
        << QStringList{"--baud", "19200", "--whole", "--duplicate", "all", "--error-cmd", "4:20"}
        << Texts::Verify + QStringLiteral("Не совпадает общая CRC") << 128 << true;
    QTest::newRow("error without a code") << QStringList{"--error-cmd", "2:nocode"}
                                          << Texts::Descriptor + QStringLiteral("Неизвестная ошибка") << -1 << false;
    QTest::newRow("unlisted code") << QStringList{"--error-cmd", "3:100"}
                                   << Texts::Block(0) + QStringLiteral("Ошибка #100") << -1 << false;
}

void TestZarnflashUpload::deviceFailures()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QString, message);
    QFETCH(int, blocksDumped);
    QFETCH(bool, duplicates);
    const QString file = MakeFile(QStringLiteral("fw"), 128 * 64, 3);
    QVERIFY(!file.isEmpty());
    const QString dump = Path(QStringLiteral("dump.bin"));
    SimProcess sim(simArgs << QStringLiteral("--dump") << dump);
    QVERIFY(sim.start());
    const QString port = sim.portPath();

    const TRunResult run = RunZarnflash({QStringLiteral("upload"), QStringLiteral("-p"), port, file}, FDir->path());
    QVERIFY(sim.stop());
    QCOMPARE(run.ExitCode, EXIT_DEVICE);
    // A line that repeats replies is told of behind the failure, with the
    // counts, and in the log as its last entry.
    static const QRegularExpression repeats(QStringLiteral("линия дублирует ответы: пришло ответов (\\d+) на (\\d+) запросов"));
    const QString warning = port + QStringLiteral(": ") + repeats.match(run.Err).captured(0) + QLatin1Char('\n');
    const QRegularExpressionMatch counts = repeats.match(run.Err);
    QCOMPARE(counts.hasMatch(), duplicates);
    QCOMPARE(run.Err, Lines(port, message) + (duplicates ? warning : QString()));
    if (duplicates) {
        QVERIFY(counts.captured(1).toInt() > counts.captured(2).toInt());
        const QList<QByteArray> entries = LogEntries(Log());
        QVERIFY(!entries.isEmpty());
        QCOMPARE(QStringDecoder("windows-1251").decode(entries.last()), counts.captured(0));
    }
    QVERIFY(!run.Out.contains(Success));
    if (blocksDumped >= 0) {
        QCOMPARE(ReadFile(dump), ReadFile(Path(QStringLiteral("fw.raw"))).left(blocksDumped * 64));
        QVERIFY2(run.Out.contains(QStringLiteral("%1: %2 из 8192 байт, %3 из 128 блоков за ")
                                      .arg(port)
                                      .arg(blocksDumped * 64)
                                      .arg(blocksDumped)),
                 qPrintable(run.Out));
    }
}

// A device that never answers: every attempt of the link's policy, then the
// no-reply text and the advice that names the rate.
void TestZarnflashUpload::noReply()
{
    const QString file = MakeFile(QStringLiteral("fw"), 64, 4);
    QVERIFY(!file.isEmpty());
    SimProcess sim({QStringLiteral("--silent"), QStringLiteral("--trace"), Path(QStringLiteral("sim.trace"))});
    QVERIFY(sim.start());
    const QString port = sim.portPath();
    const TRunResult run = RunZarnflash({QStringLiteral("upload"), QStringLiteral("--port"), port,
                                         QStringLiteral("--trace"), file},
                                        FDir->path());
    QVERIFY(sim.stop());
    QCOMPARE(run.ExitCode, EXIT_DEVICE);
    const QString expected = Lines(port, Texts::EnterLoader + QStringLiteral("Устройство не ответило вовремя"))
                             + Lines(port, QStringLiteral("Подсказка: проверьте питание устройства, кабель, скорость "
                                                          "(сейчас 19200 бод) и что устройство в режиме загрузки"));
    QVERIFY2(run.Err.endsWith(expected), qPrintable(run.Err));
    // Exactly that many requests went out, all of them the same enter command.
    QCOMPARE(run.Err.count(QStringLiteral(" > CE 01 36 01 5E\n")), TLinkPolicy().Attempts);
    QCOMPARE(run.Err.count(QStringLiteral(" > ")), TLinkPolicy().Attempts);
}

void TestZarnflashUpload::traceShowsEveryFrame()
{
    const QString file = MakeFile(QStringLiteral("fw"), 2 * 64, 5);
    QVERIFY(!file.isEmpty());
    const QByteArray image = ReadFile(file);
    SimProcess sim;
    QVERIFY(sim.start());
    const QString port = sim.portPath();
    const TRunResult run = RunZarnflash({QStringLiteral("upload"), QStringLiteral("--port"), port,
                                         QStringLiteral("--trace"), QStringLiteral("--quiet"), file},
                                        FDir->path());
    QVERIFY(sim.stop());
    QCOMPARE(run.ExitCode, EXIT_OK);

    const QString stamp = QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ") + QRegularExpression::escape(port);
    const QString ok = QStringLiteral("CB 01 C9 31 E0");
    const QString data = QString::fromLatin1(image.mid(24 + 64, 4).toHex(' ').toUpper());
    const QStringList patterns{
        QStringLiteral("> CE 01 36 01 5E"),
        QStringLiteral("text ZARN boot loader 2\\.1\\\\r"),
        QStringLiteral("< ") + ok,
        QStringLiteral("> CE 09 [0-9A-F]{2} 02( 00){8} [0-9A-F]{2}"),
        QStringLiteral("< ") + ok,
        QStringLiteral("> CE 44 [0-9A-F]{2} 03 00 00 00 \\[[0-9A-F ]{11} … 64 байт\\] [0-9A-F]{2}"),
        QStringLiteral("< ") + ok,
        QStringLiteral("> CE 44 [0-9A-F]{2} 03 40 00 00 \\[") + data + QStringLiteral(" … 64 байт\\] [0-9A-F]{2}"),
        QStringLiteral("< ") + ok,
        QStringLiteral("> CE 03 [0-9A-F]{2} 04 ") + QString::fromLatin1(image.mid(8, 2).toHex(' ').toUpper())
            + QStringLiteral(" [0-9A-F]{2}"),
        QStringLiteral("text Firmware accepted, restarting\\\\r"),
        QStringLiteral("< ") + ok,
    };
    const QStringList lines = run.Err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), patterns.size());
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpression pattern(QStringLiteral("^") + stamp + QLatin1Char(' ') + patterns[i] + QLatin1Char('$'));
        QVERIFY2(pattern.match(lines[i]).hasMatch(), qPrintable(QString::number(i) + QStringLiteral(": ") + lines[i]));
    }
}

// --json: one object per port when it ends, on standard output and nothing
// else there; the failure's one line still goes to standard error.
void TestZarnflashUpload::jsonResults_data()
{
    QTest::addColumn<QList<QStringList>>("devices"); // zarnsim arguments per port
    QTest::addColumn<QList<QVariantMap>>("expected"); // per port, in order
    const QStringList paced{QStringLiteral("--baud"), QStringLiteral("115200")};
    const QVariantMap ok{{"status", 0}, {"code", 0}, {"text", Success}, {"stage", QVariant()}, {"address", QVariant()},
                         {"message", QVariant()}, {"bytes", 8192}, {"blocks", 128}, {"requests", 131}, {"replies", 131},
                         {"warning", QVariant()}, {"lastAddress", QVariant()},
                         {"deviceLines", QStringList{"ZARN boot loader 2.1", "Firmware accepted, restarting"}}};
    const QVariantMap rejected{{"status", 1}, {"code", 19}, {"text", QStringLiteral("Не совпадает тип устройства")},
                               {"stage", QStringLiteral("descriptor")}, {"address", QVariant()},
                               {"message", QStringLiteral("Ошибка при загрузке дескриптора прошивки: Не совпадает тип устройства")},
                               {"bytes", 0}, {"blocks", 0}, {"requests", 2}, {"replies", 2},
                               {"deviceLines", QStringList{"ZARN boot loader 2.1"}}};
    const QVariantMap blockFailed{{"status", 1}, {"code", 17}, {"text", QStringLiteral("Ошибка записи флэш-памяти")},
                                  {"stage", QStringLiteral("block")}, {"address", 4096},
                                  {"message", QStringLiteral("Ошибка при загрузке прошивки по адресу 0x001000: Ошибка записи флэш-памяти")},
                                  {"bytes", 4096}, {"blocks", 64}, {"requests", 67}, {"replies", 67}, {"lastAddress", QVariant()},
                                  {"deviceLines", QStringList{"ZARN boot loader 2.1"}}};
    // Advice follows only a failure that has one: no reply, not a refusal.
    const QString NoReplyHint = QStringLiteral("проверьте питание устройства, кабель, скорость (сейчас 115200 бод) "
                                               "и что устройство в режиме загрузки");
    const QVariantMap silent{{"status", 1}, {"code", -2}, {"text", QStringLiteral("Устройство не ответило вовремя")},
                             {"stage", QStringLiteral("enter")}, {"address", QVariant()},
                             {"message", QStringLiteral("Ошибка при входе в режим загрузки прошивки: Устройство не ответило вовремя")},
                             {"bytes", 0}, {"blocks", 0}, {"requests", TLinkPolicy().Attempts}, {"replies", 0},
                             {"deviceLines", QStringList{}}, {"hint", NoReplyHint}};
    // A late reply used to stand in for the next block's lost one: the
    // counts are of what the device acknowledged, up to the block it never
    // answered, not of what was sent.
    const QVariantMap lostBehindLate{{"status", 1}, {"code", -2}, {"text", QStringLiteral("Устройство не ответило вовремя")},
                                     {"stage", QStringLiteral("block")}, {"address", 4096},
                                     {"message", QStringLiteral("Ошибка при загрузке прошивки по адресу 0x001000: Устройство не ответило вовремя")},
                                     {"bytes", 4096}, {"blocks", 64}, {"deviceLines", QStringList{"ZARN boot loader 2.1"}},
                                     {"hint", NoReplyHint}};
    // A line that returns every reply twice: requests counts what was sent
    // (the enter twice: its copy showed that the count proves nothing, and
    // it and every step after it went alone), replies what came back, and
    // the warning says so.
    const QVariantMap twice{{"status", 0}, {"code", 0}, {"stage", QVariant()}, {"message", QVariant()},
                            {"bytes", 8192}, {"blocks", 128}, {"requests", 132}, {"replies", 264},
                            {"warning", QStringLiteral("линия дублирует ответы: пришло ответов 264 на 132 запросов")}};
    QTest::newRow("success") << QList<QStringList>{paced} << QList<QVariantMap>{ok};
    QTest::newRow("every reply twice") << QList<QStringList>{{"--duplicate", "all"}} << QList<QVariantMap>{twice};
    QTest::newRow("a block unanswered behind a late reply")
        << QList<QStringList>{{"--late", "addr=0xFC0:1200", "--error", "addr=0x1000:17", "--drop", "addr=0x1000"}}
        << QList<QVariantMap>{lostBehindLate};
    QTest::newRow("device error") << QList<QStringList>{{"--reject-descriptor", "19"}} << QList<QVariantMap>{rejected};
    QTest::newRow("no reply") << QList<QStringList>{{"--silent"}} << QList<QVariantMap>{silent};
    QTest::newRow("three ports: written, block refused, silent")
        << QList<QStringList>{paced, {"--error-addr", "4096:17"}, {"--silent"}}
        << QList<QVariantMap>{ok, blockFailed, silent};
}

void TestZarnflashUpload::jsonResults()
{
    QFETCH(QList<QStringList>, devices);
    QFETCH(QList<QVariantMap>, expected);
    const QString file = MakeFile(QStringLiteral("fw"), 128 * 64, 11);
    QVERIFY(!file.isEmpty());
    std::vector<std::unique_ptr<SimProcess>> sims;
    QStringList args{QStringLiteral("upload"), QStringLiteral("--json"), QStringLiteral("-b"), QStringLiteral("115200")};
    QStringList ports;
    for (const QStringList &simArgs : devices) {
        sims.push_back(std::make_unique<SimProcess>(simArgs));
        QVERIFY(sims.back()->start());
        ports << sims.back()->portPath();
        args << QStringLiteral("-p") << ports.last();
    }
    const TRunResult run = RunZarnflash(args << file, FDir->path());
    for (auto &sim : sims)
        QVERIFY(sim->stop());

    int status = 0;
    QString errors;
    QHash<QString, QJsonObject> results;
    const QStringList lines = run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), ports.size());
    for (const QString &line : lines) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), qPrintable(line));
        results.insert(document.object().value(QStringLiteral("port")).toString(), document.object());
    }
    for (int i = 0; i < ports.size(); ++i) {
        QVERIFY2(results.contains(ports[i]), qPrintable(run.Out));
        const QJsonObject result = results.value(ports[i]);
        const QVariantMap &want = expected[i];
        for (auto it = want.cbegin(); it != want.cend(); ++it) {
            const QJsonValue value = result.value(it.key());
            QVERIFY2(!value.isUndefined(), qPrintable(it.key()));
            if (it.value().isNull())
                QVERIFY2(value.isNull(), qPrintable(it.key()));
            else if (it.key() == QLatin1String("deviceLines"))
                QCOMPARE(value.toVariant().toStringList(), it.value().toStringList());
            else
                QCOMPARE(value.toVariant(), QJsonValue::fromVariant(it.value()).toVariant());
        }
        if (!want.contains(QStringLiteral("hint")))
            QVERIFY2(!result.contains(QStringLiteral("hint")), qPrintable(ports[i]));
        QCOMPARE(result.value(QStringLiteral("totalBytes")).toInt(), 8192);
        const double seconds = result.value(QStringLiteral("seconds")).toDouble(-1);
        QVERIFY(seconds >= 0);
        if (seconds >= 0.1)
            QVERIFY(qAbs(result.value(QStringLiteral("bytesPerSecond")).toDouble() - result.value(QStringLiteral("bytes")).toInt() / seconds)
                    <= 1.0 + 0.01 * result.value(QStringLiteral("bytesPerSecond")).toDouble());
        else
            QVERIFY(result.value(QStringLiteral("bytesPerSecond")).isNull());
        status = std::max(status, want.value(QStringLiteral("status")).toInt());
        if (want.value(QStringLiteral("status")).toInt() != 0)
            errors += ports[i] + QStringLiteral(": ") + want.value(QStringLiteral("message")).toString() + QLatin1Char('\n');
        if (want.contains(QStringLiteral("hint")))
            errors += ports[i] + QStringLiteral(": Подсказка: ") + want.value(QStringLiteral("hint")).toString() + QLatin1Char('\n');
        if (!want.value(QStringLiteral("warning")).isNull())
            errors += ports[i] + QStringLiteral(": ") + want.value(QStringLiteral("warning")).toString() + QLatin1Char('\n');
    }
    QCOMPARE(run.ExitCode, status);
    QStringList errorLines = run.Err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList expectedLines = errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    errorLines.sort();
    expectedLines.sort();
    QCOMPARE(errorLines, expectedLines);
}

// A production line: three devices at once, the middle one refusing the
// descriptor. The other two are written in full; each log entry names its port.
void TestZarnflashUpload::threeDevicesOneFailing()
{
    const QString file = MakeFile(QStringLiteral("fw"), 256 * 64, 6);
    QVERIFY(!file.isEmpty());
    const QByteArray body = ReadFile(Path(QStringLiteral("fw.raw")));
    std::vector<std::unique_ptr<SimProcess>> sims;
    QStringList ports;
    for (int i = 0; i < 3; ++i) {
        QStringList args{QStringLiteral("--baud"), QStringLiteral("115200"), QStringLiteral("--dump"),
                         Path(QStringLiteral("dump%1.bin").arg(i)), QStringLiteral("--banner"),
                         QStringLiteral("loader of device %1\\r\\n").arg(i)};
        if (i == 1)
            args << QStringLiteral("--reject-descriptor") << QStringLiteral("19");
        sims.push_back(std::make_unique<SimProcess>(args));
        QVERIFY(sims.back()->start());
        ports << sims.back()->portPath();
    }

    const TRunResult run = RunZarnflash({QStringLiteral("upload"), QStringLiteral("--port"), ports[0], QStringLiteral("--port"),
                                         ports[1], QStringLiteral("--port"), ports[2], QStringLiteral("--baud"),
                                         QStringLiteral("115200"), file},
                                        FDir->path());
    for (auto &sim : sims)
        QVERIFY(sim->stop());

    QCOMPARE(run.ExitCode, EXIT_DEVICE);
    QCOMPARE(run.Err, Lines(ports[1], Texts::Descriptor + QStringLiteral("Не совпадает тип устройства")));
    for (int i : {0, 2}) {
        QVERIFY2(run.Out.contains(ports[i] + QStringLiteral(": ") + Success + QLatin1Char('\n')), qPrintable(run.Out));
        QVERIFY(run.Out.contains(ports[i] + QStringLiteral(": 16384 байт, блоков: 256 за ")));
        QCOMPARE(ReadFile(Path(QStringLiteral("dump%1.bin").arg(i))), body);
    }
    QVERIFY(!run.Out.contains(ports[1] + QStringLiteral(": ") + Success));
    // The tally closes the output, after every port's result.
    QVERIFY2(run.Out.endsWith(QStringLiteral("\nзаписано 2 из 3\n")), qPrintable(run.Out));

    QStringList entries = LogTexts(Log());
    entries.sort();
    QStringList expected{
        ports[0] + QStringLiteral(": loader of device 0\r"),
        ports[0] + QStringLiteral(": Firmware accepted, restarting\r"),
        ports[1] + QStringLiteral(": loader of device 1\r"),
        ports[2] + QStringLiteral(": loader of device 2\r"),
        ports[2] + QStringLiteral(": Firmware accepted, restarting\r"),
    };
    expected.sort();
    QCOMPARE(entries, expected);
}

// A port named by a path from the working folder ("rack/a") is opened
// there, not in /dev.
void TestZarnflashUpload::relativePortPath()
{
    QVERIFY(QDir(FDir->path()).mkdir(QStringLiteral("rack")));
    const QString file = MakeFile(QStringLiteral("fw"), 256, 5);
    QVERIFY(!file.isEmpty());
    SimProcess sim({QStringLiteral("--link"), Path(QStringLiteral("rack/a"))});
    QVERIFY(sim.start());
    const TRunResult run = RunZarnflash({QStringLiteral("upload"), QStringLiteral("--port"), QStringLiteral("rack/a"),
                                         QStringLiteral("--quiet"), file},
                                        FDir->path());
    QVERIFY(sim.stop());
    QCOMPARE(run.Err, QString());
    QCOMPARE(run.ExitCode, EXIT_OK);
    QCOMPARE(run.Out, QStringLiteral("rack/a: ") + Success + QLatin1Char('\n'));
}

QTEST_GUILESS_MAIN(TestZarnflashUpload)
#include "test_zarnflash_upload.moc"
