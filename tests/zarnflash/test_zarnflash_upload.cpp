// zarnflash upload against the zarnsim device on a real pseudo-terminal: the
// program runs in its own process, as on a production line.

#include "ZarnflashRun.h"

#include "LogFile.h"
#include "SimProcess.h"
#include "TestImages.h"
#include "SystemTexts.h"

#include "Common/link/LinkPolicy.h"
#include "Common/upload/Upload.h"
#include "Common/image/Image.h"
#include "Common/image/Pack.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_DEVICE = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_CANCELLED = 4;

const QString Success = QStringLiteral("Операция выполнена успешно");

// The log's entries as text: the device's lines without their line feed, a
// "\r" included when the device sent one.
QStringList LogTexts(const QString &path)
{
    QStringList texts;
    for (const QByteArray &entry : LogEntries(path))
        texts << QString::fromUtf8(entry);
    return texts;
}

// A failure as zarnflash prints it: one line, "PORT: stage: reason".
QString Lines(const QString &port, QString message)
{
    return port + QStringLiteral(": ") + message.replace(QStringLiteral(": \r\n"), QStringLiteral(": "))
           + QLatin1Char('\n');
}

// The UUCP lock files of a port where the tests look for them.
QStringList PortLockFiles(const QString &port)
{
    const QString name = QStringLiteral("LCK..") + QString(port).mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
    QStringList found;
    for (const QString &folder : {QStringLiteral("/var/lock"), QStringLiteral("/run/lock")})
        if (QFileInfo::exists(QDir(folder).filePath(name)))
            found << QDir(folder).filePath(name);
    return found;
}

} // namespace

class TestZarnflashUpload : public QObject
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
    void terminalProgressUpdatesInPlace();
    void retriesShownInPlace();
    void rateAfterRetries_data();
    void rateAfterRetries();
    void jsonResults_data();
    void jsonResults();
    void logWhereAsked_data();
    void logWhereAsked();
    void logElsewhereFromReadOnlyFolder();
    void deviceTextEscapedOnStream_data();
    void deviceTextEscapedOnStream();
    void descriptorLimit_data();
    void descriptorLimit();
    void descriptorSoftLimitRaised();
    void descriptorBudgetBounds();
    void traceShowsEveryFrame();
    void threeDevicesOneFailing();
    void stopSignalCancels_data();
    void stopSignalCancels();
    void relativePortPath();

private:
    QString Path(const QString &name) const { return FDir->filePath(name); }
    QString Log() const { return Path(QStringLiteral("ZarnFirm.log")); }
    QString MakeFile(const QString &name, int bodySize, quint32 seed);
    struct TLimitedRun
    {
        std::vector<std::unique_ptr<SimProcess>> Sims; // one per port, then the ones put aside
        QStringList Ports;
        QList<QJsonObject> Results;
        QString Err;
        int ExitCode = -1;
    };
    // Runs zarnflash upload --json on that many simulators under the
    // shell's ulimit arguments.
    void RunUnderLimit(const QString &limit, int ports, const QString &file, TLimitedRun &run);
    // Each of the first ports simulators was asked to enter its loader once,
    // by the run that wrote it.
    void CheckEachWrittenOnce(int ports);

    std::unique_ptr<QTemporaryDir> FDir;
};

void TestZarnflashUpload::initTestCase()
{
    if (SimProcess::programPath().isEmpty())
        QSKIP("zarnsim is not built");
}

void TestZarnflashUpload::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
}

