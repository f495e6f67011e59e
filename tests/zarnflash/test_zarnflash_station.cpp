// zarnflash station against zarnsim devices plugged into a watched folder:
// each simulator's --link makes its port appear there, and its end makes
// the port disappear, as a device put into and taken out of a hub's socket.

#include "ZarnflashRun.h"

#include "SimProcess.h"
#include "SimTrace.h"
#include "SmallDisk.h"
#include "TestImages.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_DEVICE = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_CANCELLED = 4;

constexpr int WAIT_MS = 20000;

const QString Success = QStringLiteral("Операция выполнена успешно");

// A device in a slot: the simulator behind the slot's link, and what it
// wrote down.
struct TDevice
{
    std::unique_ptr<SimProcess> Sim;
    QString Trace;
    QString Dump;

    // Uploads the device saw begin: the enter commands it received.
    int Uploads() const
    {
        int uploads = 0;
        for (const TSimRequest &request : SimTrace::read(Trace).Requests)
            uploads += request.Command == 1 ? 1 : 0;
        return uploads;
    }

    // Requests with command C the device received (a jig's probes are
    // enter requests: an upload is counted by its descriptor).
    int Received(int command) const
    {
        int count = 0;
        for (const TSimRequest &request : SimTrace::read(Trace).Requests)
            count += request.Command == command ? 1 : 0;
        return count;
    }
};

} // namespace

class TestZarnflashStation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void eachDeviceOncePerPlug();
    void failingDeviceBesideGood_data();
    void failingDeviceBesideGood();
    void portOpenedOnceFree();
    void sixteenAtOnce();
    void stopSignals_data();
    void stopSignals();
    void recordOnFullDisk();
    void imageChangedRefused();
    void refusedBeforeWatching_data();
    void boardOnTerminal_data();
    void boardOnTerminal();
    void labelledSlots();
    void failureOnTerminal();
    void settingsFromEnvironment();
    void refusedBeforeWatching();
    void fewDescriptors();
    void noDescriptorsForOne();
    void oneDeviceTwoNames_data();
    void oneDeviceTwoNames();
    void relativePattern();
    void slotNameInLog_data();
    void slotNameInLog();
    void averageOverOpened();
    void nameNotUtf8();
    void jigBoardsOnFixedPins();

private:
    QString Path(const QString &name) const { return FDir->filePath(name); }
    QString Slot(const QString &name) const { return Path(QStringLiteral("slots/") + name); }
    QString Record() const { return Path(QStringLiteral("record.jsonl")); }
    // A simulator whose port appears as slots/SLOT; false when it did not start.
    bool Plug(TDevice &device, const QString &slot, const QStringList &args = {});
    // fileLimit: the station's limit of open files, soft and hard; 0 leaves it.
    void StartStation(const QStringList &args, rlim_t fileLimit = 0);
    // Whether the station has ended, or does within timeoutMs (it may have
    // ended while a wait ran the event loop).
    bool StationEnded(int timeoutMs);
    // The record's lines; fails the test on a line that is not a JSON
    // object, or a file that does not end in a line feed.
    QList<QJsonObject> Records(const QString &path = QString()) const;
    int RecordCount(const QString &path = QString()) const;

    std::unique_ptr<QTemporaryDir> FDir;
    QString FImage;
    QByteArray FBody;
    std::unique_ptr<QProcess> FStation;
    int FPlugs = 0;
};

void TestZarnflashStation::initTestCase()
{
    if (SimProcess::programPath().isEmpty())
        QSKIP("zarnsim is not built");
}

void TestZarnflashStation::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    QVERIFY(QDir(FDir->path()).mkdir(QStringLiteral("slots")));
    FBody = PatternBody(32, 3);
    FImage = Path(QStringLiteral("fw.bin"));
    QVERIFY(WriteFile(FImage, MakeImage(FBody)));
}

void TestZarnflashStation::cleanup()
{
    if (FStation && FStation->state() != QProcess::NotRunning) {
        FStation->kill();
        FStation->waitForFinished();
    }
    FStation.reset();
}

bool TestZarnflashStation::Plug(TDevice &device, const QString &slot, const QStringList &args)
{
    const int plug = ++FPlugs;
    device.Trace = Path(QStringLiteral("%1-%2.trace").arg(slot).arg(plug));
    device.Dump = Path(QStringLiteral("%1-%2.dump").arg(slot).arg(plug));
    device.Sim = std::make_unique<SimProcess>(QStringList{QStringLiteral("--link"), Slot(slot),
                                                          QStringLiteral("--trace"), device.Trace,
                                                          QStringLiteral("--dump"), device.Dump}
                                              + args);
    return device.Sim->start();
}

