#include "Common/base/ReadFile.h"

#include "Common/base/Errors.h"
#include "Common/base/Reasons.h"
#include "Common/base/BaseTr.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool FileMissing(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

QByteArray ReadWholeFile(const QString &path, const QString &what,
                         const std::function<void(qint64)> &checkSize)
{
    const auto openError = [&](const QString &reason) {
        return TFileError(TBaseTr::tr("Не удалось открыть %1 %2: %3").arg(what, path, reason));
    };
    const auto kindError = [&](const struct stat &info) {
        return openError(NotRegularFileReason(S_ISDIR(info.st_mode)));
    };
    // Only a regular file is read: a FIFO would wait for a writer forever, a
    // terminal or a device would be read without end, and opening a serial
    // port can reset the device behind it. Checked by name first, so such a
    // thing is never opened, and again on the descriptor, which is opened
    // without blocking, in case the name changed in between.
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode))
        throw kindError(info);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw openError(ReasonText(errno, path));
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw kindError(info);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw openError(ReasonText(file));
    }
    return ReadOpenedFile(file, what, path, checkSize);
}
