// The cost of a station's record per device, in each store: the JSON-lines
// file (fsync'd), SQLite and PostgreSQL on a local socket (a cluster of its
// own, as the tests make it). Prints "record_<kind>_ms: X", the median of
// the per-record times over several rounds, each record committed before
// the next.

#include "PgCluster.h"

#include "zarnflash/RecordStores.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int RECORDS = 200;
constexpr int ROUNDS = 5;

QJsonObject Record(int n)
{
    return QJsonObject{
        {QStringLiteral("port"), QStringLiteral("/dev/serial/by-path/pci-0000:00:14.0-usb-0:2.%1:1.0-port0").arg(n % 16)},
        {QStringLiteral("status"), 0},
        {QStringLiteral("code"), 0},
        {QStringLiteral("text"), QStringLiteral("Операция выполнена успешно")},
        {QStringLiteral("bytes"), 65536},
        {QStringLiteral("blocks"), 1024},
        {QStringLiteral("totalBytes"), 65536},
        {QStringLiteral("seconds"), 6.21},
        {QStringLiteral("deviceLines"), QJsonArray{QStringLiteral("ZARN boot loader 2.1")}},
        {QStringLiteral("started"), QStringLiteral("2027-01-04T10:00:00.000+01:00")},
        {QStringLiteral("device"), QStringLiteral("/dev/ttyUSB%1").arg(n % 16)},
        {QStringLiteral("serialNumber"), QStringLiteral("FT%1").arg(n, 6, 10, QLatin1Char('0'))},
        {QStringLiteral("vidPid"), QStringLiteral("0403:6001")},
        {QStringLiteral("image"), QJsonObject{{QStringLiteral("file"), QStringLiteral("fw.bin")},
                                              {QStringLiteral("typeName"), QStringLiteral("RTK3817-C42")},
                                              {QStringLiteral("version"), QStringLiteral("1.7")}}},
    };
}

// Milliseconds per record over one round into a fresh store; < 0 on failure.
double Round(const QString &value)
{
    std::unique_ptr<TRecordStore> store;
    const QString reason = OpenRecordStore(value, QStringLiteral("bench"), store);
    if (!reason.isEmpty()) {
        std::fprintf(stderr, "record_bench: %s: %s\n", qPrintable(value), qPrintable(reason));
        return -1;
    }
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < RECORDS; ++i)
        if (!store->Keep(Record(i)).isEmpty())
            return -1;
    return double(timer.nsecsElapsed()) / 1e6 / RECORDS;
}

void Measure(const char *kind, const std::vector<QString> &values)
{
    std::vector<double> ms;
    for (const QString &value : values) {
        const double m = Round(value);
        if (m < 0) {
            std::printf("record_%s_ms: not measured\n", kind);
            return;
        }
        ms.push_back(m);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("record_%s_ms: %.3f (%.3f–%.3f)\n", kind, ms[ms.size() / 2], ms.front(), ms.back());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // On the disk, not a tmpfs: the file's fsync and SQLite's are real.
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/record-bench-XXXXXX"));
    if (!dir.isValid())
        return 1;
    std::vector<QString> files, sqlite, postgresql;
    for (int r = 0; r < ROUNDS; ++r) {
        files.push_back(dir.filePath(QStringLiteral("r%1.jsonl").arg(r)));
        sqlite.push_back(QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("r%1.db").arg(r)));
    }
    Measure("file", files);
    Measure("sqlite", sqlite);
    // Its cluster in the system's temporary folder, synced as a real one.
    PgCluster cluster(true);
    if (PgCluster::binDir().isEmpty() || !cluster.create(QStringLiteral("bench"))) {
        std::printf("record_postgresql_ms: not measured: %s\n", qPrintable(cluster.error()));
        return 0;
    }
    for (int r = 0; r < ROUNDS; ++r)
        postgresql.push_back(cluster.url());
    Measure("postgresql", postgresql);
    return 0;
}