void TestZarnflashStation::StartStation(const QStringList &args, rlim_t fileLimit)
{
    FStation = std::make_unique<QProcess>();
    FStation->setWorkingDirectory(FDir->path());
    if (fileLimit > 0)
        FStation->setChildProcessModifier([fileLimit] {
            const rlimit limit{fileLimit, fileLimit};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
    FStation->start(QStringLiteral(ZARNFLASH_PATH),
                    QStringList{QStringLiteral("station"), QStringLiteral("--port"), Slot(QStringLiteral("*")),
                                QStringLiteral("--baud"), QStringLiteral("115200")}
                        + args + QStringList{FImage});
    QVERIFY(FStation->waitForStarted());
}

bool TestZarnflashStation::StationEnded(int timeoutMs)
{
    return FStation->state() == QProcess::NotRunning || FStation->waitForFinished(timeoutMs);
}

QList<QJsonObject> TestZarnflashStation::Records(const QString &path) const
{
    const QByteArray content = ReadFile(path.isEmpty() ? Record() : path);
    QList<QJsonObject> records;
    if (content.isEmpty())
        return records;
    if (!content.endsWith('\n'))
        QTest::qFail("the record does not end in a whole line", __FILE__, __LINE__);
    for (const QByteArray &line : content.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (!document.isObject())
            QTest::qFail(qPrintable(QStringLiteral("a record line is not a JSON object: ") + QString::fromUtf8(line)),
                         __FILE__, __LINE__);
        records << document.object();
    }
    return records;
}

int TestZarnflashStation::RecordCount(const QString &path) const
{
    return int(ReadFile(path.isEmpty() ? Record() : path).count('\n'));
}

// Devices put in and taken out in turn: one present at the start, one
// plugged beside it, both unplugged and plugged again. Each device is
// written once however long it stays, and its record is the upload the
// simulator saw.
void TestZarnflashStation::eachDeviceOncePerPlug()
{
    TDevice a1, b1, a2, b2;
    QVERIFY(Plug(a1, QStringLiteral("A")));
    StartStation({QStringLiteral("--record"), Record(), QStringLiteral("--count"), QStringLiteral("4")});
    QTRY_COMPARE_WITH_TIMEOUT(RecordCount(), 1, WAIT_MS);
    QVERIFY(Plug(b1, QStringLiteral("B")));
    QTRY_COMPARE_WITH_TIMEOUT(RecordCount(), 2, WAIT_MS);
    // Both stay while the slow rescan passes more than once.
    QTest::qWait(2500);
    QCOMPARE(RecordCount(), 2);
    QVERIFY(a1.Sim->stop());
    QVERIFY(Plug(a2, QStringLiteral("A")));
    QTRY_COMPARE_WITH_TIMEOUT(RecordCount(), 3, WAIT_MS);
    QVERIFY(b1.Sim->stop());
    QVERIFY(Plug(b2, QStringLiteral("B")));
    QVERIFY(StationEnded(WAIT_MS));
    const QString out = QString::fromUtf8(FStation->readAllStandardOutput());
    QCOMPARE(FStation->exitCode(), EXIT_OK);
    QVERIFY2(out.contains(QStringLiteral("\nзаписано 4 из 4")), qPrintable(out));
    QVERIFY(a2.Sim->stop());
    QVERIFY(b2.Sim->stop());

    const QList<QJsonObject> records = Records();
    QCOMPARE(records.size(), 4);
    const TDevice *devices[] = {&a1, &b1, &a2, &b2};
    const QString slots[] = {Slot(QStringLiteral("A")), Slot(QStringLiteral("B")), Slot(QStringLiteral("A")),
                             Slot(QStringLiteral("B"))};
    const QByteArray image = ReadFile(FImage);
    for (int i = 0; i < 4; ++i) {
        const QJsonObject &record = records[i];
        QCOMPARE(devices[i]->Uploads(), 1);
        QCOMPARE(ReadFile(devices[i]->Dump), FBody);
        QCOMPARE(record.value(QStringLiteral("port")).toString(), slots[i]);
        QCOMPARE(record.value(QStringLiteral("device")).toString(), devices[i]->Sim->portPath());
        QCOMPARE(record.value(QStringLiteral("status")).toInt(-1), EXIT_OK);
        QCOMPARE(record.value(QStringLiteral("text")).toString(), Success);
        QCOMPARE(record.value(QStringLiteral("bytes")).toInt(), FBody.size());
        QCOMPARE(record.value(QStringLiteral("deviceLines")).toArray().size(), 2);
        QVERIFY(record.contains(QStringLiteral("serialNumber")));
        QVERIFY(record.contains(QStringLiteral("vidPid")));
        const QDateTime started =
            QDateTime::fromString(record.value(QStringLiteral("started")).toString(), Qt::ISODateWithMs);
        QVERIFY(started.isValid());
        QVERIFY(qAbs(started.secsTo(QDateTime::currentDateTime())) < 300);
        const QJsonObject identity = record.value(QStringLiteral("image")).toObject();
        QCOMPARE(identity.value(QStringLiteral("file")).toString(), QStringLiteral("fw.bin"));
        const int crc = quint8(image[8]) | quint8(image[9]) << 8;
        QCOMPARE(identity.value(QStringLiteral("bodyCrc")).toString(),
                 QStringLiteral("0x%1").arg(crc, 4, 16, QLatin1Char('0')).toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x")));
        QCOMPARE(identity.value(QStringLiteral("type")).toString(), QStringLiteral("85.77"));
        QCOMPARE(identity.value(QStringLiteral("typeName")).toString(), QStringLiteral("RTK3817-C42"));
        QCOMPARE(identity.value(QStringLiteral("version")).toString(), QStringLiteral("1.7"));
    }
    // The later device starts after the earlier one was recorded.
    QVERIFY(records[0].value(QStringLiteral("started")).toString() < records[1].value(QStringLiteral("started")).toString());
}

// A device that fails beside one that is written: its record says where
// and why, the other's record and flash are whole.
void TestZarnflashStation::failingDeviceBesideGood_data()
{
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<bool>("unplug"); // taken out once the good one is written
    QTest::addColumn<QString>("stage");
    QTest::addColumn<int>("address"); // -1: none
    QTest::addColumn<QString>("reason");
    // The device's own code, or the link's; none for a line that is gone.
    QTest::addColumn<QVariant>("code");
    QTest::addColumn<QString>("hint"); // the line under the failure's; empty: none
    QTest::newRow("device refuses the descriptor")
        << QStringList{QStringLiteral("--reject-descriptor"), QStringLiteral("19")} << false
        << QStringLiteral("descriptor") << -1 << QStringLiteral("Не совпадает тип устройства") << QVariant(19) << QString();
    QTest::newRow("no reply") << QStringList{QStringLiteral("--silent")} << false << QStringLiteral("enter") << -1
                              << QStringLiteral("Устройство не ответило вовремя") << QVariant(-2)
                              << QStringLiteral("проверьте питание устройства, кабель, скорость (сейчас 115200 бод) "
                                                "и что устройство в режиме загрузки");
    // The fifth block's reply is held back until the device is gone.
    QTest::newRow("unplugged mid-upload")
        << QStringList{QStringLiteral("--late"), QStringLiteral("cmd=3#5:10000")} << true << QStringLiteral("block")
        << 4 * 64 << QStringLiteral("Связь с устройством потеряна") << QVariant() << QString();
}

void TestZarnflashStation::failingDeviceBesideGood()
{
    QFETCH(QStringList, fault);
    QFETCH(bool, unplug);
    QFETCH(QString, stage);
    QFETCH(int, address);
    QFETCH(QString, reason);
    QFETCH(QVariant, code);
    QFETCH(QString, hint);
    TDevice good, bad;
    QVERIFY(Plug(good, QStringLiteral("good")));
    QVERIFY(Plug(bad, QStringLiteral("bad"), fault));
    StartStation({QStringLiteral("--record"), Record(), QStringLiteral("--count"), QStringLiteral("2")});
    if (unplug) {
        QTRY_COMPARE_WITH_TIMEOUT(RecordCount(), 1, WAIT_MS);
        QVERIFY(bad.Sim->stop());
    }
    QVERIFY(StationEnded(WAIT_MS));
    QCOMPARE(FStation->exitCode(), EXIT_DEVICE);
    QVERIFY(good.Sim->stop());
    bad.Sim->stop();

    QList<QJsonObject> records = Records();
    QCOMPARE(records.size(), 2);
    // In the order they ended.
    if (records[0].value(QStringLiteral("port")).toString() != Slot(QStringLiteral("good")))
        std::swap(records[0], records[1]);
    QCOMPARE(records[0].value(QStringLiteral("port")).toString(), Slot(QStringLiteral("good")));
    QCOMPARE(records[0].value(QStringLiteral("status")).toInt(-1), EXIT_OK);
    QCOMPARE(ReadFile(good.Dump), FBody);
    const QJsonObject &failed = records[1];
    QCOMPARE(failed.value(QStringLiteral("port")).toString(), Slot(QStringLiteral("bad")));
    QCOMPARE(failed.value(QStringLiteral("status")).toInt(-1), EXIT_DEVICE);
    QCOMPARE(failed.value(QStringLiteral("stage")).toString(), stage);
    QCOMPARE(failed.value(QStringLiteral("address")).toInt(-1), address);
    if (code.isValid())
        QCOMPARE(failed.value(QStringLiteral("code")).toInt(-100), code.toInt());
    const QString message = failed.value(QStringLiteral("message")).toString();
    QVERIFY2(message.contains(reason), qPrintable(message));
    QVERIFY(!failed.contains(QStringLiteral("hint"))); // the board's, not the record's
    QCOMPARE(failed.value(QStringLiteral("device")).toString(), bad.Sim->portPath());
    const QString out = QString::fromUtf8(FStation->readAllStandardOutput());
    QVERIFY2(out.contains(QStringLiteral("\nзаписано 1 из 2")), qPrintable(out));
    if (hint.isEmpty())
        QVERIFY2(!out.contains(QStringLiteral("Подсказка")), qPrintable(out));
    else
        QVERIFY2(out.contains(QStringLiteral("\n") + Slot(QStringLiteral("bad")) + QStringLiteral(": ") + message
                              + QStringLiteral(", "))
                     && out.contains(Slot(QStringLiteral("bad")) + QStringLiteral(": Подсказка: ") + hint + QStringLiteral("\n")),
                 qPrintable(out));
}

// A port that appears while another program still holds it (ModemManager
// probing it, a terminal left open) is tried again until it is free.
void TestZarnflashStation::portOpenedOnceFree()
{
    SimProcess sim{QStringList{}};
    QVERIFY(sim.start());
    // A UUCP lock file naming a running process: this test.
    const QString lock = QStringLiteral("/tmp/LCK..") + sim.portPath().mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
    QVERIFY(WriteFile(lock, QByteArray::number(qint64(::getpid())).rightJustified(10, ' ') + '\n'));
    StartStation({QStringLiteral("--record"), Record(), QStringLiteral("--count"), QStringLiteral("1")});
    QVERIFY(QFile::link(sim.portPath(), Slot(QStringLiteral("held"))));
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += FStation->readAllStandardOutput()).contains(QStringLiteral(": запись\n").toUtf8()), WAIT_MS);
    // Tried and refused more than once meanwhile.
    QTest::qWait(1000);
    QCOMPARE(RecordCount(), 0);
    const QDateTime freed = QDateTime::currentDateTime();
    QVERIFY(QFile::remove(lock));
    QVERIFY(StationEnded(WAIT_MS));
    QCOMPARE(FStation->exitCode(), EXIT_OK);
    QVERIFY(sim.stop());
    const QList<QJsonObject> records = Records();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].value(QStringLiteral("status")).toInt(-1), EXIT_OK);
    // The upload's start, not the first of the tries refused: the port was
    // free only then (the milliseconds' rounding aside).
    const QDateTime started =
        QDateTime::fromString(records[0].value(QStringLiteral("started")).toString(), Qt::ISODateWithMs);
    QVERIFY2(started >= freed.addMSecs(-2), qPrintable(records[0].value(QStringLiteral("started")).toString()));
}

