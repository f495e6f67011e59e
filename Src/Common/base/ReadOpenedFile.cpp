// The part of reading a whole file that is the same on every system: once
// the file is open, its size checked, its bytes read whole.

#include "Common/base/ReadFile.h"

#include "Common/base/Errors.h"
#include "Common/base/Reasons.h"
#include "Common/base/BaseTr.h"

#include <QFile>

QByteArray ReadOpenedFile(QFile &file, const QString &what, const QString &path,
                          const std::function<void(qint64 size)> &checkSize)
{
    if (checkSize)
        checkSize(file.size());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw TFileError(TBaseTr::tr("Не удалось прочитать %1 %2: %3").arg(what, path, ReasonText(file)));
    if (bytes.size() != file.size())
        throw TFileError(
            TBaseTr::tr("Не удалось прочитать %1 %2: файл изменился при чтении").arg(what, path));
    return bytes;
}
