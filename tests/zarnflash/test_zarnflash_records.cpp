// A station's records in the three stores: the JSON-lines file, SQLite and
// PostgreSQL (a cluster of the test's own, PgCluster.h) hold the same rows
// and `zarnflash records` answers the same query from each; a database that
// goes away mid-session loses nothing; a password never shows.

#include "PgCluster.h"
#include "SimProcess.h"
#include "TestFiles.h"
#include "TestImages.h"
#include "ZarnflashFixture.h"
#include "ZarnflashRun.h"

#include "zarnflash/RecordDatabase.h"
#include "zarnflash/RecordStores.h"

#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <csignal>

class TestZarnflashRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void storesAnswerAlike_data();
    void storesAnswerAlike();
    void databaseAwayMidSession();
    void passwordMasked();
    void queryOfNothing();
    void stationIntoDatabase_data();
    void stationIntoDatabase();
    void stationOutlivesDatabase();

private:
    // The --record value of a kind, in the test's folder or cluster; empty
    // (the case skipped) for PostgreSQL without initdb.
    QString Store(const QString &kind, const QString &name);
    // One column of the rows, by id, straight from the database.
    QStringList Column(const QString &value, const QString &column);

    QTemporaryDir FDir;
    std::unique_ptr<PgCluster> FPg;
    int FDatabases = 0;
};

namespace {

QJsonObject Sample(int n, const QString &serial, const QString &slot, int status, const QString &started)
{
    return QJsonObject{
        {QStringLiteral("port"), QStringLiteral("/dev/serial/by-path/p%1").arg(n)},
        {QStringLiteral("slot"), slot},
        {QStringLiteral("status"), status},
        {QStringLiteral("code"), status == 0 ? 0 : 19},
        {QStringLiteral("stage"), status == 0 ? QJsonValue() : QJsonValue(QStringLiteral("descriptor"))},
        {QStringLiteral("message"), status == 0 ? QJsonValue() : QJsonValue(QStringLiteral("Не совпадает тип"))},
        {QStringLiteral("bytes"), 2048},
        {QStringLiteral("seconds"), 0.25 * n},
        {QStringLiteral("deviceLines"), QJsonArray{QStringLiteral("ZARN boot loader 2.1")}},
        {QStringLiteral("started"), started},
        {QStringLiteral("serialNumber"), serial.isEmpty() ? QJsonValue() : QJsonValue(serial)},
        {QStringLiteral("image"), QJsonObject{{QStringLiteral("typeName"), QStringLiteral("RTK3817-C42")},
                                              {QStringLiteral("version"), QStringLiteral("1.7")}}},
    };
}

// Four devices over two slots and two offsets of local time.
QList<QJsonObject> Samples()
{
    return {
        Sample(1, QStringLiteral("A1"), QStringLiteral("1"), 0, QStringLiteral("2027-01-04T10:00:00.000+01:00")),
        Sample(2, QStringLiteral("B2"), QStringLiteral("2"), 1, QStringLiteral("2027-01-04T09:30:00.000Z")),
        Sample(3, QString(), QStringLiteral("1"), 3, QStringLiteral("2027-01-04T12:00:00.500+03:00")),
        Sample(4, QStringLiteral("A1"), QStringLiteral("2"), 0, QStringLiteral("2027-01-04T11:00:00.000Z")),
    };
}

QList<int> Ports(const QList<QJsonObject> &records)
{
    QList<int> ports;
    for (const QJsonObject &record : records)
        ports << record.value(QStringLiteral("port")).toString().right(1).toInt();
    return ports;
}

} // namespace

void TestZarnflashRecords::initTestCase()
{
    QVERIFY(FDir.isValid());
    if (PgCluster::binDir().isEmpty())
        return;
    FPg = std::make_unique<PgCluster>();
    QVERIFY2(FPg->create(QStringLiteral("records0")), qPrintable(FPg->error()));
}

void TestZarnflashRecords::cleanupTestCase()
{
    FPg.reset();
}

