#pragma once
// The store a --record value names: a plain path is the record file,
// "sqlite:FILE" an SQLite database, "postgresql://[user@]host[:port]/db" or
// "postgresql:///db?host=/socket/dir" a PostgreSQL one. The same value
// names what `zarnflash records` reads.

#include "zarnflash/RecordStore.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

enum class TRecordKind { File, Sqlite, Postgresql };

TRecordKind RecordKind(const QString &value);

// The value as messages show it: a password in a URL becomes "***".
QString MaskedRecordName(const QString &value);

// Which records `zarnflash records` shows.
struct TRecordFilter
{
    QString Serial; // serialNumber, when given
    QString Slot;   // slot, when given
    QString SinceUtc; // "yyyy-MM-ddTHH:mm:ss.zzzZ", when given
    bool FailedOnly = false;
};

// "2027-01-04", "2027-01-04T10:00", with or without an offset (local time
// without): UTC in the form the filter and the database compare; empty
// when it is no time.
QString UtcStamp(const QString &given);

bool Matches(const QJsonObject &record, const TRecordFilter &filter);

// Opens the store of value for a station (station: its name in a
// database's rows). Empty on success, else the reason, to follow the
// masked name.
QString OpenRecordStore(const QString &value, const QString &station, std::unique_ptr<TRecordStore> &store);

// The records of value that match, oldest first; false with the reason
// when the store cannot be read.
bool ReadRecords(const QString &value, const TRecordFilter &filter, QList<QJsonObject> &records,
                 QString &reason);