// Sixteen devices there at once are written side by side: every upload
// runs while every other one does. Each device takes half a second over its
// first block, so that uploads written one after the other could not
// overlap however fast the machine, nor side by side fail to however busy.
void TestZarnflashStation::sixteenAtOnce()
{
    constexpr int DEVICES = 16;
    std::vector<TDevice> devices(DEVICES);
    for (int i = 0; i < DEVICES; ++i)
        QVERIFY(Plug(devices[i], QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')),
                     {QStringLiteral("--baud"), QStringLiteral("115200"), QStringLiteral("--late"),
                      QStringLiteral("addr=0:500")}));
    StartStation({QStringLiteral("--record"), Record(), QStringLiteral("--count"), QString::number(DEVICES)});
    QVERIFY(StationEnded(WAIT_MS * 3));
    QCOMPARE(FStation->exitCode(), EXIT_OK);
    const QList<QJsonObject> records = Records();
    QCOMPARE(records.size(), DEVICES);
    QDateTime lastStart;
    QDateTime firstEnd;
    QStringList ports;
    for (const QJsonObject &record : records) {
        QCOMPARE(record.value(QStringLiteral("status")).toInt(-1), EXIT_OK);
        ports << record.value(QStringLiteral("port")).toString();
        const QDateTime start =
            QDateTime::fromString(record.value(QStringLiteral("started")).toString(), Qt::ISODateWithMs);
        const QDateTime end = start.addMSecs(qint64(record.value(QStringLiteral("seconds")).toDouble() * 1000));
        if (!lastStart.isValid() || start > lastStart)
            lastStart = start;
        if (!firstEnd.isValid() || end < firstEnd)
            firstEnd = end;
    }
    ports.removeDuplicates();
    QCOMPARE(ports.size(), DEVICES);
    QVERIFY2(lastStart < firstEnd, "an upload began only after another had ended");
    for (TDevice &device : devices) {
        QVERIFY(device.Sim->stop());
        QCOMPARE(device.Uploads(), 1);
        QCOMPARE(ReadFile(device.Dump), FBody);
    }
}

// A stop signal while two devices are being written: the first lets them
// finish and takes no new device; a second one cancels them.
void TestZarnflashStation::stopSignals_data()
{
    QTest::addColumn<int>("signals");
    QTest::newRow("one: running uploads finish") << 1;
    QTest::newRow("two: running uploads cancelled") << 2;
}

void TestZarnflashStation::stopSignals()
{
    QFETCH(int, signals);
    // About 2.6 s each at 9600 baud.
    TDevice a, b, late;
    const QStringList paced{QStringLiteral("--baud"), QStringLiteral("9600")};
    QVERIFY(Plug(a, QStringLiteral("A"), paced));
    QVERIFY(Plug(b, QStringLiteral("B"), paced));
    FStation = std::make_unique<QProcess>();
    FStation->setWorkingDirectory(FDir->path());
    FStation->start(QStringLiteral(ZARNFLASH_PATH),
                    {QStringLiteral("station"), QStringLiteral("--port"), Slot(QStringLiteral("*")), QStringLiteral("--baud"),
                     QStringLiteral("9600"), QStringLiteral("--record"), Record(), FImage});
    QVERIFY(FStation->waitForStarted());
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += FStation->readAllStandardOutput()).count(QStringLiteral(": запись\n").toUtf8()) == 2, WAIT_MS);
    const pid_t pid = pid_t(FStation->processId());
    QCOMPARE(::kill(pid, SIGINT), 0);
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += FStation->readAllStandardError()).contains("остановка"), WAIT_MS);
    if (signals == 2) {
        QCOMPARE(::kill(pid, SIGINT), 0);
    } else {
        // Not taken: the station is stopping.
        QVERIFY(Plug(late, QStringLiteral("late")));
    }
    QVERIFY(StationEnded(WAIT_MS));
    out += FStation->readAllStandardOutput();
    QCOMPARE(FStation->exitStatus(), QProcess::NormalExit);
    QCOMPARE(FStation->exitCode(), signals == 1 ? EXIT_OK : EXIT_CANCELLED);
    QVERIFY2(out.contains(signals == 1 ? "\nзаписано 2 из 2" : "\nзаписано 0 из 2"), out.constData());
    QVERIFY(a.Sim->stop());
    QVERIFY(b.Sim->stop());
    const QList<QJsonObject> records = Records();
    QCOMPARE(records.size(), 2);
    for (const QJsonObject &record : records)
        QCOMPARE(record.value(QStringLiteral("status")).toInt(-1), signals == 1 ? EXIT_OK : EXIT_CANCELLED);
    for (const TDevice *device : {&a, &b})
        QCOMPARE(ReadFile(device->Dump) == FBody, signals == 1);
    if (late.Sim) {
        QVERIFY(late.Sim->stop());
        QCOMPARE(late.Uploads(), 0);
    }
}

