#include "Common/readfile.h"

#include "Common/errors.h"
#include "Common/reasons.h"

#include <QFile>
#include <QFileInfo>

QByteArray ReadWholeFile(const QString &path, const QString &what,
                         const std::function<void(qint64)> &checkSize)
{
    QFile file(path);
    const bool isDir = QFileInfo(path).isDir();
    if (isDir || !file.open(QIODevice::ReadOnly))
        throw TFileError(QStringLiteral("Не удалось открыть %1 %2: %3")
                             .arg(what, path, isDir ? QStringLiteral("это папка") : ReasonText(file)));
    if (checkSize)
        checkSize(file.size());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw TFileError(QStringLiteral("Не удалось прочитать %1 %2: %3").arg(what, path, ReasonText(file)));
    if (bytes.size() != file.size())
        throw TFileError(
            QStringLiteral("Не удалось прочитать %1 %2: файл изменился при чтении").arg(what, path));
    return bytes;
}
