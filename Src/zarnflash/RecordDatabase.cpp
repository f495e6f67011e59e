/*
 * Writes result records as rows of an SQLite or PostgreSQL table and holds them in memory while
 * the database cannot take them. Open() has to come first: it registers the connection and makes
 * the tables. After that Keep() appends to FWaiting and WriteWaiting() empties it from the front,
 * connecting when needed, and a timer repeats this until nothing waits. Columns drives both the
 * CREATE and the INSERT statement, but the whole record is stored as JSON too, and that is what
 * Read() gives back. Open(), Keep() and the steps under them return an empty string for success, a
 * reason otherwise.
 */
#include "zarnflash/RecordDatabase.h"
#include "ZarnflashTr.h"

#include <utility>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <iterator>

namespace {

// The schema this build writes; a database made by a newer one is left alone.
constexpr int SCHEMA_VERSION = 1;

// Waiting rows are tried again this often while the database is away.
constexpr int RETRY_EVERY_MS = 2000;

// A column per field of the record: its JSON name (inside "image" for
// "image.x"), the column and its kind.
struct TColumn
{
    const char *Field;
    const char *Name;
    char Kind; // 'i' integer, 'r' real, 't' text, 'j' JSON text
};

// The order here is the order of the names in the INSERT and of the values bound to it. A new
// entry reaches only tables created afterwards, because CREATE TABLE IF NOT EXISTS leaves an
// existing table as it is.
const TColumn Columns[] = {
    {"slot", "slot", 't'},
    {"port", "port", 't'},
    {"status", "status", 'i'},
    {"code", "code", 'i'},
    {"text", "text", 't'},
    {"stage", "stage", 't'},
    {"address", "address", 'i'},
    {"lastAddress", "last_address", 'i'},
    {"replies", "replies", 'i'},
    {"requests", "requests", 'i'},
    {"message", "message", 't'},
    {"bytes", "bytes", 'i'},
    {"blocks", "blocks", 'i'},
    {"totalBytes", "total_bytes", 'i'},
    {"seconds", "seconds", 'r'},
    {"bytesPerSecond", "bytes_per_second", 'r'},
    {"deviceLines", "device_lines", 'j'},
    {"warning", "warning", 't'},
    {"started", "started", 't'},
    {"device", "device", 't'},
    {"serialNumber", "serial_number", 't'},
    {"vidPid", "vid_pid", 't'},
    {"image.file", "image_file", 't'},
    {"image.bodyCrc", "image_body_crc", 't'},
    {"image.type", "image_type", 't'},
    {"image.typeName", "image_type_name", 't'},
    {"image.version", "image_version", 't'},
};

QString SqlType(char kind)
{
    return kind == 'i' ? QStringLiteral("BIGINT") : kind == 'r' ? QStringLiteral("DOUBLE PRECISION")
                                                              : QStringLiteral("TEXT");
}

QJsonValue Field(const QJsonObject &record, const QString &field)
{
    // "image.bodyCrc" has its dot at 5, so "bodyCrc" is looked up inside "image". If the record
    // has no image, toObject() gives an empty object and the result is undefined, which Bound()
    // turns into NULL.
    const int dot = int(field.indexOf(QLatin1Char('.')));
    if (dot < 0)
        return record.value(field);
    return record.value(field.left(dot)).toObject().value(field.mid(dot + 1));
}

QVariant Bound(const QJsonValue &value, char kind)
{
    // A missing field is stored as a NULL of the column's own kind, not as 0 or an empty text, so
    // a query can tell unknown from zero.
    if (value.isNull() || value.isUndefined())
        return kind == 'i' ? QVariant(QMetaType::fromType<qlonglong>())
               : kind == 'r' ? QVariant(QMetaType::fromType<double>())
                             : QVariant(QMetaType::fromType<QString>());
    switch (kind) {
    case 'i':
        // JSON numbers are read as doubles here, so whole values are exact up to 2^53 and a
        // fraction is cut: 1.9 is stored as 1.
        return QVariant(qlonglong(value.toDouble()));
    case 'r':
        return QVariant(value.toDouble());
    case 'j':
        return QString::fromUtf8(value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                                 : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return value.isString() ? value.toString() : value.toVariant().toString();
    }
}

QString Reason(const QSqlError &error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    text = text.simplified();
    return text.isEmpty() ? TZarnflashTr::tr("нет ответа базы данных") : text;
}

} // namespace

// The object's address in the connection name keeps it apart from other live instances, since Qt
// finds connections by name in one list for the whole process.
TRecordDatabase::TRecordDatabase(const QString &value, const QString &station)
    : FValue(value), FShown(MaskedRecordName(value)), FStation(station),
      FConnection(QStringLiteral("zarn-records-%1").arg(quintptr(this), 0, 16))
{
    FRetry.setInterval(RETRY_EVERY_MS);
    QObject::connect(&FRetry, &QTimer::timeout, &FRetry, [this] {
        if (WriteWaiting().isEmpty())
            FRetry.stop();
    });
}

TRecordDatabase::~TRecordDatabase()
{
    // The last chance for rows still waiting.
    if (!FWaiting.isEmpty())
        WriteWaiting();
    // Open() may not have got as far as registering a connection. Database() returns a temporary
    // handle that is gone at the end of its statement, and removeDatabase() needs that no handle
    // is still in use.
    if (QSqlDatabase::contains(FConnection)) {
        Database().close();
        QSqlDatabase::removeDatabase(FConnection);
    }
}

QList<QJsonObject> TRecordDatabase::Finish()
{
    // One last try, then whatever is still unwritten goes to the caller. FWaiting is left empty,
    // so the destructor does not try these rows again.
    FRetry.stop();
    WriteWaiting();
    return std::exchange(FWaiting, {});
}

QSqlDatabase TRecordDatabase::Database() const
{
    return QSqlDatabase::database(FConnection, false);
}

QString TRecordDatabase::Open()
{
    const bool sqlite = RecordKind(FValue) == TRecordKind::Sqlite;
    const QString driver = sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
    if (!QSqlDatabase::isDriverAvailable(driver))
        return TZarnflashTr::tr("нет драйвера Qt SQL %1 (пакет %2)")
            .arg(driver, sqlite ? QStringLiteral("libqt6sql6-sqlite") : QStringLiteral("libqt6sql6-psql"));
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, FConnection);
    if (sqlite) {
        const QString file = FValue.mid(int(qstrlen("sqlite:")));
        if (file.isEmpty())
            return TZarnflashTr::tr("не указан файл базы (sqlite:FILE)");
        db.setDatabaseName(file);
        // Two stations on one file wait for each other's row.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    } else {
        const QUrl url(FValue);
        const QUrlQuery query(url);
        const QString name = url.path().mid(1);
        if (!url.isValid() || name.isEmpty())
            return TZarnflashTr::tr("нужен адрес postgresql://[user@]host[:port]/db");
        db.setDatabaseName(name);
        db.setHostName(url.host().isEmpty() ? query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded)
                                            : url.host());
        // url.port() is -1 when the address has none, and toInt() gives 0 for an absent parameter;
        // setPort() is then skipped and the driver's default holds.
        const int port = url.port() > 0 ? url.port() : query.queryItemValue(QStringLiteral("port")).toInt();
        if (port > 0)
            db.setPort(port);
        db.setUserName(url.userName().isEmpty() ? query.queryItemValue(QStringLiteral("user")) : url.userName());
        // Better kept in PGPASSWORD or ~/.pgpass, which libpq reads itself.
        const QString password = url.password().isEmpty() ? query.queryItemValue(QStringLiteral("password"))
                                                           : url.password();
        if (!password.isEmpty())
            db.setPassword(password);
        db.setConnectOptions(QStringLiteral("connect_timeout=5"));
    }
    const QString reason = Connect();
    return reason.isEmpty() ? MakeTables() : reason;
}