// The disk of the record runs full: the device's upload stands, the record
// says it could not keep its line, and the lines before are untouched.
void TestZarnflashStation::recordOnFullDisk()
{
    SmallDisk disk(256 * 1024);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.whyNot()));
    const QString record = disk.filePath(QStringLiteral("record.jsonl"));
    TDevice first, second;
    QVERIFY(Plug(first, QStringLiteral("A")));
    StartStation({QStringLiteral("--record"), record, QStringLiteral("--count"), QStringLiteral("2")});
    QTRY_COMPARE_WITH_TIMEOUT(RecordCount(record), 1, WAIT_MS);
    const QByteArray before = ReadFile(record);
    QVERIFY(disk.fill(QStringLiteral("filler")));
    // A banner longer than a page: the line cannot fit in what is left of
    // the record's last page, and part of it would.
    QVERIFY(Plug(second, QStringLiteral("B"),
                 {QStringLiteral("--banner"), QString(6000, QLatin1Char('x')) + QStringLiteral("\\r\\n")}));
    QVERIFY(StationEnded(WAIT_MS));
    const QString out = QString::fromUtf8(FStation->readAllStandardOutput());
    const QString err = QString::fromUtf8(FStation->readAllStandardError());
    QCOMPARE(FStation->exitCode(), EXIT_OK);
    QVERIFY(first.Sim->stop());
    QVERIFY(second.Sim->stop());
    QCOMPARE(ReadFile(second.Dump), FBody);
    QVERIFY2(out.contains(Slot(QStringLiteral("B")) + QStringLiteral(": ") + Success), qPrintable(out));
    QVERIFY2(err.contains(QStringLiteral("%1: результат %2 не сохранён: нет места на диске; прежние строки файла целы")
                              .arg(record, Slot(QStringLiteral("B")))),
             qPrintable(err));
    QCOMPARE(ReadFile(record), before);
    QCOMPARE(Records(record).size(), 1);
}

// The image file rewritten during the session: the next device is not
// written with it, and the record and the message say why.
void TestZarnflashStation::imageChangedRefused()
{
    TDevice first, second;
    QVERIFY(Plug(first, QStringLiteral("A")));
    StartStation({QStringLiteral("--record"), Record(), QStringLiteral("--count"), QStringLiteral("2")});
    QTRY_COMPARE_WITH_TIMEOUT(RecordCount(), 1, WAIT_MS);
    QVERIFY(WriteFile(FImage, MakeImage(PatternBody(32, 4))));
    QVERIFY(Plug(second, QStringLiteral("B")));
    QVERIFY(StationEnded(WAIT_MS));
    const QString err = QString::fromUtf8(FStation->readAllStandardError());
    QCOMPARE(FStation->exitCode(), EXIT_USAGE);
    const QString message = FImage + QStringLiteral(": файл прошивки изменился после начала сеанса; новые "
                                                    "устройства им не прошиваются, перезапустите zarnflash station");
    QVERIFY2(err.contains(message), qPrintable(err));
    QVERIFY(first.Sim->stop());
    QVERIFY(second.Sim->stop());
    QCOMPARE(second.Uploads(), 0);
    const QList<QJsonObject> records = Records();
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].value(QStringLiteral("status")).toInt(-1), EXIT_OK);
    QCOMPARE(records[1].value(QStringLiteral("status")).toInt(-1), EXIT_USAGE);
    QCOMPARE(records[1].value(QStringLiteral("stage")).toString(), QStringLiteral("image"));
    QCOMPARE(records[1].value(QStringLiteral("message")).toString(), message);
}

// What cannot make a session is refused before any port is watched: the
// record must not be a file the session reads or writes otherwise.
void TestZarnflashStation::refusedBeforeWatching_data()
{
    QTest::addColumn<QStringList>("args"); // %1: the temporary folder
    QTest::addColumn<QString>("error");
    QTest::newRow("no device count") << QStringList{QStringLiteral("--count"), QStringLiteral("0")}
                                     << QStringLiteral("zarnflash: неверное число устройств 0 (--count N): нужно целое "
                                                       "число больше нуля (справка: zarnflash station --help)\n");
    QTest::newRow("record is the image")
        << QStringList{QStringLiteral("--record"), QStringLiteral("%1/fw.bin")}
        << QStringLiteral("%1/fw.bin: это загружаемый файл прошивки %1/fw.bin\n");
    QTest::newRow("record is the device log")
        << QStringList{QStringLiteral("--log"), QStringLiteral("%1/device.log"), QStringLiteral("--record"),
                       QStringLiteral("%1/./device.log")}
        << QStringLiteral("%1/./device.log: это журнал устройства %1/device.log\n");
    // Two uploads at once into the device behind one server would spoil
    // its flash.
    QTest::newRow("one server, scheme and path spelled otherwise")
        << QStringList{QStringLiteral("--port"), QStringLiteral("socket://127.0.0.1:4999"), QStringLiteral("--port"),
                       QStringLiteral("SOCKET://127.0.0.1:4999/")}
        << QStringLiteral("zarnflash: порт SOCKET://127.0.0.1:4999/: этот порт уже указан как socket://127.0.0.1:4999 "
                          "(справка: zarnflash station --help)\n");
    QTest::newRow("one server by name and by address")
        << QStringList{QStringLiteral("--port"), QStringLiteral("rfc2217://localhost:4999"), QStringLiteral("--port"),
                       QStringLiteral("socket://127.0.0.1:4999")}
        << QStringLiteral("zarnflash: порт socket://127.0.0.1:4999: этот порт уже указан как rfc2217://localhost:4999 "
                          "(справка: zarnflash station --help)\n");
    // The log is made with the first device's line: the record must not
    // take its place before.
    QTest::newRow("record is the default log, not made yet")
        << QStringList{QStringLiteral("--record"), QStringLiteral("./ZarnFirm.log")}
        << QStringLiteral("./ZarnFirm.log: это журнал устройства %1/ZarnFirm.log\n");
    QTest::newRow("record is the log, not made yet, through ..")
        << QStringList{QStringLiteral("--log"), QStringLiteral("%1/new.log"), QStringLiteral("--record"),
                       QStringLiteral("%1/slots/../new.log")}
        << QStringLiteral("%1/slots/../new.log: это журнал устройства %1/new.log\n");
    // Lines into a pipe or into nothing are no record.
    QTest::newRow("record is a FIFO") << QStringList{QStringLiteral("--record"), QStringLiteral("%1/fifo")}
                                      << QStringLiteral("%1/fifo: это не обычный файл\n");
    QTest::newRow("record is /dev/null") << QStringList{QStringLiteral("--record"), QStringLiteral("/dev/null")}
                                         << QStringLiteral("/dev/null: это не обычный файл\n");
    QTest::newRow("record is a folder") << QStringList{QStringLiteral("--record"), QStringLiteral("%1/slots")}
                                        << QStringLiteral("%1/slots: это папка\n");
}

