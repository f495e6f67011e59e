/*
 * Mounts a size-limited tmpfs over a temporary folder and fills it with ordinary writes, so a test
 * meets a file system that is really full. The constructor leaves either FMounted set or a reason
 * in FWhyNot. fill() steers by freeBytes(), which asks the file system itself, so files the test
 * wrote there count too.
 */
#include "SmallDisk.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

SmallDisk::SmallDisk(qint64 bytes)
{
    if (!FDir.isValid()) {
        FWhyNot = QStringLiteral("no temporary folder");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
    if (::mount("tmpfs", QFile::encodeName(FDir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData())
        != 0) {
        FWhyNot = QStringLiteral("cannot mount a small tmpfs here (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    FMounted = true;
}

SmallDisk::~SmallDisk()
{
    // Runs before FDir's own destructor, so the mount is off the folder when QTemporaryDir removes
    // it. MNT_DETACH unmounts even while a file there is still open.
    if (FMounted && ::umount2(QFile::encodeName(FDir.path()).constData(), MNT_DETACH) != 0)
        qWarning("could not unmount the small tmpfs at %s", qPrintable(FDir.path()));
}

qint64 SmallDisk::freeBytes() const
{
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(FDir.path()).constData(), &info) != 0)
        return -1;
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

// Call only when isMounted(): otherwise the folder lies on the host's file system, and that is
// what fills up.
bool SmallDisk::fill(const QString &name, qint64 leaveBytes)
{
    const int fd = ::open(QFile::encodeName(filePath(name)).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Page by page (tmpfs counts pages) until the free space is down to the mark.
    const QByteArray page(4096, 'f');
    while (freeBytes() > leaveBytes) {
        if (::write(fd, page.constData(), size_t(page.size())) <= 0)
            break;
    }
    ::close(fd);
    return freeBytes() <= leaveBytes;
}