QString TestZarnflashRecords::Store(const QString &kind, const QString &name)
{
    if (kind == QLatin1String("file"))
        return FDir.filePath(name + QStringLiteral(".jsonl"));
    if (kind == QLatin1String("sqlite"))
        return QStringLiteral("sqlite:") + FDir.filePath(name + QStringLiteral(".db"));
    if (!FPg)
        return QString();
    // A database per case: each starts empty.
    const QString database = QStringLiteral("records%1").arg(++FDatabases);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
        db.setHostName(FPg->socketDir());
        db.setPort(QUrlQuery(QUrl(FPg->url())).queryItemValue(QStringLiteral("port")).toInt());
        db.setUserName(QStringLiteral("zarn"));
        db.setDatabaseName(QStringLiteral("records0"));
        if (!db.open() || !QSqlQuery(db).exec(QStringLiteral("CREATE DATABASE %1").arg(database)))
            return QString();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    return QString(FPg->url()).replace(QStringLiteral("records0"), database);
}

QStringList TestZarnflashRecords::Column(const QString &value, const QString &column)
{
    QStringList values;
    {
        TRecordDatabase store(value, QString());
        if (!store.Open().isEmpty())
            return {QStringLiteral("not opened")};
    }
    // The store's own connection is gone; a plain one reads the table.
    const bool sqlite = RecordKind(value) == TRecordKind::Sqlite;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"),
                                                    QStringLiteral("reader"));
        if (sqlite)
            db.setDatabaseName(value.mid(7));
        else {
            const QUrl url(value);
            db.setHostName(FPg->socketDir());
            db.setPort(QUrlQuery(url).queryItemValue(QStringLiteral("port")).toInt());
            db.setUserName(QStringLiteral("zarn"));
            db.setDatabaseName(url.path().mid(1));
        }
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(QStringLiteral("SELECT %1 FROM zarn_records ORDER BY id").arg(column));
            while (query.next())
                values << query.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    return values;
}

void TestZarnflashRecords::storesAnswerAlike_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("file") << QStringLiteral("file");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

void TestZarnflashRecords::storesAnswerAlike()
{
    QFETCH(QString, kind);
    const QString value = Store(kind, QStringLiteral("alike"));
    if (value.isEmpty())
        QSKIP("no PostgreSQL (initdb) here");
    {
        std::unique_ptr<TRecordStore> store;
        QCOMPARE(OpenRecordStore(value, QStringLiteral("line-3"), store), QString());
        for (const QJsonObject &record : Samples())
            QCOMPARE(store->Keep(record), QString());
    }
    struct TQuery
    {
        TRecordFilter Filter;
        QList<int> Ports;
    };
    const TQuery queries[] = {
        {{}, {1, 2, 3, 4}},
        {{QStringLiteral("A1"), QString(), QString(), false}, {1, 4}},
        {{QString(), QStringLiteral("2"), QString(), false}, {2, 4}},
        {{QString(), QString(), QString(), true}, {2, 3}},
        // 09:30Z: 09:00Z and 09:00:00.500Z (noon at +03:00) before it, 09:30Z
        // itself and 11:00Z not.
        {{QString(), QString(), UtcStamp(QStringLiteral("2027-01-04T11:30:00+02:00")), false}, {2, 4}},
        {{QStringLiteral("A1"), QString(), UtcStamp(QStringLiteral("2027-01-04T09:30:00Z")), false}, {4}},
    };
    for (const TQuery &query : queries) {
        QList<QJsonObject> records;
        QString reason;
        QVERIFY2(ReadRecords(value, query.Filter, records, reason), qPrintable(reason));
        QCOMPARE(Ports(records), query.Ports);
    }
    // Read back whole, field for field.
    QList<QJsonObject> all;
    QString reason;
    QVERIFY(ReadRecords(value, {}, all, reason));
    QCOMPARE(all, Samples());
    if (kind != QLatin1String("file")) {
        QCOMPARE(Column(value, QStringLiteral("station")), QStringList(4, QStringLiteral("line-3")));
        QCOMPARE(Column(value, QStringLiteral("serial_number")),
                 (QStringList{QStringLiteral("A1"), QStringLiteral("B2"), QString(), QStringLiteral("A1")}));
        QCOMPARE(Column(value, QStringLiteral("image_type_name")), QStringList(4, QStringLiteral("RTK3817-C42")));
        QCOMPARE(Column(value, QStringLiteral("started_utc")).first(), QStringLiteral("2027-01-04T09:00:00.000Z"));
    }
    // The program: the same answer, as JSON lines and as a table.
    const TRunResult json = RunZarnflash({QStringLiteral("records"), QStringLiteral("--record"), value,
                                          QStringLiteral("--failed"), QStringLiteral("--json")});
    QCOMPARE(json.ExitCode, 0);
    QCOMPARE(JsonLines(json.Out), (QList<QJsonObject>{Samples()[1], Samples()[2]}));
    const TRunResult table = RunZarnflash(
        {QStringLiteral("records"), QStringLiteral("--record"), value, QStringLiteral("--serial"), QStringLiteral("B2")});
    QCOMPARE(table.ExitCode, 0);
    const QStringList lines = table.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith(QLatin1String("started")), qPrintable(table.Out));
    QVERIFY2(lines[1].contains(QLatin1String("/dev/serial/by-path/p2")) && lines[1].contains(QLatin1String("B2"))
                 && lines[1].contains(QStringLiteral("Не совпадает тип")),
             qPrintable(table.Out));
}

