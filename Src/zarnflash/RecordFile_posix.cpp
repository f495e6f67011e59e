#include "zarnflash/RecordFile.h"
#include "ZarnflashTr.h"

#include "Common/base/Reasons.h"
#include "Common/base/SafePath.h"
#include "Common/base/WriteAll.h"

#include <QFile>
#include <QJsonDocument>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

TRecordFile::~TRecordFile()
{
    if (FFd >= 0)
        ::close(FFd);
}

QString TRecordFile::Open(const QString &path)
{
    FPath = path;
    QString target;
    const QString refusal = WriteRefusal(path, &target);
    if (!refusal.isEmpty())
        return refusal;
    // Only a regular file is a record: looked at before it is opened, as
    // opening a serial port can reset the device behind it, and opened
    // without blocking (a FIFO put there meanwhile) or taking a terminal.
    const QByteArray name = QFile::encodeName(target);
    struct stat before {};
    if (::stat(name.constData(), &before) == 0 && !S_ISREG(before.st_mode) && !S_ISDIR(before.st_mode))
        return NotRegularFileReason(false);
    // The links on the way are resolved and allowed; the last name must not
    // become one now.
    FFd = ::open(name.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                 0644);
    if (FFd < 0)
        return ReasonText(errno, path);
    struct stat info {};
    if (::fstat(FFd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(FFd);
        FFd = -1;
        return NotRegularFileReason(false);
    }
    return QString();
}

QString TRecordFile::Append(const QByteArray &line)
{
    // Another station appending to the same file waits for the line to end.
    ::flock(FFd, LOCK_EX);
    struct stat info {};
    if (::fstat(FFd, &info) != 0) {
        const int error = errno;
        ::flock(FFd, LOCK_UN);
        return ReasonText(error, FPath);
    }
    QByteArray bytes;
    // A last line cut short (by a crash of an older writer, or a disk that
    // ran full behind its back) is ended, so that this one stays whole.
    if (info.st_size > 0) {
        char last = '\n';
        if (::pread(FFd, &last, 1, info.st_size - 1) == 1 && last != '\n')
            bytes += '\n';
    }
    bytes += line;
    bytes += '\n';
    int error = 0;
    WriteAll(FFd, bytes.constData(), bytes.size(), error);
    if (error == 0 && ::fsync(FFd) != 0)
        error = errno;
    if (error != 0) {
        // What the disk took of this line is taken back.
        if (::ftruncate(FFd, info.st_size) == 0)
            ::fsync(FFd);
    }
    ::flock(FFd, LOCK_UN);
    return error == 0 ? QString() : ReasonText(error, FPath);
}

QString TRecordFile::Keep(const QJsonObject &record)
{
    return Append(QJsonDocument(record).toJson(QJsonDocument::Compact));
}