void TestZarnflashStation::refusedBeforeWatching()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    for (QString &arg : args)
        arg.replace(QStringLiteral("%1"), FDir->path());
    QVERIFY(WriteFile(Path(QStringLiteral("device.log")), QByteArray()));
    QCOMPARE(::mkfifo(QFile::encodeName(Path(QStringLiteral("fifo"))).constData(), 0600), 0);
    const QByteArray image = ReadFile(FImage);
    const TRunResult run = RunZarnflash(QStringList{QStringLiteral("station"), QStringLiteral("--port"),
                                                    Slot(QStringLiteral("*"))}
                                            + args + QStringList{FImage},
                                        FDir->path(), {}, WAIT_MS);
    QCOMPARE(run.ExitCode, EXIT_USAGE);
    QCOMPARE(run.Err, error.replace(QStringLiteral("%1"), FDir->path()));
    QCOMPARE(ReadFile(FImage), image);
    QCOMPARE(ReadFile(Path(QStringLiteral("device.log"))), QByteArray());
    QVERIFY(!QFileInfo::exists(Path(QStringLiteral("ZarnFirm.log"))));
    QVERIFY(!QFileInfo::exists(Path(QStringLiteral("new.log"))));
}

// On a terminal the board is redrawn in place: the slot's line and the
// tally are written over, no event lines scroll. A slot's name is anybody's
// choice; its control characters are shown, not acted on.
void TestZarnflashStation::boardOnTerminal_data()
{
    QTest::addColumn<QByteArray>("noColor");
    QTest::addColumn<QByteArray>("term");
    QTest::addColumn<QString>("before"); // what comes before the result
    QTest::newRow("colour") << QByteArray() << QByteArray("xterm") << QStringLiteral("\x1b[32m");
    QTest::newRow("NO_COLOR") << QByteArray("1") << QByteArray("xterm") << QString();
    QTest::newRow("TERM=dumb") << QByteArray() << QByteArray("dumb") << QString();
}

// Sets variables for the programs a test starts, and puts them back.
struct TEnvironment
{
    explicit TEnvironment(const QList<std::pair<const char *, QByteArray>> &set)
    {
        for (const auto &[name, value] : set) {
            FSaved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    ~TEnvironment()
    {
        for (const TSaved &saved : FSaved)
            if (saved.Set)
                qputenv(saved.Name, saved.Value);
            else
                qunsetenv(saved.Name);
    }
    struct TSaved
    {
        const char *Name;
        bool Set;
        QByteArray Value;
    };
    std::vector<TSaved> FSaved;
};

void TestZarnflashStation::boardOnTerminal()
{
    QFETCH(QByteArray, noColor);
    QFETCH(QByteArray, term);
    QFETCH(QString, before);
    const TEnvironment environment({{"NO_COLOR", noColor}, {"TERM", term}});
    TDevice device;
    const QString name = QStringLiteral("slot\x1b[2J");
    QVERIFY(Plug(device, name, {QStringLiteral("--baud"), QStringLiteral("115200")}));
    const TRunResult run = RunZarnflashOnTerminal({QStringLiteral("station"), QStringLiteral("--port"),
                                                   Slot(QStringLiteral("*")), QStringLiteral("--baud"),
                                                   QStringLiteral("115200"), QStringLiteral("--count"),
                                                   QStringLiteral("1"), FImage},
                                                  FDir->path());
    QVERIFY(device.Sim->stop());
    QCOMPARE(run.ExitCode, EXIT_OK);
    const QString shown = Slot(QStringLiteral("slot?[2J"));
    // Back over the slot's line and the tally, then each line erased to its end.
    QVERIFY2(run.Out.contains(QStringLiteral("\x1b[2A\r") + shown + QStringLiteral(": ")), qPrintable(run.Out));
    QVERIFY2(run.Out.contains(QStringLiteral("\r") + shown + QStringLiteral(": ") + before + Success), qPrintable(run.Out));
    if (before.isEmpty())
        QVERIFY(!run.Out.contains(QStringLiteral("\x1b[3")));
    QVERIFY(run.Out.contains(QStringLiteral(" байт\x1b[K\n")));
    QVERIFY(!run.Out.contains(QStringLiteral(": запись\n")));
    QVERIFY(!run.Out.contains(QStringLiteral("\x1b[2J")));
    QVERIFY(run.Out.contains(QStringLiteral("\nзаписано 1 из 1, в среднем ")));
    QCOMPARE(device.Uploads(), 1);
}

// Slots named in a file: the board in the file's order, the empty one
// said to be, the record carrying each device's label; a slot named by its
// USB adapter (the system's list given by a file: no adapters here) is
// the port the list gives, known by the adapter it was when it appeared.
void TestZarnflashStation::labelledSlots()
{
    TDevice a;
    TDevice c;
    QVERIFY(Plug(a, QStringLiteral("a"), {QStringLiteral("--baud"), QStringLiteral("115200")}));
    QVERIFY(Plug(c, QStringLiteral("c"), {QStringLiteral("--baud"), QStringLiteral("115200")}));
    const QString ports = Path(QStringLiteral("ports.json"));
    QVERIFY(WriteFile(ports, QStringLiteral(R"([{"location": "%1", "vendorId": "0403", "productId": "6001",
        "serialNumber": "SIM0001"}, {"location": "%2"}])")
                                 .arg(Slot(QStringLiteral("c")), Slot(QStringLiteral("a")))
                                 .toUtf8()));
    const QString slots_ = Path(QStringLiteral("slots.txt"));
    QVERIFY(WriteFile(slots_, QStringLiteral("# rack\nC3 usb:0403:6001:SIM0001\nA1 %1\n\nB2 %2  # broken socket\n")
                                  .arg(Slot(QStringLiteral("a")), Slot(QStringLiteral("b")))
                                  .toUtf8()));
    const TEnvironment environment({{"ZARN_TEST_SYSTEM_PORTS", QFile::encodeName(ports)}});
    const TRunResult run = RunZarnflashOnTerminal(
        {QStringLiteral("station"), QStringLiteral("--slots"), slots_, QStringLiteral("--baud"), QStringLiteral("115200"),
         QStringLiteral("--record"), Record(), QStringLiteral("--count"), QStringLiteral("2"), FImage},
        FDir->path());
    QVERIFY(a.Sim->stop());
    QVERIFY(c.Sim->stop());
    QCOMPARE(run.ExitCode, EXIT_OK);
    const qsizetype c3 = run.Out.indexOf(QStringLiteral("\rC3: "));
    const qsizetype a1 = run.Out.indexOf(QStringLiteral("\rA1: "));
    const qsizetype b2 = run.Out.indexOf(QStringLiteral("\rB2: пусто\x1b[K"));
    QVERIFY2(c3 >= 0 && c3 < a1 && a1 < b2, qPrintable(run.Out));
    QCOMPARE(a.Uploads(), 1);
    QCOMPARE(c.Uploads(), 1);
    const QList<QJsonObject> records = Records();
    QCOMPARE(records.size(), 2);
    for (const QJsonObject &record : records) {
        const bool usb = record.value(QStringLiteral("port")).toString() == Slot(QStringLiteral("c"));
        QVERIFY(usb || record.value(QStringLiteral("port")).toString() == Slot(QStringLiteral("a")));
        QCOMPARE(record.value(QStringLiteral("slot")).toString(), usb ? QStringLiteral("C3") : QStringLiteral("A1"));
        QCOMPARE(record.value(QStringLiteral("serialNumber")).toString(), usb ? QStringLiteral("SIM0001") : QString());
        QCOMPARE(record.value(QStringLiteral("vidPid")).toString(), usb ? QStringLiteral("0403:6001") : QString());
        QCOMPARE(record.value(QStringLiteral("status")).toInt(-1), EXIT_OK);
    }
}

