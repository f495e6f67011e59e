#pragma once
// A station's records in a database (Qt SQL: SQLite, PostgreSQL): a row per
// device with the record's fields as columns and the whole record as JSON
// text, committed before Keep returns. A database that has gone away keeps
// nothing lost: the rows not written wait in memory, in order, and are
// written on the next Keep or every few seconds once it is back.

#include "zarnflash/RecordStore.h"
#include "zarnflash/RecordStores.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimer>

class QSqlDatabase;

class TRecordDatabase : public TRecordStore
{
public:
    // Rows that may wait for the database before the station stops taking
    // devices.
    static constexpr int MAX_WAITING = 1000;

    // value: "sqlite:FILE" or a postgresql:// URL; station: the rows'
    // station.
    TRecordDatabase(const QString &value, const QString &station);
    ~TRecordDatabase() override;
    TRecordDatabase(const TRecordDatabase &) = delete;
    TRecordDatabase &operator=(const TRecordDatabase &) = delete;

    // Connects and makes the tables when missing. Empty on success, else the
    // reason.
    QString Open();

    QString Where() const override { return FShown; }
    QString Keep(const QJsonObject &record) override;
    QString NotKeptNote() const override;
    bool Full() const override { return FWaiting.size() >= MAX_WAITING; }
    QList<QJsonObject> Finish() override;
    bool HoldsRefused() const override { return true; }
    int Waiting() const { return int(FWaiting.size()); }

    bool Read(const TRecordFilter &filter, QList<QJsonObject> &records, QString &reason);

private:
    QSqlDatabase Database() const;
    // Writes the waiting rows, oldest first; empty when none is left.
    QString WriteWaiting();
    QString Connect();
    QString MakeTables();

    const QString FValue;
    const QString FShown;
    const QString FStation;
    const QString FConnection;
    QList<QJsonObject> FWaiting;
    QTimer FRetry;
};