void TestZarnflashRecords::databaseAwayMidSession()
{
    const QString value = Store(QStringLiteral("postgresql"), QString());
    if (value.isEmpty())
        QSKIP("no PostgreSQL (initdb) here");
    const QList<QJsonObject> samples = Samples();
    TRecordDatabase store(value, QStringLiteral("line-1"));
    QCOMPARE(store.Open(), QString());
    QCOMPARE(store.Keep(samples[0]), QString());
    // Away: the row waits and the station is told so.
    QVERIFY(FPg->stop());
    const QString reason = store.Keep(samples[1]);
    QVERIFY2(!reason.isEmpty(), "a row kept with the database away");
    QCOMPARE(store.Waiting(), 1);
    QVERIFY2(store.NotKeptNote().contains(QStringLiteral("ждут в памяти: 1")), qPrintable(store.NotKeptNote()));
    // Back: the next row brings the waiting one before it.
    QVERIFY2(FPg->start(), qPrintable(FPg->error()));
    QCOMPARE(store.Keep(samples[2]), QString());
    QCOMPARE(store.Waiting(), 0);
    // Away again, back with no row after: the timer writes it.
    QVERIFY(FPg->stop());
    QVERIFY(!store.Keep(samples[3]).isEmpty());
    QVERIFY2(FPg->start(), qPrintable(FPg->error()));
    QTRY_COMPARE_WITH_TIMEOUT(store.Waiting(), 0, 10000);
    QList<QJsonObject> records;
    QString readReason;
    QVERIFY2(ReadRecords(value, {}, records, readReason), qPrintable(readReason));
    QCOMPARE(records, samples);
    // Too many waiting: the store says it is full, nothing dropped.
    QVERIFY(FPg->stop());
    for (int i = 0; i < TRecordDatabase::MAX_WAITING; ++i) {
        QVERIFY(!store.Full());
        store.Keep(samples[0]);
    }
    QVERIFY(store.Full());
    QVERIFY2(FPg->start(), qPrintable(FPg->error()));
    QCOMPARE(store.Keep(samples[1]), QString());
    QVERIFY(!store.Full());
    records.clear();
    QVERIFY(ReadRecords(value, {}, records, readReason));
    QCOMPARE(records.size(), 4 + TRecordDatabase::MAX_WAITING + 1);
    // Away at the end: what waits is written if it can be, else handed back
    // whole, never dropped.
    QVERIFY(FPg->stop());
    QVERIFY(!store.Keep(samples[2]).isEmpty());
    QVERIFY(!store.Keep(samples[3]).isEmpty());
    QCOMPARE(store.Finish(), (QList<QJsonObject>{samples[2], samples[3]}));
    QCOMPARE(store.Waiting(), 0);
    QVERIFY2(FPg->start(), qPrintable(FPg->error()));
    QCOMPARE(store.Keep(samples[0]), QString());
    QCOMPARE(store.Finish(), QList<QJsonObject>());
}

