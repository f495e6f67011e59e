#include "zarnflash/ImageGuard.h"

#include "zarnflash/Cli.h"

#include "Common/base/Errors.h"
#include "Common/image/Image.h"

#include <QFile>

#include <sys/stat.h>

TImageGuard::TImageGuard(QString path, QByteArray image)
    : FPath(std::move(path)), FImage(std::move(image)), FStamp(StampOf(FPath))
{
}

bool TImageGuard::TStamp::operator==(const TStamp &other) const
{
    return Valid && other.Valid && Device == other.Device && Inode == other.Inode && Size == other.Size
           && ModifiedNs == other.ModifiedNs;
}

TImageGuard::TStamp TImageGuard::StampOf(const QString &path)
{
    TStamp stamp;
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return stamp;
    stamp.Valid = true;
    stamp.Device = info.st_dev;
    stamp.Inode = info.st_ino;
    stamp.Size = info.st_size;
    stamp.ModifiedNs = (long long)info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
    return stamp;
}

TImageGuard::TCheck TImageGuard::Check() const
{
    QString why;
    try {
        if (LoadImageFile(FPath) == FImage)
            return {};
    } catch (const TFileError &e) {
        // Not opened or not read, and still the file it was: a reason of
        // the moment, not another image.
        if (StampOf(FPath) == FStamp)
            return {TState::Unread, QStringLiteral("%1: %2; устройство не прошито")
                                        .arg(FPath, FileErrorAfterName(FPath, e.Message()))};
        why = QStringLiteral(" (") + FileErrorAfterName(FPath, e.Message()) + QLatin1Char(')');
    } catch (const TZarnError &e) {
        why = QStringLiteral(" (") + FileErrorAfterName(FPath, e.Message()) + QLatin1Char(')');
    }
    return {TState::Changed, QStringLiteral("%1: файл прошивки изменился после начала сеанса%2; новые устройства им "
                                            "не прошиваются, перезапустите zarnflash station")
                                 .arg(FPath, why)};
}