// Packs through the program itself, as the demo and the line do.
QString TestZarnflashUpload::MakeFile(const QString &name, int bodySize, quint32 seed)
{
    const QString body = Path(name + QStringLiteral(".raw"));
    const QString image = Path(name + QStringLiteral(".bin"));
    if (!WriteFile(body, RandomBytes(bodySize, seed)))
        return QString();
    const TRunResult run = RunZarnflash({QStringLiteral("pack"), QStringLiteral("--type"), QStringLiteral("85.77"),
                                         QStringLiteral("--version"), QStringLiteral("1.7"), body, image});
    return run.ExitCode == 0 ? image : QString();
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
    QVERIFY2(info.Out.startsWith(file + QStringLiteral(": %1 bytes, %2 blocks, Type: RTK3817-C42, Version: 1.7")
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
    QVERIFY2(progress.last().contains(QStringLiteral("%1/%1 bytes").arg(padded)), qPrintable(progress.last()));
    QCOMPARE(lines.at(lines.size() - 2), port + QStringLiteral(": ") + Success);
    // The figures say only what was measured: no rate or line share for a
    // run under 0.1 s, no share over 100 % (the line was not paced then).
    const QRegularExpression summary(
        QStringLiteral("^%1: %2 bytes, %3 blocks in (\\d+\\.\\d+) s(, (\\d+\\.\\d) kB/s, "
                       "((\\d+) % of %4 baud|line not paced at %4 baud))?$")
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
        QVERIFY2(!progress.last().contains(QStringLiteral(" left")), qPrintable(progress.last()));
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
        QVERIFY2(run.Out.contains(QStringLiteral("%1: %2 of 8192 bytes, %3 of 128 blocks in ")
                                      .arg(port)
                                      .arg(blocksDumped * 64)
                                      .arg(blocksDumped)),
                 qPrintable(run.Out));
    }
}

// A device that never answers: every attempt of the link's policy, then the
// no-reply text.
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
    const QString expected = Lines(port, Texts::EnterLoader + QStringLiteral("Устройство не ответило вовремя"));
    QVERIFY2(run.Err.endsWith(expected), qPrintable(run.Err));
    // Exactly that many requests went out, all of them the same enter command.
    QCOMPARE(run.Err.count(QStringLiteral(" > CE 01 36 01 5E\n")), TLinkPolicy().Attempts);
    QCOMPARE(run.Err.count(QStringLiteral(" > ")), TLinkPolicy().Attempts);
}

// With standard output on a terminal the progress is one line, redrawn after
// a carriage return, cleared before the result.
void TestZarnflashUpload::terminalProgressUpdatesInPlace()
{
    const QString file = MakeFile(QStringLiteral("fw"), 300 * 64, 9);
    QVERIFY(!file.isEmpty());
    SimProcess sim({QStringLiteral("--baud"), QStringLiteral("115200")});
    QVERIFY(sim.start());
    const QString port = sim.portPath();

    const TRunResult run = RunZarnflashOnTerminal({QStringLiteral("upload"), QStringLiteral("--port"), port,
                                                   QStringLiteral("--baud"), QStringLiteral("115200"), file},
                                                  FDir->path());
    QVERIFY(sim.stop());
    QCOMPARE(run.ExitCode, EXIT_OK);

    const QString &text = run.Out;
    const int start = int(text.indexOf(QStringLiteral(" baud\n"))) + 6;
    const int end = int(text.indexOf(port + QStringLiteral(": ") + Success));
    QVERIFY2(start > 6 && end > start, qPrintable(text));
    const QString progress = text.mid(start, end - start);
    QVERIFY2(!progress.contains(QLatin1Char('\n')), qPrintable(progress));
    const QStringList draws = progress.split(QLatin1Char('\r'), Qt::SkipEmptyParts);
    QVERIFY2(draws.size() >= 3, qPrintable(progress)); // redrawn, then cleared
    QVERIFY(draws.first().startsWith(port + QStringLiteral(": ")));
    QVERIFY2(draws.at(draws.size() - 2).startsWith(port + QStringLiteral(": 100 % 19200/19200 bytes, ")),
             qPrintable(draws.at(draws.size() - 2)));
    QCOMPARE(draws.last().trimmed(), QString()); // the line is blanked before the result
}

// A request that goes unanswered is repeated after its reply timeout; the terminal
// line says so while it lasts and drops the notice once the reply comes.
// With --quiet nothing is drawn.
void TestZarnflashUpload::retriesShownInPlace()
{
    const QString file = MakeFile(QStringLiteral("fw"), 4 * 64, 10);
    QVERIFY(!file.isEmpty());
    SimProcess sim({QStringLiteral("--drop"), QStringLiteral("2:3")}); // the descriptor: attempts 1 and 2
    QVERIFY(sim.start());
    const QString port = sim.portPath();
    const TRunResult run = RunZarnflashOnTerminal({QStringLiteral("upload"), QStringLiteral("-p"), port, file},
                                                  FDir->path());
    QCOMPARE(run.ExitCode, EXIT_OK);
    const QString &text = run.Out;
    const int start = int(text.indexOf(QStringLiteral(" baud\n"))) + 6;
    const int end = int(text.indexOf(port + QStringLiteral(": ") + Success));
    QVERIFY2(start > 6 && end > start, qPrintable(text));
    const QStringList draws = text.mid(start, end - start).split(QLatin1Char('\r'), Qt::SkipEmptyParts);
    const int attempts = TLinkPolicy().Attempts;
    const QString second = port + QStringLiteral(":   0 % 0/256 bytes, нет ответа, попытка 2 из %1").arg(attempts);
    const QString third = port + QStringLiteral(":   0 % 0/256 bytes, нет ответа, попытка 3 из %1").arg(attempts);
    const int shown2 = int(draws.indexOf(QRegularExpression(QRegularExpression::escape(second) + QStringLiteral(" *"))));
    const int shown3 = int(draws.indexOf(QRegularExpression(QRegularExpression::escape(third) + QStringLiteral(" *"))));
    QVERIFY2(shown2 >= 0 && shown3 > shown2, qPrintable(draws.join(QLatin1Char('|'))));
    // After the reply: drawn again without the notice, then cleared.
    QVERIFY2(draws.size() >= shown3 + 3, qPrintable(draws.join(QLatin1Char('|'))));
    for (int i = shown3 + 1; i < draws.size(); ++i)
        QVERIFY2(!draws[i].contains(QStringLiteral("нет ответа")), qPrintable(draws[i]));
    QCOMPARE(draws.last().trimmed(), QString());

    const TRunResult quiet = RunZarnflashOnTerminal({QStringLiteral("upload"), QStringLiteral("-qp"), port, file},
                                                    FDir->path());
    QVERIFY(sim.stop());
    QCOMPARE(quiet.ExitCode, EXIT_OK);
    QCOMPARE(quiet.Out, port + QStringLiteral(": ") + Success + QLatin1Char('\n'));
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
    const QVariantMap silent{{"status", 1}, {"code", -2}, {"text", QStringLiteral("Устройство не ответило вовремя")},
                             {"stage", QStringLiteral("enter")}, {"address", QVariant()},
                             {"message", QStringLiteral("Ошибка при входе в режим загрузки прошивки: Устройство не ответило вовремя")},
                             {"bytes", 0}, {"blocks", 0}, {"requests", TLinkPolicy().Attempts}, {"replies", 0},
                             {"deviceLines", QStringList{}}};
    // A late reply used to stand in for the next block's lost one: the
    // counts are of what the device acknowledged, up to the block it never
    // answered, not of what was sent.
    const QVariantMap lostBehindLate{{"status", 1}, {"code", -2}, {"text", QStringLiteral("Устройство не ответило вовремя")},
                                     {"stage", QStringLiteral("block")}, {"address", 4096},
                                     {"message", QStringLiteral("Ошибка при загрузке прошивки по адресу 0x001000: Устройство не ответило вовремя")},
                                     {"bytes", 4096}, {"blocks", 64}, {"deviceLines", QStringList{"ZARN boot loader 2.1"}}};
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

// The device log goes where it is asked for: a path, standard error, or
// nowhere; the working directory gets none of it then.
void TestZarnflashUpload::logWhereAsked_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("log"); // relative to the test folder; empty: none
    QTest::newRow("default") << QStringList{} << QStringLiteral("work/ZarnFirm.log");
    QTest::newRow("--log to another folder") << QStringList{"--log", "../logs/station 1.log"} << QStringLiteral("logs/station 1.log");
    QTest::newRow("--log=FILE") << QStringList{"--log=here.log"} << QStringLiteral("work/here.log");
    QTest::newRow("--log - (standard error)") << QStringList{"--log", "-"} << QString();
    QTest::newRow("--no-log") << QStringList{"--no-log"} << QString();
}

void TestZarnflashUpload::logWhereAsked()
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
void TestZarnflashUpload::logElsewhereFromReadOnlyFolder()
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
    QCOMPARE(refused.ExitCode, EXIT_USAGE);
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
void TestZarnflashUpload::deviceTextEscapedOnStream_data()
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

void TestZarnflashUpload::deviceTextEscapedOnStream()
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

void TestZarnflashUpload::RunUnderLimit(const QString &limit, int ports, const QString &file, TLimitedRun &run)
{
    QString command = QStringLiteral("ulimit %1 && exec \"$0\" upload -q --json -b 115200").arg(limit);
    // Pseudo-terminal numbers and the lock folder are the machine's: a
    // number another program used may still have its lock file there. Such
    // a simulator is put aside, kept running so that its number is not
    // handed out again, and another is started.
    std::vector<std::unique_ptr<SimProcess>> aside;
    while (int(run.Ports.size()) < ports) {
        auto sim = std::make_unique<SimProcess>(
            QStringList{QStringLiteral("--trace"), Path(QStringLiteral("sim%1.trace").arg(run.Ports.size()))});
        QVERIFY(sim->start());
        if (!PortLockFiles(sim->portPath()).isEmpty()) {
            QVERIFY2(aside.size() < 16, "every new pseudo-terminal has a lock file");
            aside.push_back(std::move(sim));
            continue;
        }
        run.Ports << sim->portPath();
        command += QStringLiteral(" -p ") + run.Ports.last();
        run.Sims.push_back(std::move(sim));
    }
    for (auto &sim : aside)
        run.Sims.push_back(std::move(sim));
    command += QStringLiteral(" ") + file;
    QProcess shell;
    shell.setWorkingDirectory(FDir->path());
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), command, QStringLiteral(ZARNFLASH_PATH)});
    QVERIFY(shell.waitForFinished(120000));
    QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
    run.ExitCode = shell.exitCode();
    run.Err = QString::fromUtf8(shell.readAllStandardError());
    const QString out = QString::fromUtf8(shell.readAllStandardOutput());
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        run.Results << QJsonDocument::fromJson(line.toUtf8()).object();
    QCOMPARE(run.Results.size(), ports);
    QStringList reported;
    for (const QJsonObject &result : run.Results)
        reported << result.value(QStringLiteral("port")).toString();
    reported.sort();
    QStringList expected = run.Ports;
    expected.sort();
    QCOMPARE(reported, expected);
}

