#pragma once
// Where a station keeps the result of every device it wrote or refused, one
// call per device. The record file (RecordFile.h) is one such store; a
// database could be another.

#include <QJsonObject>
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
};
