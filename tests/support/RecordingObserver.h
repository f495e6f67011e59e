#pragma once
// An upload observer that keeps what it hears, for tests to compare.

#include "Common/upload/UploadObserver.h"

#include <QByteArray>
#include <QList>
#include <QPair>

struct RecordingObserver : TUploadObserver
{
    QList<QPair<TStage, int>> Stages; // stage and address, as entered
    int Written = 0;
    int Total = 0;
    int Blocks = 0;
    QList<int> Retries;               // each attempt announced; 0 for an answer after them
    int Attempts = 0;                 // of how many, as last announced
    QList<QByteArray> Lines;
    QList<QByteArray> Entries;
    QList<TOutcome> Outcomes;

    void StageEntered(TStage stage, int address) override { Stages.append({stage, address}); }
    void BlockWritten(int written, int total) override
    {
        Written = written;
        Total = total;
        ++Blocks;
    }
    void Retrying(int attempt, int attempts) override
    {
        Retries << attempt;
        Attempts = attempts;
    }
    void RetryAnswered() override { Retries << 0; }
    void DeviceLine(const QByteArray &text, const QByteArray &entry) override
    {
        Lines << text;
        Entries << entry;
    }
    void Finished(const TOutcome &outcome) override { Outcomes << outcome; }
};
