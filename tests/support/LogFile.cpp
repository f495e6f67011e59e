/*
 * Cuts the whole file at each CR LF and tests every piece against the stamp pattern before
 * dropping the stamp by its fixed length.
 */
#include "LogFile.h"

#include "SystemTexts.h"

#include <QFile>
#include <QRegularExpression>

QList<QByteArray> LogEntries(const QString &path)
{
    QList<QByteArray> entries;
    QFile file(path);
    // A log that cannot be opened gives the same empty list as a log without entries.
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    QByteArray all = file.readAll();
    static const QRegularExpression stamp(Texts::LogStamp);
    constexpr int stampLength = Texts::LOG_STAMP_LENGTH;
    while (!all.isEmpty()) {
        const int end = int(all.indexOf("\r\n"));
        if (end < 0) {
            entries.append("<unterminated entry>");
            break;
        }
        const QByteArray entry = all.left(end);
        all.remove(0, end + 2);
        entries.append(stamp.match(QString::fromLatin1(entry)).hasMatch() ? entry.mid(stampLength)
                                                                           : "<bad time stamp>" + entry);
    }
    return entries;
}