// A device that does not answer: its line says the request is tried again
// as upload says it, then the failure in red with what to do, and the bell.
void TestZarnflashStation::failureOnTerminal()
{
    const TEnvironment environment({{"NO_COLOR", QByteArray()}, {"TERM", "xterm"}});
    TDevice device;
    QVERIFY(Plug(device, QStringLiteral("A"), {QStringLiteral("--silent")}));
    const TRunResult run = RunZarnflashOnTerminal({QStringLiteral("station"), QStringLiteral("--port"),
                                                   Slot(QStringLiteral("*")), QStringLiteral("--bell"),
                                                   QStringLiteral("--count"), QStringLiteral("1"), FImage},
                                                  FDir->path());
    QVERIFY(device.Sim->stop());
    QCOMPARE(run.ExitCode, EXIT_DEVICE);
    const QString slot = Slot(QStringLiteral("A")) + QStringLiteral(": ");
    QVERIFY2(run.Out.contains(slot + QStringLiteral("нет ответа, попытка 2 из 5\x1b[K")), qPrintable(run.Out));
    QVERIFY2(run.Out.contains(slot + QStringLiteral("\x1b[31m")), qPrintable(run.Out));
    QVERIFY(run.Out.contains(QStringLiteral("Устройство не ответило вовремя")));
    QVERIFY(run.Out.contains(QStringLiteral("извлеките и вставьте снова")));
    // The advice is a row of its own right under the failure's.
    const QString hint = QStringLiteral("Подсказка: проверьте питание устройства, кабель, скорость (сейчас 19200 бод) "
                                        "и что устройство в режиме загрузки");
    QVERIFY2(run.Out.contains(QStringLiteral("извлеките и вставьте снова\x1b[0m\x1b[K\n\r\x1b[31m  ") + hint),
             qPrintable(run.Out));
    QVERIFY(run.Out.contains(QLatin1Char('\a')));
}

// ZARNFLASH_PORT and ZARNFLASH_BAUD stand for --port and --baud, as for
// upload; a pattern's folder that does not exist yet is named and waited for.
void TestZarnflashStation::settingsFromEnvironment()
{
    const QString later = Path(QStringLiteral("later"));
    const TEnvironment environment({{"ZARNFLASH_PORT", QFile::encodeName(later + QStringLiteral("/*"))},
                                    {"ZARNFLASH_BAUD", "115200"}});
    FStation = std::make_unique<QProcess>();
    FStation->setWorkingDirectory(FDir->path());
    FStation->start(QStringLiteral(ZARNFLASH_PATH),
                    {QStringLiteral("station"), QStringLiteral("--record"), Record(), QStringLiteral("--count"),
                     QStringLiteral("1"), FImage});
    QVERIFY(FStation->waitForStarted());
    QString err;
    const QString missing = QStringLiteral("каталог %1 не существует; жду его появления").arg(later);
    QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(FStation->readAllStandardError())).contains(missing), WAIT_MS);
    QVERIFY(QDir().mkdir(later));
    TDevice device;
    device.Trace = Path(QStringLiteral("later-A.trace"));
    device.Sim = std::make_unique<SimProcess>(QStringList{QStringLiteral("--link"), later + QStringLiteral("/A"),
                                                          QStringLiteral("--trace"), device.Trace,
                                                          QStringLiteral("--baud"), QStringLiteral("115200")});
    QVERIFY(device.Sim->start());
    QVERIFY(StationEnded(WAIT_MS));
    QCOMPARE(FStation->exitCode(), EXIT_OK);
    QVERIFY2(QString::fromUtf8(FStation->readAllStandardOutput()).contains(QStringLiteral("на скорости 115200 бод")), qPrintable(err));
    QVERIFY(device.Sim->stop());
    QCOMPARE(device.Uploads(), 1);
    QCOMPARE(Records().size(), 1);
}

// More devices than the station's file descriptors can serve at once: a
// thread that finds none for itself would end the program with every
// running upload cut short. Those that fit are written, the others wait
// their turn, and each device is written once, with the image it was meant
// to get.
void TestZarnflashStation::fewDescriptors()
{
    constexpr int DEVICES = 12;
    std::vector<TDevice> devices(DEVICES);
    for (int i = 0; i < DEVICES; ++i)
        QVERIFY(Plug(devices[i], QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')),
                     {QStringLiteral("--baud"), QStringLiteral("115200"), QStringLiteral("--late"),
                      QStringLiteral("addr=0:300")}));
    StartStation({QStringLiteral("--record"), Record(), QStringLiteral("--count"), QString::number(DEVICES)}, 48);
    QVERIFY(StationEnded(WAIT_MS * 3));
    const QString err = QString::fromUtf8(FStation->readAllStandardError());
    QVERIFY2(FStation->exitStatus() == QProcess::NormalExit, qPrintable(err));
    QCOMPARE(FStation->exitCode(), EXIT_OK);
    QVERIFY2(err.contains(QStringLiteral("не хватает дескрипторов файлов (предел открытых файлов: 48); остальные ждут "
                                         "очереди")),
             qPrintable(err));
    QVERIFY2(!err.contains(QStringLiteral("изменился")), qPrintable(err));
    const QList<QJsonObject> records = Records();
    QCOMPARE(records.size(), DEVICES);
    for (const QJsonObject &record : records)
        QCOMPARE(record.value(QStringLiteral("status")).toInt(-1), EXIT_OK);
    for (TDevice &device : devices) {
        QVERIFY(device.Sim->stop());
        QCOMPARE(device.Uploads(), 1);
        QCOMPARE(ReadFile(device.Dump), FBody);
    }
}