// A query of a store that is not there says so: no empty answer, and no
// SQLite file made by asking it.
void TestZarnflashRecords::queryOfNothing()
{
    const QString missing = FDir.filePath(QStringLiteral("never-kept.db"));
    const struct
    {
        QString Value, Error;
    } cases[] = {
        {QStringLiteral("sqlite:") + missing, QStringLiteral("sqlite:%1: нет такого файла или папки\n").arg(missing)},
        {missing, QStringLiteral("%1: нет такого файла или папки\n").arg(missing)},
        {FDir.path(), QStringLiteral("%1: это папка\n").arg(FDir.path())},
    };
    for (const auto &c : cases) {
        const TRunResult run = RunZarnflash({QStringLiteral("records"), QStringLiteral("--record"), c.Value});
        QCOMPARE(run.ExitCode, 2);
        QCOMPARE(run.Err, c.Error);
        QVERIFY(run.Out.isEmpty());
    }
    QVERIFY(!QFileInfo::exists(missing));
}

void TestZarnflashRecords::passwordMasked()
{
    const QString secret = QStringLiteral("s3cr3t-pw");
    const struct
    {
        QString Given, Shown;
    } names[] = {
        {QStringLiteral("postgresql://op:%1@db.example:5433/line").arg(secret),
         QStringLiteral("postgresql://op:***@db.example:5433/line")},
        {QStringLiteral("postgresql:///line?host=/run/pg&password=%1&user=op").arg(secret),
         QStringLiteral("postgresql:///line?host=/run/pg&password=***&user=op")},
        {QStringLiteral("postgresql://op@db.example/line"), QStringLiteral("postgresql://op@db.example/line")},
    };
    for (const auto &name : names)
        QCOMPARE(MaskedRecordName(name.Given), name.Shown);
    // A server that is not there, told about in both commands.
    const QString url = QStringLiteral("postgresql://op:%1@127.0.0.1:1/line").arg(secret);
    QVERIFY(WriteFile(FDir.filePath(QStringLiteral("fw.bin")), MakeImage(PatternBody(2))));
    const TRunResult station = RunZarnflash({QStringLiteral("station"), QStringLiteral("--no-log"),
                                             QStringLiteral("--port"), FDir.filePath(QStringLiteral("none*")),
                                             QStringLiteral("--record"), url, FDir.filePath(QStringLiteral("fw.bin"))});
    const TRunResult records = RunZarnflash({QStringLiteral("records"), QStringLiteral("--record"), url});
    for (const TRunResult &run : {station, records}) {
        QCOMPARE(run.ExitCode, 2);
        QVERIFY2(run.Err.startsWith(QStringLiteral("postgresql://op:***@127.0.0.1:1/line: база данных недоступна: ")),
                 qPrintable(run.Err));
        QVERIFY(!run.Err.contains(secret) && !run.Out.contains(secret));
    }
}

void TestZarnflashRecords::stationIntoDatabase_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

