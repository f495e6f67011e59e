#include "zarnflash/FileStamp.h"

#include <QFile>

#include <sys/stat.h>

TFileStamp FileStampOf(const QString &path)
{
    TFileStamp stamp;
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return stamp;
    stamp.Valid = true;
    stamp.Device = quint64(info.st_dev);
    stamp.Index = quint64(info.st_ino);
    stamp.Size = qint64(info.st_size);
    stamp.ModifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    return stamp;
}