QString TRecordDatabase::Connect()
{
    QSqlDatabase db = Database();
    // isOpen() tells whether this side opened the connection, not whether the server is still
    // there. WriteWaiting() therefore closes it after a failed insert, or this early return would
    // keep a dead one in use.
    if (db.isOpen())
        return QString();
    if (!db.open()) {
        const QString reason = Reason(db.lastError());
        db.close();
        return TZarnflashTr::tr("база данных недоступна: ") + reason;
    }
    // The server's notices ("already exists, skipping") would go to
    // standard error under the board.
    if (RecordKind(FValue) == TRecordKind::Postgresql)
        QSqlQuery(db).exec(QStringLiteral("SET client_min_messages TO warning"));
    return QString();
}

QString TRecordDatabase::MakeTables()
{
    QStringList columns{QStringLiteral("station TEXT")};
    for (const TColumn &column : Columns)
        columns << QStringLiteral("%1 %2").arg(QLatin1String(column.Name), SqlType(column.Kind));
    columns << QStringLiteral("started_utc TEXT") << QStringLiteral("record TEXT NOT NULL");
    const bool sqlite = RecordKind(FValue) == TRecordKind::Sqlite;
    const QString id = sqlite ? QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT")
                              : QStringLiteral("id BIGSERIAL PRIMARY KEY");
    QSqlQuery query(Database());
    const QStringList statements{
        QStringLiteral("CREATE TABLE IF NOT EXISTS zarn_schema (version INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS zarn_records (%1, %2)").arg(id, columns.join(QStringLiteral(", "))),
    };
    for (const QString &statement : statements)
        if (!query.exec(statement))
            return TZarnflashTr::tr("таблицы не созданы: ") + Reason(query.lastError());
    if (!query.exec(QStringLiteral("SELECT MAX(version) FROM zarn_schema")))
        return TZarnflashTr::tr("таблица zarn_schema не читается: ") + Reason(query.lastError());
    // MAX() over an empty table yields one row holding NULL, so a null version means that none was
    // recorded yet. Two stations that both insert version 1 leave the maximum at 1.
    const QVariant version = query.next() ? query.value(0) : QVariant();
    if (version.isNull()) {
        if (!query.exec(QStringLiteral("INSERT INTO zarn_schema (version) VALUES (%1)").arg(SCHEMA_VERSION)))
            return TZarnflashTr::tr("версия схемы не записана: ") + Reason(query.lastError());
    } else if (version.toInt() > SCHEMA_VERSION)
        return TZarnflashTr::tr("схема базы новее этой программы: версия %1, а эта знает %2")
            .arg(version.toInt())
            .arg(SCHEMA_VERSION);
    return QString();
}

