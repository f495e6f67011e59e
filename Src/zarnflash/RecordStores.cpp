#include "zarnflash/RecordStores.h"
#include "ZarnflashTr.h"

#include "zarnflash/RecordFile.h"
#ifdef ZARN_RECORD_DATABASE
#include "zarnflash/RecordDatabase.h"
#endif

#include "Common/base/Reasons.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cerrno>

TRecordKind RecordKind(const QString &value)
{
    if (value.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive))
        return TRecordKind::Sqlite;
    if (value.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
        || value.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive))
        return TRecordKind::Postgresql;
    return TRecordKind::File;
}

QString MaskedRecordName(const QString &value)
{
    if (RecordKind(value) != TRecordKind::Postgresql)
        return value;
    // user:password@ in the authority, and password= in the query.
    static const QRegularExpression userInfo(QStringLiteral("^([a-zA-Z]+://[^/@:]*:)[^/@]*@"));
    static const QRegularExpression query(QStringLiteral("([?&]password=)[^&]*"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString masked = value;
    masked.replace(userInfo, QStringLiteral("\\1***@"));
    masked.replace(query, QStringLiteral("\\1***"));
    return masked;
}

QString UtcStamp(const QString &given)
{
    const QString text = given.trimmed();
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (date.isValid())
            time = date.startOfDay();
    }
    if (!time.isValid())
        return QString();
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

bool Matches(const QJsonObject &record, const TRecordFilter &filter)
{
    if (!filter.Serial.isEmpty() && record.value(QStringLiteral("serialNumber")).toString() != filter.Serial)
        return false;
    if (!filter.Slot.isEmpty() && record.value(QStringLiteral("slot")).toString() != filter.Slot)
        return false;
    if (filter.FailedOnly && record.value(QStringLiteral("status")).toInt() == 0)
        return false;
    if (!filter.SinceUtc.isEmpty()
        && UtcStamp(record.value(QStringLiteral("started")).toString()) < filter.SinceUtc)
        return false;
    return true;
}

QString OpenRecordStore(const QString &value, const QString &station, std::unique_ptr<TRecordStore> &store)
{
    if (RecordKind(value) == TRecordKind::File) {
        auto file = std::make_unique<TRecordFile>();
        const QString reason = file->Open(value);
        store = std::move(file);
        return reason;
    }
#ifdef ZARN_RECORD_DATABASE
    auto database = std::make_unique<TRecordDatabase>(value, station);
    const QString reason = database->Open();
    store = std::move(database);
    return reason;
#else
    Q_UNUSED(station);
    return TZarnflashTr::tr("базы данных в этой сборке zarnflash не поддерживаются");
#endif
}

namespace {

// Why path is no file to read records from (missing, a folder, a FIFO or a
// device, which would block the read); empty for a regular file.
QString NotAFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return ReasonText(ENOENT);
    if (info.isDir())
        return ReasonText(EISDIR);
    if (!info.isFile())
        return NotRegularFileReason(false);
    return QString();
}

bool ReadFile(const QString &path, const TRecordFilter &filter, QList<QJsonObject> &records, QString &reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = ReasonText(file);
        return false;
    }
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        // A last line cut short by a crash is no record.
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject() && Matches(document.object(), filter))
            records << document.object();
    }
    return true;
}

} // namespace

bool ReadRecords(const QString &value, const TRecordFilter &filter, QList<QJsonObject> &records,
                 QString &reason)
{
    // A query reads what a station kept: a file that is not there is no
    // empty record, and an SQLite file is not made by asking it.
    const TRecordKind kind = RecordKind(value);
    if (kind != TRecordKind::Postgresql) {
        reason = NotAFile(kind == TRecordKind::File ? value : value.mid(int(qstrlen("sqlite:"))));
        if (!reason.isEmpty())
            return false;
    }
    if (kind == TRecordKind::File)
        return ReadFile(value, filter, records, reason);
#ifdef ZARN_RECORD_DATABASE
    TRecordDatabase database(value, QString());
    reason = database.Open();
    return reason.isEmpty() && database.Read(filter, records, reason);
#else
    reason = TZarnflashTr::tr("базы данных в этой сборке zarnflash не поддерживаются");
    return false;
#endif
}