void TestZarnflashRecords::stationIntoDatabase()
{
    QFETCH(QString, kind);
    if (SimProcess::programPath().isEmpty())
        QSKIP("zarnsim is not built");
    const QString value = Store(kind, QStringLiteral("station"));
    if (value.isEmpty())
        QSKIP("no PostgreSQL (initdb) here");
    QTemporaryDir rack;
    QVERIFY(rack.isValid());
    const QByteArray body = PatternBody(16, 5);
    QVERIFY(WriteFile(rack.filePath(QStringLiteral("fw.bin")), MakeImage(body)));
    SimProcess good{{QStringLiteral("--link"), rack.filePath(QStringLiteral("slot1"))}};
    SimProcess refusing{{QStringLiteral("--link"), rack.filePath(QStringLiteral("slot2")),
                         QStringLiteral("--reject-descriptor"), QStringLiteral("19")}};
    QVERIFY(good.start());
    QVERIFY(refusing.start());
    const TRunResult run = RunZarnflash(
        {QStringLiteral("station"), QStringLiteral("--no-log"), QStringLiteral("--port"),
         rack.filePath(QStringLiteral("slot*")), QStringLiteral("--baud"), QStringLiteral("115200"),
         QStringLiteral("--record"), value, QStringLiteral("--station"), QStringLiteral("line-7"),
         QStringLiteral("--count"), QStringLiteral("2"), rack.filePath(QStringLiteral("fw.bin"))});
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(!run.Err.contains(QStringLiteral("не сохранён")), qPrintable(run.Err));
    const TRunResult json = RunZarnflash({QStringLiteral("records"), QStringLiteral("--record"), value,
                                          QStringLiteral("--json")});
    QCOMPARE(json.ExitCode, 0);
    const QList<QJsonObject> records = JsonLines(json.Out);
    QCOMPARE(records.size(), 2);
    QMap<QString, QJsonObject> byPort;
    for (const QJsonObject &record : records)
        byPort[record.value(QStringLiteral("port")).toString()] = record;
    const QJsonObject written = byPort.value(rack.filePath(QStringLiteral("slot1")));
    const QJsonObject refused = byPort.value(rack.filePath(QStringLiteral("slot2")));
    QCOMPARE(written.value(QStringLiteral("status")).toInt(), 0);
    QCOMPARE(written.value(QStringLiteral("bytes")).toInt(), body.size());
    QCOMPARE(written.value(QStringLiteral("device")).toString(), good.portPath());
    QCOMPARE(refused.value(QStringLiteral("stage")).toString(), QStringLiteral("descriptor"));
    QCOMPARE(refused.value(QStringLiteral("code")).toInt(), 19);
    QCOMPARE(Column(value, QStringLiteral("station")), QStringList(2, QStringLiteral("line-7")));
    QCOMPARE(Column(value, QStringLiteral("image_type_name")), QStringList(2, QStringLiteral("RTK3817-C42")));
}

// A station whose server goes away between two devices: the second device
// is written, its row said not kept, and it arrives once the server is back,
// with the session still running.
void TestZarnflashRecords::stationOutlivesDatabase()
{
    if (SimProcess::programPath().isEmpty())
        QSKIP("zarnsim is not built");
    const QString value = Store(QStringLiteral("postgresql"), QString());
    if (value.isEmpty())
        QSKIP("no PostgreSQL (initdb) here");
    QTemporaryDir rack;
    QVERIFY(rack.isValid());
    QVERIFY(WriteFile(rack.filePath(QStringLiteral("fw.bin")), MakeImage(PatternBody(8, 2))));
    const auto rows = [&value] {
        QList<QJsonObject> records;
        QString reason;
        return ReadRecords(value, {}, records, reason) ? int(records.size()) : -1;
    };
    SimProcess first{{QStringLiteral("--link"), rack.filePath(QStringLiteral("slot1"))}};
    QVERIFY(first.start());
    QProcess station;
    station.start(QStringLiteral(ZARNFLASH_PATH),
                  {QStringLiteral("station"), QStringLiteral("--no-log"), QStringLiteral("--port"),
                   rack.filePath(QStringLiteral("slot*")), QStringLiteral("--baud"), QStringLiteral("115200"),
                   QStringLiteral("--record"), value, rack.filePath(QStringLiteral("fw.bin"))});
    QTRY_COMPARE_WITH_TIMEOUT(rows(), 1, 20000);
    QVERIFY(FPg->stop());
    SimProcess second{{QStringLiteral("--link"), rack.filePath(QStringLiteral("slot2"))}};
    QVERIFY(second.start());
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += station.readAllStandardError()).contains("не сохранён"), 20000);
    QVERIFY2(err.contains("результатов ждут в памяти: 1"), err.constData());
    QVERIFY2(FPg->start(), qPrintable(FPg->error()));
    QTRY_COMPARE_WITH_TIMEOUT(rows(), 2, 20000);
    QCOMPARE(station.state(), QProcess::Running);
    ::kill(pid_t(station.processId()), SIGINT);
    QVERIFY(station.waitForFinished(20000));
    QList<QJsonObject> records;
    QString reason;
    QVERIFY(ReadRecords(value, {}, records, reason));
    QCOMPARE(records[1].value(QStringLiteral("port")).toString(), rack.filePath(QStringLiteral("slot2")));
    QCOMPARE(records[1].value(QStringLiteral("status")).toInt(), 0);
}

QTEST_GUILESS_MAIN(TestZarnflashRecords)
#include "test_zarnflash_records.moc"