QString TRecordDatabase::Keep(const QJsonObject &record)
{
    // The new record goes behind the older ones and all are tried, so an empty reason means that
    // nothing waits any more, not just that this record was written.
    FWaiting << record;
    const QString reason = WriteWaiting();
    if (!reason.isEmpty() && !FRetry.isActive())
        FRetry.start();
    return reason;
}

QString TRecordDatabase::NotKeptNote() const
{
    return TZarnflashTr::tr("результатов ждут в памяти: %1, будут записаны, когда база вернётся").arg(FWaiting.size());
}

QString TRecordDatabase::WriteWaiting()
{
    QStringList names{QStringLiteral("station")};
    for (const TColumn &column : Columns)
        names << QLatin1String(column.Name);
    names << QStringLiteral("started_utc") << QStringLiteral("record");
    // The names, the question marks and the bindings below must agree in number and order:
    // station, the Columns entries, started_utc, record.
    const QString insert = QStringLiteral("INSERT INTO zarn_records (%1) VALUES (%2)")
                               .arg(names.join(QStringLiteral(", ")),
                                    QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
    while (!FWaiting.isEmpty()) {
        const QString reason = Connect();
        if (!reason.isEmpty())
            return reason;
        // A reference into the queue, valid until removeFirst(). A row leaves only after its
        // insert succeeded, and a failure ends the loop, so rows are stored in the order they were
        // kept.
        const QJsonObject &record = FWaiting.first();
        QSqlQuery query(Database());
        query.prepare(insert);
        query.addBindValue(FStation);
        for (const TColumn &column : Columns)
            query.addBindValue(Bound(Field(record, QLatin1String(column.Field)), column.Kind));
        query.addBindValue(UtcStamp(record.value(QStringLiteral("started")).toString()));
        query.addBindValue(QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
        if (!query.exec()) {
            const QString why = Reason(query.lastError());
            // Connected again on the next try: a lost connection stays
            // lost until then.
            Database().close();
            return TZarnflashTr::tr("строка не записана в базу: ") + why;
        }
        FWaiting.removeFirst();
    }
    return QString();
}

bool TRecordDatabase::Read(const TRecordFilter &filter, QList<QJsonObject> &records, QString &reason)
{
    // Each condition with a question mark adds its value in the same step, which keeps the two
    // lists in line. A slot together with FailedOnly gives "WHERE slot = ? AND status <> 0" and
    // one value.
    QStringList where;
    QVariantList values;
    if (!filter.Serial.isEmpty()) {
        where << QStringLiteral("serial_number = ?");
        values << filter.Serial;
    }
    if (!filter.Slot.isEmpty()) {
        where << QStringLiteral("slot = ?");
        values << filter.Slot;
    }
    // The column is TEXT, so this compares characters: SinceUtc has to be in the form that
    // UtcStamp() gives the stored times.
    if (!filter.SinceUtc.isEmpty()) {
        where << QStringLiteral("started_utc >= ?");
        values << filter.SinceUtc;
    }
    // A row whose status is NULL is not selected either, since NULL <> 0 is not true in SQL.
    if (filter.FailedOnly)
        where << QStringLiteral("status <> 0");
    QString select = QStringLiteral("SELECT record FROM zarn_records");
    if (!where.isEmpty())
        select += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    select += QStringLiteral(" ORDER BY id");
    QSqlQuery query(Database());
    query.setForwardOnly(true);
    query.prepare(select);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        reason = TZarnflashTr::tr("записи не прочитаны: ") + Reason(query.lastError());
        return false;
    }
    while (query.next())
        records << QJsonDocument::fromJson(query.value(0).toString().toUtf8()).object();
    return true;
}
