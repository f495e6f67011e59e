#include "zarnflash/PortWatch.h"

#include "Common/base/Escape.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

// What a name leads to now, empty when nothing: the name itself and the
// device or file behind it. A link made anew between two scans may get the
// inode number the old one freed; the time it was made tells it apart. A
// device node's own time changes with its rights (udev sets them), so it
// counts for links only.
QString TPortWatch::Identity(const QByteArray &name) const
{
    struct stat own {};
    struct stat target {};
    if (::lstat(name.constData(), &own) != 0 || ::stat(name.constData(), &target) != 0)
        return QString();
    const quint64 behind = S_ISCHR(target.st_mode) ? quint64(target.st_rdev) : quint64(target.st_ino);
    const QString made = S_ISLNK(own.st_mode)
                             ? QStringLiteral(" %1.%2").arg(qint64(own.st_ctim.tv_sec)).arg(qint64(own.st_ctim.tv_nsec))
                             : QString();
    return QStringLiteral("%1:%2 %3:%4")
               .arg(quint64(own.st_dev))
               .arg(quint64(own.st_ino))
               .arg(quint64(target.st_dev))
               .arg(behind)
           + made;
}

namespace {

// The folder a pattern's names are in, or the nearest one above it that
// exists: its creation is then what the watch sees first.
QString WatchedFolder(const QString &pattern)
{
    QString folder = QFileInfo(pattern).absolutePath();
    while (!QFileInfo(folder).isDir() && folder != QLatin1String("/"))
        folder = QFileInfo(folder).absolutePath();
    return folder;
}

} // namespace

void TPortWatch::Watch()
{
    QStringList wanted;
    for (const QString &pattern : FPatterns) {
        const QString folder = WatchedFolder(pattern);
        if (!wanted.contains(folder))
            wanted << folder;
    }
    const QStringList watched = FWatcher.directories();
    for (const QString &folder : watched)
        if (!wanted.contains(folder))
            FWatcher.removePath(folder);
    for (const QString &folder : wanted)
        if (!watched.contains(folder))
            FWatcher.addPath(folder);
}

QStringList TPortWatch::Matches()
{
    QStringList ports;
    FBytes.clear();
    FOrigin.clear();
    for (const QString &pattern : FPatterns) {
        if (!IsGlob(pattern)) {
            ports << pattern;
            FOrigin.insert(pattern, pattern);
            continue;
        }
        const QFileInfo info(pattern);
        const QString folder = info.path();
        const QString prefix = folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
        const QByteArray folderBytes = QFile::encodeName(folder);
        const QByteArray glob = QFile::encodeName(info.fileName());
        // Names as the shell matches them, on their bytes: case counts, no
        // hidden ones, no folders.
        QStringList names;
        DIR *dir = ::opendir(folderBytes.constData());
        if (!dir)
            continue;
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name.startsWith('.') || ::fnmatch(glob.constData(), name.constData(), 0) != 0)
                continue;
            const QByteArray path = folderBytes + (folderBytes.endsWith('/') ? "" : "/") + name;
            struct stat target {};
            if (::stat(path.constData(), &target) == 0 && S_ISDIR(target.st_mode))
                continue;
            const QString decoded = QFile::decodeName(name);
            if (QFile::encodeName(decoded) == name) {
                names << prefix + decoded;
            } else {
                const QString shown = prefix + QString::fromLatin1(EscapedText(name));
                FBytes.insert(shown, path);
                names << shown;
            }
        }
        ::closedir(dir);
        names.sort();
        for (const QString &name : names)
            if (!FOrigin.contains(name))
                FOrigin.insert(name, pattern);
        ports << names;
    }
    ports.removeDuplicates();
    return ports;
}