// A limit that leaves no room for a single upload ends the session before
// any port is watched, with what it would need.
void TestZarnflashStation::noDescriptorsForOne()
{
    TDevice device;
    QVERIFY(Plug(device, QStringLiteral("A")));
    StartStation({QStringLiteral("--count"), QStringLiteral("1")}, 16);
    QVERIFY(StationEnded(WAIT_MS));
    const QString err = QString::fromUtf8(FStation->readAllStandardError());
    QCOMPARE(FStation->exitStatus(), QProcess::NormalExit);
    QCOMPARE(FStation->exitCode(), 3);
    QVERIFY2(err.startsWith(QStringLiteral("zarnflash: не хватит дескрипторов файлов даже на одно устройство (нужно: "
                                           "15, свободно: ")),
             qPrintable(err));
    QVERIFY2(err.endsWith(QStringLiteral(", предел открытых файлов: 16); поднимите предел (ulimit -n)\n")),
             qPrintable(err));
    QVERIFY(device.Sim->stop());
    QCOMPARE(device.Uploads(), 0);
}

// One device under two names (two links to it, or a link and the device
// itself matched by another pattern) is one slot: written once, the other
// name said to be the same port. A second device plugged meanwhile is
// written as the next one.
void TestZarnflashStation::oneDeviceTwoNames_data()
{
    QTest::addColumn<bool>("deviceByName"); // the second name: the device itself, not another link
    QTest::newRow("two links") << false;
    QTest::newRow("a link and its device") << true;
}

void TestZarnflashStation::oneDeviceTwoNames()
{
    QFETCH(bool, deviceByName);
    TDevice device, next;
    QVERIFY(Plug(device, QStringLiteral("A")));
    QStringList names{Slot(QStringLiteral("A"))};
    QStringList args{QStringLiteral("--record"), Record(), QStringLiteral("--count"), QStringLiteral("2")};
    if (deviceByName) {
        names << device.Sim->portPath();
        args << QStringLiteral("--port") << device.Sim->portPath();
    } else {
        names << Slot(QStringLiteral("B"));
        QVERIFY(QFile::link(device.Sim->portPath(), names[1]));
    }
    StartStation(args);
    QTRY_COMPARE_WITH_TIMEOUT(RecordCount(), 1, WAIT_MS);
    // A second upload would follow at once, or after the retries of a port
    // the first one held.
    QTest::qWait(1500);
    QCOMPARE(RecordCount(), 1);
    QVERIFY(Plug(next, QStringLiteral("C")));
    QVERIFY(StationEnded(WAIT_MS));
    const QString out = QString::fromUtf8(FStation->readAllStandardOutput());
    QCOMPARE(FStation->exitCode(), EXIT_OK);
    QVERIFY(device.Sim->stop());
    QVERIFY(next.Sim->stop());
    QCOMPARE(device.Uploads(), 1);
    QCOMPARE(next.Uploads(), 1);
    const QList<QJsonObject> records = Records();
    QCOMPARE(records.size(), 2);
    const QString written = records[0].value(QStringLiteral("port")).toString();
    QVERIFY2(names.contains(written), qPrintable(written));
    const QString other = names[1 - names.indexOf(written)];
    QVERIFY2(out.contains(QStringLiteral("%1: тот же порт, что %2\n").arg(other, written)), qPrintable(out));
    QCOMPARE(records[1].value(QStringLiteral("port")).toString(), Slot(QStringLiteral("C")));
}

// A pattern from the working folder ("slots/*") finds its ports there, and
// they are opened there, not in /dev.
void TestZarnflashStation::relativePattern()
{
    TDevice device;
    QVERIFY(Plug(device, QStringLiteral("A")));
    const TRunResult run = RunZarnflash({QStringLiteral("station"), QStringLiteral("--port"), QStringLiteral("slots/*"),
                                         QStringLiteral("--record"), Record(), QStringLiteral("--count"),
                                         QStringLiteral("1"), FImage},
                                        FDir->path(), {}, WAIT_MS);
    QVERIFY(device.Sim->stop());
    QVERIFY2(run.Out.contains(QStringLiteral("\nslots/A: ") + Success + QStringLiteral(", ")), qPrintable(run.Out));
    QCOMPARE(run.ExitCode, EXIT_OK);
    QCOMPARE(device.Uploads(), 1);
    const QList<QJsonObject> records = Records();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].value(QStringLiteral("port")).toString(), QStringLiteral("slots/A"));
}

// A slot's name is anybody's choice: in the device log's prefix its line
// feed must not make a line of its own that reads as another entry, nor its
// escape sequences reach the terminal that shows the log.
void TestZarnflashStation::slotNameInLog_data()
{
    QTest::addColumn<bool>("stream"); // --log -: standard error
    QTest::newRow("log file") << false;
    QTest::newRow("log on standard error") << true;
}

void TestZarnflashStation::slotNameInLog()
{
    QFETCH(bool, stream);
    TDevice device;
    QVERIFY(Plug(device, QStringLiteral("A\n2026-01-01 00:00:00.000  forged\x1b]0;title\x07")));
    const QString log = Path(QStringLiteral("device.log"));
    const TRunResult run = RunZarnflash({QStringLiteral("station"), QStringLiteral("--port"), Slot(QStringLiteral("*")),
                                         QStringLiteral("--log"), stream ? QStringLiteral("-") : log,
                                         QStringLiteral("--count"), QStringLiteral("1"), FImage},
                                        FDir->path(), {}, WAIT_MS);
    QVERIFY(device.Sim->stop());
    QCOMPARE(run.ExitCode, EXIT_OK);
    const QByteArray text = stream ? run.Err.toUtf8() : ReadFile(log);
    const QByteArray prefix =
        "  " + Slot(QStringLiteral("A\\x0A2026-01-01 00:00:00.000  forged\\x1B]0;title\\x07")).toUtf8() + ": ";
    QList<QByteArray> entries = text.split('\n');
    QCOMPARE(entries.takeLast(), QByteArray());
    QCOMPARE(entries.size(), 2);
    for (const QByteArray &entry : entries)
        QVERIFY2(entry.mid(23).startsWith(prefix), entry.constData());
    QVERIFY(!text.contains('\x1b'));
    QVERIFY(!text.contains('\x07'));
}

