// zarnflash records --record FILE|URL [--serial S] [--slot L] [--since T]
// [--failed] [--json]: a station's records, from its file or its database,
// the same query for each.

#include "zarnflash/Cli.h"
#include "ZarnflashTr.h"
#include "zarnflash/Commands.h"
#include "zarnflash/RecordStores.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <algorithm>
#include <iterator>

namespace {

int RunRecords(const QStringList &args);

const TOptionSpec Options[] = {
    {"record", 0, "FILE", TOptionSpec::Required, QT_TRANSLATE_NOOP("zarnflash", "файл записей станции, sqlite:FILE или\n"
                                                 "postgresql://[user@]host[:port]/db")},
    {"serial", 0, "S", TOptionSpec::Plain, QT_TRANSLATE_NOOP("zarnflash", "только устройства с серийным номером S")},
    {"slot", 0, "L", TOptionSpec::Plain, QT_TRANSLATE_NOOP("zarnflash", "только гнездо L")},
    {"since", 0, "T", TOptionSpec::Plain, QT_TRANSLATE_NOOP("zarnflash", "начатые не раньше T (2027-01-04T10:00)")},
    {"failed", 0, nullptr, TOptionSpec::Plain, QT_TRANSLATE_NOOP("zarnflash", "только не записанные")},
    {"json", 0, nullptr, TOptionSpec::Plain, QT_TRANSLATE_NOOP("zarnflash", "по строке JSON на запись")},
};

// A field as the table shows it: "-" for none.
QString Cell(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return QStringLiteral("-");
    if (value.isString())
        return value.toString().isEmpty() ? QStringLiteral("-") : value.toString();
    return value.toVariant().toString();
}

QString Table(const QList<QJsonObject> &records)
{
    QList<QStringList> rows{{QStringLiteral("started"), QStringLiteral("slot"), QStringLiteral("port"),
                             QStringLiteral("serial"), QStringLiteral("status"), QStringLiteral("stage"),
                             QStringLiteral("result")}};
    for (const QJsonObject &r : records) {
        const QJsonValue message = r.value(QStringLiteral("message"));
        rows << QStringList{Cell(r.value(QStringLiteral("started"))), Cell(r.value(QStringLiteral("slot"))),
                            Cell(r.value(QStringLiteral("port"))), Cell(r.value(QStringLiteral("serialNumber"))),
                            Cell(r.value(QStringLiteral("status"))), Cell(r.value(QStringLiteral("stage"))),
                            Cell(message.isString() ? message : r.value(QStringLiteral("text")))};
    }
    QList<int> widths(rows.first().size(), 0);
    for (const QStringList &row : rows)
        for (int i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], int(row[i].size()));
    QString text;
    for (const QStringList &row : rows) {
        QString line;
        for (int i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i].leftJustified(widths[i] + 2) : row[i];
        text += line + QLatin1Char('\n');
    }
    return text;
}

} // namespace

const TCommandSpec RecordsCommand = {
    "records", "",
    QT_TRANSLATE_NOOP("zarnflash", "Записи станции (zarnflash station --record): подходящие под условия,\n"
    "последние внизу; из файла, из SQLite или из PostgreSQL одинаково."),
    Options, int(std::size(Options)), nullptr, RunRecords};

namespace {

int RunRecords(const QStringList &args)
{
    const TOptions options(args, RecordsCommand);
    if (!options.Positional().isEmpty())
        throw TUsageError(TZarnflashTr::tr("лишний аргумент %1").arg(options.Positional().first()));
    const QString value = options.Value(QStringLiteral("record"));
    if (value.isEmpty())
        throw TUsageError(TZarnflashTr::tr("не указаны записи (--record FILE)"));
    TRecordFilter filter;
    filter.Serial = options.Value(QStringLiteral("serial"));
    filter.Slot = options.Value(QStringLiteral("slot"));
    filter.FailedOnly = options.Has(QStringLiteral("failed"));
    if (options.Has(QStringLiteral("since"))) {
        filter.SinceUtc = UtcStamp(options.Value(QStringLiteral("since")));
        if (filter.SinceUtc.isEmpty())
            throw TUsageError(TZarnflashTr::tr("неверное время %1 (--since T): нужно 2027-01-04 или "
                                             "2027-01-04T10:00[:00][+01:00]")
                                  .arg(options.Value(QStringLiteral("since"))));
    }
    QList<QJsonObject> records;
    QString reason;
    if (!ReadRecords(value, filter, records, reason)) {
        Err(MaskedRecordName(value) + QStringLiteral(": ") + reason + QLatin1Char('\n'));
        return EXIT_USAGE;
    }
    if (options.Has(QStringLiteral("json"))) {
        QString text;
        for (const QJsonObject &record : records)
            text += QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
        Out(text);
    } else
        Out(Table(records));
    return EXIT_SUCCESS_ALL;
}

} // namespace
