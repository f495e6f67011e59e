#pragma once
// Where a station keeps the result of every device it wrote or refused, one
// call per device: the record file (RecordFile.h) or a database
// (RecordDatabase.h), as RecordStores.h makes them from --record.

#include <QJsonObject>
#include "ZarnflashTr.h"
#include <QList>
#include <QString>

class TRecordStore
{
public:
    virtual ~TRecordStore() = default;

    // The store as messages name it: "WHERE: результат ... не сохранён".
    virtual QString Where() const = 0;
    // Keeps one device's record: the fields of its upload's JSON result
    // (PortJson.h) and the station's own (started, device, serialNumber,
    // vidPid, image). Empty when kept, else the reason; what was kept
    // before is untouched either way.
    virtual QString Keep(const QJsonObject &record) = 0;
    // What became of the record Keep could not keep, after its reason.
    virtual QString NotKeptNote() const { return TZarnflashTr::tr("прежние строки файла целы"); }
    // True when the store can hold no more records it has not kept yet:
    // the station then takes no more devices.
    virtual bool Full() const { return false; }
    // At the end of a session: writes what still waits and hands back the
    // records it could not keep after all, so that none is dropped unsaid.
    virtual QList<QJsonObject> Finish() { return {}; }
    // A record Keep refused is still held, to be written later (a
    // database), rather than not kept at all (the file).
    virtual bool HoldsRefused() const { return false; }
};