// A slot whose port never opened took no device time: the average per
// device is over the uploads that ran.
void TestZarnflashStation::averageOverOpened()
{
    TDevice device;
    QVERIFY(Plug(device, QStringLiteral("A"), {QStringLiteral("--late"), QStringLiteral("addr=0:500")}));
    // A file that is no terminal: its open fails, after its retries.
    QVERIFY(WriteFile(Slot(QStringLiteral("Z")), QByteArray("not a port")));
    StartStation({QStringLiteral("--record"), Record(), QStringLiteral("--count"), QStringLiteral("2")});
    QVERIFY(StationEnded(WAIT_MS));
    const QString out = QString::fromUtf8(FStation->readAllStandardOutput());
    QVERIFY(device.Sim->stop());
    QList<QJsonObject> records = Records();
    QCOMPARE(records.size(), 2);
    if (records[0].value(QStringLiteral("port")).toString() != Slot(QStringLiteral("A")))
        std::swap(records[0], records[1]);
    QCOMPARE(records[0].value(QStringLiteral("status")).toInt(-1), EXIT_OK);
    QVERIFY(records[1].value(QStringLiteral("seconds")).isNull());
    const double seconds = records[0].value(QStringLiteral("seconds")).toDouble();
    const QString summary = QStringLiteral("\nзаписано 1 из 2, в среднем ");
    const qsizetype at = out.indexOf(summary);
    QVERIFY2(at >= 0, qPrintable(out));
    const double average = out.mid(at + summary.size()).section(QLatin1Char(' '), 0, 0).toDouble();
    QVERIFY2(qAbs(average - seconds) < 0.011, qPrintable(out));
}

// A name in a watched folder need not be UTF-8: it is matched on its
// bytes, as the shell matches it, written with them shown (\xFF), and its
// device opened.
void TestZarnflashStation::nameNotUtf8()
{
    TDevice device;
    device.Trace = Path(QStringLiteral("raw.trace"));
    device.Dump = Path(QStringLiteral("raw.dump"));
    device.Sim = std::make_unique<SimProcess>(
        QStringList{QStringLiteral("--trace"), device.Trace, QStringLiteral("--dump"), device.Dump});
    QVERIFY(device.Sim->start());
    const QByteArray link = QFile::encodeName(Slot(QStringLiteral("A"))) + "\xFF\xFE";
    QCOMPARE(::symlink(QFile::encodeName(device.Sim->portPath()).constData(), link.constData()), 0);
    StartStation({QStringLiteral("--record"), Record(), QStringLiteral("--count"), QStringLiteral("1")});
    QVERIFY(StationEnded(WAIT_MS));
    const QString out = QString::fromUtf8(FStation->readAllStandardOutput());
    QCOMPARE(FStation->exitCode(), EXIT_OK);
    QVERIFY(device.Sim->stop());
    QCOMPARE(device.Uploads(), 1);
    QCOMPARE(ReadFile(device.Dump), FBody);
    const QString shown = Slot(QStringLiteral("A\\xFF\\xFE"));
    QVERIFY2(out.contains(shown + QStringLiteral(": ") + Success), qPrintable(out));
    const QList<QJsonObject> records = Records();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].value(QStringLiteral("port")).toString(), shown);
    QCOMPARE(records[0].value(QStringLiteral("device")).toString(), device.Sim->portPath());
    const QByteArray log = ReadFile(Path(QStringLiteral("ZarnFirm.log")));
    QVERIFY2(log.contains("  " + shown.toUtf8() + ": ZARN boot loader"), log.constData());
}

// A fixed jig: the ports stay, boards are swapped on the pins (zarnsim's
// SIGUSR1). Each new board is written once, a written board that has gone
// silent is not written again, one that failed is left alone while it
// still answers, and a port that goes and comes back holds a new board.
void TestZarnflashStation::jigBoardsOnFixedPins()
{
    TDevice good, bad, next;
    QVERIFY(Plug(good, QStringLiteral("A"), {QStringLiteral("--after-verify"), QStringLiteral("silent")}));
    QVERIFY(Plug(bad, QStringLiteral("B"), {QStringLiteral("--error-addr"), QStringLiteral("0x40:17")}));
    StartStation({QStringLiteral("--jig"), QStringLiteral("--record"), Record()});
    QTRY_COMPARE_WITH_TIMEOUT(RecordCount(), 2, WAIT_MS);
    // Both boards stay on the pins: the silent one is done, the failed one
    // still answers and waits to be taken off.
    QTest::qWait(1500);
    QCOMPARE(RecordCount(), 2);
    QByteArray out;
    const QByteArray off = Slot(QStringLiteral("A")).toUtf8() + ": ждёт платы\n";
    for (int board = 2; board <= 4; ++board) {
        // Swapped once the station has seen the written one go silent.
        QTRY_COMPARE_WITH_TIMEOUT((out += FStation->readAllStandardOutput()).count(off), board - 1, WAIT_MS);
        QCOMPARE(::kill(pid_t(good.Sim->process().processId()), SIGUSR1), 0);
        QTRY_COMPARE_WITH_TIMEOUT(RecordCount(), board + 1, WAIT_MS);
        // The board taken off was dumped as SIGUSR1 came.
        QCOMPARE(ReadFile(good.Dump), FBody);
    }
    QVERIFY(bad.Sim->stop());
    // Written once, and asked all along while it stayed.
    QCOMPARE(bad.Received(2), 1);
    QVERIFY(bad.Received(1) > 10);
    QVERIFY(Plug(next, QStringLiteral("B")));
    QTRY_COMPARE_WITH_TIMEOUT(RecordCount(), 6, WAIT_MS);
    QCOMPARE(::kill(pid_t(FStation->processId()), SIGTERM), 0);
    QVERIFY(StationEnded(WAIT_MS));
    out += FStation->readAllStandardOutput();
    QCOMPARE(FStation->exitStatus(), QProcess::NormalExit);
    QCOMPARE(FStation->exitCode(), EXIT_DEVICE);
    QVERIFY2(out.contains("\nзаписано 5 из 6"), out.constData());
    QVERIFY(good.Sim->stop());
    QVERIFY(next.Sim->stop());
    QCOMPARE(ReadFile(good.Dump), FBody);
    QCOMPARE(ReadFile(next.Dump), FBody);
    QCOMPARE(good.Received(2), 4);
    QCOMPARE(next.Received(2), 1);
    int failed = 0;
    for (const QJsonObject &record : Records()) {
        const bool onB = record.value(QStringLiteral("port")).toString() == Slot(QStringLiteral("B"));
        const int status = record.value(QStringLiteral("status")).toInt(-1);
        if (status != EXIT_OK) {
            ++failed;
            QVERIFY(onB);
            QCOMPARE(status, EXIT_DEVICE);
            QCOMPARE(record.value(QStringLiteral("stage")).toString(), QStringLiteral("block"));
            QCOMPARE(record.value(QStringLiteral("code")).toInt(), 17);
        } else {
            QCOMPARE(record.value(QStringLiteral("bytes")).toInt(), FBody.size());
        }
    }
    QCOMPARE(failed, 1);
}

QTEST_GUILESS_MAIN(TestZarnflashStation)
#include "test_zarnflash_station.moc"