void TestZarnflashUpload::CheckEachWrittenOnce(int ports)
{
    for (int i = 0; i < ports; ++i) {
        const QByteArray trace = ReadFile(Path(QStringLiteral("sim%1.trace").arg(i)));
        QCOMPARE(trace.count(" rx #"), 7); // enter, descriptor, four blocks, verify
        QCOMPARE(trace.count("CE 01 36 01 5E"), 1);
    }
}

// Each port holds several descriptors for the whole upload; a run whose
// ports do not fit under the limit is refused before any port opens (not
// ended by Qt when a thread of its own finds none), in one line that says
// what is needed; nothing is left behind, and the next run, with
// descriptors enough, writes every port at once. Run through a shell, as
// the user sets the limit.
void TestZarnflashUpload::descriptorLimit_data()
{
    QTest::addColumn<QString>("limit"); // the shell's ulimit arguments
    QTest::addColumn<int>("ports");
    QTest::newRow("8 ports under a limit of 24") << QStringLiteral("-n 24") << 8;
    QTest::newRow("32 ports under a limit of 32") << QStringLiteral("-n 32") << 32;
}

void TestZarnflashUpload::descriptorLimit()
{
    QFETCH(QString, limit);
    QFETCH(int, ports);
    const QString file = MakeFile(QStringLiteral("fw"), 4 * 64, 15);
    QVERIFY(!file.isEmpty());
    TLimitedRun run;
    RunUnderLimit(limit, ports, file, run);
    if (QTest::currentTestFailed())
        return;
    for (const QJsonObject &result : run.Results) {
        QCOMPARE(result.value(QStringLiteral("status")).toInt(), 3);
        QCOMPARE(result.value(QStringLiteral("stage")).toString(), QStringLiteral("open"));
    }
    QCOMPARE(run.ExitCode, 3);
    QVERIFY2(run.Err.startsWith(QStringLiteral("zarnflash: Не удалось открыть порты: не хватит дескрипторов файлов "
                                               "(портов: %1, нужно дескрипторов: %2, свободно: ")
                                    .arg(ports)
                                    .arg(ports * 5 + 3)),
             qPrintable(run.Err));
    QVERIFY2(run.Err.endsWith(QStringLiteral("); поднимите предел (ulimit -n) или укажите меньше портов\n")),
             qPrintable(run.Err));
    QCOMPARE(run.Err.count(QLatin1Char('\n')), 1);
    QVERIFY(!QFile::exists(Log()));
    for (const QString &port : run.Ports)
        QVERIFY2(PortLockFiles(port).isEmpty(), qPrintable(PortLockFiles(port).join(QLatin1Char(' '))));
    QStringList again{QStringLiteral("upload"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("115200")};
    for (const QString &port : run.Ports)
        again << QStringLiteral("-p") << port;
    const TRunResult next = RunZarnflash(again << file, FDir->path());
    QCOMPARE(next.Err, QString());
    QCOMPARE(next.ExitCode, EXIT_OK);
    for (auto &sim : run.Sims)
        QVERIFY(sim->stop());
    // The refused run sent nothing.
    CheckEachWrittenOnce(ports);
}

// A soft limit below the hard one is raised to it: a run that fits there
// goes.
void TestZarnflashUpload::descriptorSoftLimitRaised()
{
    constexpr int ports = 8;
    rlimit own{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max != RLIM_INFINITY && own.rlim_max < rlim_t(ports * 5 + 64))
        QSKIP("the hard limit of open files here is too low");
    const QString file = MakeFile(QStringLiteral("fw"), 4 * 64, 15);
    QVERIFY(!file.isEmpty());
    TLimitedRun run;
    RunUnderLimit(QStringLiteral("-S -n 24"), ports, file, run);
    if (QTest::currentTestFailed())
        return;
    for (const QJsonObject &result : run.Results)
        QCOMPARE(result.value(QStringLiteral("status")).toInt(), EXIT_OK);
    QCOMPARE(run.Err, QString());
    QCOMPARE(run.ExitCode, EXIT_OK);
    for (auto &sim : run.Sims)
        QVERIFY(sim->stop());
    CheckEachWrittenOnce(ports);
}

// The check's bound from both sides: with exactly the descriptors a run
// needs free it goes, with one fewer it is refused.
void TestZarnflashUpload::descriptorBudgetBounds()
{
    const QString file = MakeFile(QStringLiteral("fw"), 64, 16);
    QVERIFY(!file.isEmpty());
    SimProcess first;
    SimProcess second;
    QVERIFY(first.start() && second.start());
    const int needed = 2 * 5 + 3;
    const auto run = [&](int limit) {
        QProcess shell;
        shell.setWorkingDirectory(FDir->path());
        shell.start(QStringLiteral("bash"),
                    {QStringLiteral("-c"),
                     QStringLiteral("ulimit -n %1 && exec \"$0\" upload -q -p %2 -p %3 %4")
                         .arg(limit)
                         .arg(first.portPath(), second.portPath(), file),
                     QStringLiteral(ZARNFLASH_PATH)});
        shell.waitForFinished(120000);
        return std::make_pair(shell.exitCode(), QString::fromUtf8(shell.readAllStandardError()));
    };
    // What the program holds before the check, learnt from a refusal.
    const auto [status, err] = run(needed);
    QCOMPARE(status, 3);
    const QRegularExpressionMatch free = QRegularExpression(QStringLiteral("свободно: (\\d+),")).match(err);
    QVERIFY2(free.hasMatch(), qPrintable(err));
    const int held = needed - free.captured(1).toInt();
    QVERIFY(held > 0);

    const auto [below, belowErr] = run(needed + held - 1);
    QCOMPARE(below, 3);
    QVERIFY2(belowErr.contains(QStringLiteral("нужно дескрипторов: %1, свободно: %2,").arg(needed).arg(needed - 1)),
             qPrintable(belowErr));
#ifdef __SANITIZE_ADDRESS__
    // At the bound no descriptor is spare, and the sanitizers' runtime needs
    // one of its own to check an object's type (it probes memory through a
    // pipe).
    QVERIFY(first.stop() && second.stop());
    QSKIP("a sanitizer build cannot run with exactly the descriptors the ports need");
#endif
    const auto [at, atErr] = run(needed + held);
    QCOMPARE(atErr, QString());
    QCOMPARE(at, EXIT_OK);
    QVERIFY(first.stop() && second.stop());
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
        QStringLiteral("> CE 44 [0-9A-F]{2} 03 00 00 00 \\[[0-9A-F ]{11} … 64 bytes\\] [0-9A-F]{2}"),
        QStringLiteral("< ") + ok,
        QStringLiteral("> CE 44 [0-9A-F]{2} 03 40 00 00 \\[") + data + QStringLiteral(" … 64 bytes\\] [0-9A-F]{2}"),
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

// A production line: three devices at once, the middle one refusing the
// descriptor. The other two are written in full; each log entry names its port.
void TestZarnflashUpload::rateAfterRetries_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::newRow("line drawn in place") << true;
    QTest::newRow("a line each tenth") << false;
}

// Two seconds lost to a first block that is answered only at the third try
// say nothing of the line: the rate and the time left shown afterwards are
// those of the blocks that flow, never a crawl with minutes left.
void TestZarnflashUpload::rateAfterRetries()
{
    QFETCH(bool, terminal);
    const int body = 60 * 64;
    const QString file = MakeFile(QStringLiteral("fw"), body, 12);
    QVERIFY(!file.isEmpty());
    SimProcess sim({QStringLiteral("--drop"), QStringLiteral("cmd=3#1-2"), QStringLiteral("--late"),
                    QStringLiteral("cmd=3:20")});
    QVERIFY(sim.start());
    const QString port = sim.portPath();
    const QStringList args{QStringLiteral("upload"), QStringLiteral("-p"), port, file};
    const TRunResult run = terminal ? RunZarnflashOnTerminal(args, FDir->path()) : RunZarnflash(args, FDir->path());
    QVERIFY(sim.stop());
    QCOMPARE(run.ExitCode, EXIT_OK);

    const QRegularExpressionMatch summary =
        QRegularExpression(QRegularExpression::escape(port) + QStringLiteral(": \\d+ bytes, \\d+ blocks in (\\d+\\.\\d+) s"))
            .match(run.Out);
    QVERIFY2(summary.hasMatch(), qPrintable(run.Out));
    const double seconds = summary.captured(1).toDouble();
    QVERIFY2(seconds >= 2.0, qPrintable(run.Out)); // the two waits for a reply
    const double average = body / seconds / 1000.0; // kB/s, the waits included

    // The progress after the last notice of a retry.
    const int start = int(run.Out.lastIndexOf(QStringLiteral("нет ответа")));
    QCOMPARE(start >= 0, terminal);
    const int end = int(run.Out.indexOf(port + QStringLiteral(": ") + Success));
    QVERIFY2(end > start, qPrintable(run.Out));
    const QStringList shown = run.Out.mid(start + 1, end - start - 1)
                                  .split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
    const QRegularExpression rate(QStringLiteral(", (\\d+\\.\\d) kB/s"));
    const QRegularExpression left(QStringLiteral(", (\\d+):(\\d\\d) left"));
    int rated = 0;
    for (const QString &line : shown) {
        const QRegularExpressionMatch r = rate.match(line);
        if (r.hasMatch()) {
            ++rated;
            QVERIFY2(r.captured(1).toDouble() >= average / 2, qPrintable(line + QStringLiteral(" | ") + run.Out));
        }
        const QRegularExpressionMatch l = left.match(line);
        if (l.hasMatch())
            QVERIFY2(l.captured(1).toInt() * 60 + l.captured(2).toInt() <= 2 * seconds + 1,
                     qPrintable(line + QStringLiteral(" | ") + run.Out));
    }
    QVERIFY2(rated > 0, qPrintable(run.Out));
}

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
        QVERIFY(run.Out.contains(ports[i] + QStringLiteral(": 16384 bytes, 256 blocks in ")));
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

// Ctrl-C, SIGTERM and a hang-up (an SSH session dropping) mid-upload: the
// wait ends, the port closes, the log keeps what arrived and nothing else,
// the status says so, and the device can be written again. One port's
// upload runs on the main thread, several each on a thread of its own.
void TestZarnflashUpload::stopSignalCancels_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("devices");
    QTest::newRow("SIGINT") << int(SIGINT) << 1;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 1;
    QTest::newRow("SIGHUP") << int(SIGHUP) << 1;
    QTest::newRow("two ports, SIGINT") << int(SIGINT) << 2;
}

