#include "zarnflash/SlotsFile.h"
#include "ZarnflashTr.h"

#include "zarnflash/Cli.h"

#include "Common/base/Errors.h"
#include "Common/base/ReadFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

QList<TSlotLabel> ParseSlots(const QString &file, const QByteArray &text)
{
    QList<TSlotLabel> found;
    QList<int> lines; // where each slot was given
    const QList<QByteArray> rows = text.split('\n');
    static const QRegularExpression space(QStringLiteral("\\s+"));
    for (int i = 0; i < rows.size(); ++i) {
        QString row = QString::fromUtf8(rows[i]);
        // A comment: from a "#" that starts the line or follows a space.
        static const QRegularExpression comment(QStringLiteral("(^|\\s)#.*$"));
        row.remove(comment);
        row = row.trimmed();
        if (row.isEmpty())
            continue;
        const int line = i + 1;
        const auto error = [&](const QString &reason) {
            return TUsageError(QStringLiteral("%1:%2: %3").arg(file).arg(line).arg(reason));
        };
        const QStringList fields = row.split(space);
        if (fields.size() == 1)
            throw error(TZarnflashTr::tr("нет порта после метки %1 (нужно: МЕТКА ПОРТ)").arg(fields[0]));
        if (fields.size() > 2)
            throw error(TZarnflashTr::tr("лишнее после порта %1: %2 (нужно: МЕТКА ПОРТ)")
                            .arg(fields[1], fields.mid(2).join(QLatin1Char(' '))));
        for (int j = 0; j < found.size(); ++j) {
            if (found[j].Label == fields[0])
                throw error(TZarnflashTr::tr("метка %1 уже есть в строке %2").arg(fields[0]).arg(lines[j]));
            if (found[j].Port == fields[1])
                throw error(TZarnflashTr::tr("порт %1 уже указан в строке %2").arg(fields[1]).arg(lines[j]));
        }
        found << TSlotLabel{fields[0], fields[1], QString()};
        lines << line;
    }
    if (found.isEmpty())
        throw TUsageError(TZarnflashTr::tr("%1: нет ни одного слота (строки: МЕТКА ПОРТ)").arg(file));
    return found;
}

// Read as every file the program takes is read: only a regular file (a FIFO
// would block the start), and the system's reason in its own words.
QList<TSlotLabel> ReadSlotsFile(const QString &file)
{
    QByteArray text;
    try {
        text = ReadWholeFile(file, TZarnflashTr::tr("файл слотов"));
    } catch (const TFileError &e) {
        throw TUsageError(e.Message());
    }
    return ParseSlots(file, text);
}
