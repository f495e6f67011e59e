#pragma once
// A station's record: a file of JSON lines, one per device, that only ever
// grows by whole lines. Each line is written in one piece and is on the
// disk (fsync) before Append returns; a line the disk could not take whole
// is taken back, so that what is there stays a file of whole lines. Two
// stations appending to one file take turns, a line each.

#include "zarnflash/RecordStore.h"

#include <QByteArray>
#include <QString>

class TRecordFile : public TRecordStore
{
public:
    TRecordFile() = default;
    ~TRecordFile() override;
    TRecordFile(const TRecordFile &) = delete;
    TRecordFile &operator=(const TRecordFile &) = delete;

    // Opens path for appending (created when missing), following links only
    // as WriteRefusal allows. Empty on success, else the reason, to follow
    // "FILE: ".
    QString Open(const QString &path);
    const QString &Path() const { return FPath; }
    QString Where() const override { return FPath; }

    // The record as one compact JSON line (Append).
    QString Keep(const QJsonObject &record) override;

    // Appends line (no line break in it) and its line feed. Empty on
    // success, else the reason; the file is then as it was before.
    QString Append(const QByteArray &line);

private:
    QString FPath;
#ifdef Q_OS_WIN
    void *FHandle = nullptr; // a HANDLE
#else
    int FFd = -1;
#endif
};