void TestZarnflashUpload::stopSignalCancels()
{
    QFETCH(int, signal);
    QFETCH(int, devices);
    const QString file = MakeFile(QStringLiteral("fw"), 200 * 64, 7);
    QVERIFY(!file.isEmpty());
    std::vector<std::unique_ptr<SimProcess>> sims;
    QStringList ports;
    QStringList args{QStringLiteral("upload"), QStringLiteral("--baud"), QStringLiteral("9600"), file};
    for (int i = 0; i < devices; ++i) {
        sims.push_back(std::make_unique<SimProcess>(
            QStringList{QStringLiteral("--baud"), QStringLiteral("9600"), QStringLiteral("--text"),
                        QStringLiteral("cmd=3#3:after:third block stored\\r\\n")}));
        QVERIFY(sims.back()->start());
        ports << sims.back()->portPath();
        args << QStringLiteral("--port") << ports.back();
    }

    QProcess upload;
    upload.setWorkingDirectory(FDir->path());
    upload.start(QStringLiteral(ZARNFLASH_PATH), args);
    QVERIFY(upload.waitForStarted());
    // The first tenth (20 blocks) is written; the device is mid-transfer.
    QByteArray out;
    while (!out.contains(" 10 % ") && upload.state() == QProcess::Running) {
        upload.waitForReadyRead(1000);
        out += upload.readAllStandardOutput();
    }
    QVERIFY2(out.contains(" 10 % "), out.constData());
    QCOMPARE(::kill(pid_t(upload.processId()), signal), 0);
    QVERIFY(upload.waitForFinished(10000));
    out += upload.readAllStandardOutput();

    QCOMPARE(upload.exitStatus(), QProcess::NormalExit);
    QCOMPARE(upload.exitCode(), EXIT_CANCELLED);
    QStringList errors = QString::fromUtf8(upload.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    errors.sort();
    QStringList cancelled;
    QStringList logged;
    for (const QString &port : ports) {
        cancelled << port + QStringLiteral(": Операция прервана пользователем");
        QVERIFY2(QString::fromUtf8(out).contains(QRegularExpression(
                     QStringLiteral("%1: \\d+ of 12800 bytes, \\d+ of 200 blocks in ").arg(QRegularExpression::escape(port)))),
                 out.constData());
        const QString prefix = devices > 1 ? port + QStringLiteral(": ") : QString();
        logged << prefix + QStringLiteral("ZARN boot loader 2.1\r") << prefix + QStringLiteral("third block stored\r");
    }
    cancelled.sort();
    QCOMPARE(errors, cancelled);
    QVERIFY(!out.contains(Success.toUtf8()));
    QStringList entries = LogTexts(Log());
    entries.sort();
    logged.sort();
    QCOMPARE(entries, logged);

    // The ports were released and the devices still answer: write them again.
    for (const QString &port : ports) {
        const TRunResult again = RunZarnflash({QStringLiteral("upload"), QStringLiteral("--port"), port,
                                               QStringLiteral("--quiet"), QStringLiteral("--baud"), QStringLiteral("9600"),
                                               MakeFile(QStringLiteral("small"), 64, 8)},
                                              FDir->path());
        QCOMPARE(again.ExitCode, EXIT_OK);
    }
    for (auto &sim : sims)
        QVERIFY(sim->stop());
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
