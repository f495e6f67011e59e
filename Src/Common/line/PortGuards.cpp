#include "Common/line/PortGuards.h"

#include "Common/base/Reasons.h"
#include "Common/line/LineTr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace {

// False for what is surely no serial port: a regular file, a folder, a pipe,
// or a character device the system files under another class than "tty"
// (/dev/null, /dev/zero). Asked of the file system only, so no terminal call
// reaches what is not a terminal. Paths it cannot judge (missing, a
// pseudo-terminal, which has no class) are left to the open.
bool MayBeSerialPort(const QString &location)
{
#if defined(Q_OS_UNIX)
    struct stat info {};
    if (::stat(QFile::encodeName(location).constData(), &info) != 0)
        return true;
    if (!S_ISCHR(info.st_mode))
        return false;
#if defined(Q_OS_LINUX)
    const QFileInfo subsystem(QStringLiteral("/sys/dev/char/%1:%2/subsystem")
                                  .arg(major(info.st_rdev))
                                  .arg(minor(info.st_rdev)));
    if (subsystem.exists())
        return QFileInfo(subsystem.symLinkTarget()).fileName() == QLatin1String("tty");
#endif
#else
    Q_UNUSED(location);
#endif
    return true;
}

#if defined(Q_OS_UNIX)
// True when path is the program's own terminal: /dev/tty, or the device of
// its controlling terminal under any name. Frames written there would land
// on the user's screen (or in the keyboard input of a shell).
bool IsOwnTerminal(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    if (info.st_rdev == makedev(5, 0))
        return true;
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const unsigned long tty = fields.value(4).toULong(); // tty_nr, 0 without a terminal
    if (tty == 0)
        return false;
    const unsigned ttyMajor = (tty >> 8) & 0xfff;
    const unsigned ttyMinor = (tty & 0xff) | ((tty >> 12) & 0xfff00);
    return major(info.st_rdev) == ttyMajor && minor(info.st_rdev) == ttyMinor;
}

// True for the master side of a pseudo-terminal, by its device number: the
// multiplexer /dev/ptmx (also as /dev/pts/ptmx), whose every open makes a
// new master, and the masters of the old BSD pairs (/dev/ptyp0). A master
// is no device's port: nothing answers on it, and its reads keep none of
// the timing the line sets (the settings reach the slave side).
bool IsPtyMasterNode(dev_t device)
{
    return (major(device) == 5 && minor(device) == 2) || major(device) == 2
           || (major(device) >= 128 && major(device) <= 135);
}

bool IsPtyMasterPath(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISCHR(info.st_mode)
           && IsPtyMasterNode(info.st_rdev);
}

// EMFILE or ENFILE when the process could not open the two descriptors an
// open of the port takes (its lock file and the device), else 0. Asked
// after a failed open: the port's own open reports a lock file it could not
// make as a permission error, which would read as a port held by another.
int DescriptorShortage()
{
    const int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int error = first < 0 ? errno : 0;
    if (first >= 0) {
        const int second = ::fcntl(first, F_DUPFD_CLOEXEC, 0);
        if (second < 0)
            error = errno;
        else
            ::close(second);
        ::close(first);
    }
    return error == EMFILE || error == ENFILE ? error : 0;
}

// The name of the UUCP lock file the port's own open makes: "LCK.." and the
// path it opens, "/dev/" left out, "/" as "_". A long path makes a name
// longer than a file's name may be, and the lock, not the port, fails.
QByteArray OwnLockFileName(const QString &openPath)
{
    QString name = openPath.startsWith(QLatin1String("/dev/")) ? openPath.mid(5) : openPath;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QByteArrayLiteral("LCK..") + QFile::encodeName(name);
}

// The process that holds a UUCP lock file ("LCK..ttyUSB0": its process id
// as ten ASCII digits, or as a binary int from older programs), 0 when the
// file is not there or names no process.
pid_t LockOwner(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray content = file.read(128);
    bool ok = false;
    const qint64 pid = content.split('\n').value(0).trimmed().toLongLong(&ok);
    if (ok)
        return pid_t(pid);
    if (content.size() == 4) {
        int binary = 0;
        std::memcpy(&binary, content.constData(), 4);
        return pid_t(binary);
    }
    return 0;
}

// The UUCP lock files a port may have: "LCK.." and its name, given and
// resolved ("/dev/" left out, "/" as "_"), in the usual lock folders and
// in those the port's own open falls back to where they are not writable.
QStringList LockFilePaths(const QString &location)
{
    QStringList names;
    for (const QString &path : {location, QFileInfo(location).canonicalFilePath()}) {
        if (path.isEmpty())
            continue;
        QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        if (!names.contains(name))
            names << name;
    }
    QStringList paths;
    for (const char *folder : {"/var/lock", "/run/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                               "/var/lock/lockdev", "/tmp", "/var/tmp"})
        for (const QString &name : names)
            paths << QDir(QLatin1String(folder)).filePath(QStringLiteral("LCK..") + name);
    return paths;
}

bool IsRunning(pid_t pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// Another program that locked the port the UUCP way and still runs: its
// process id, else 0. It is never removed here (a stale one, whose process
// is gone, does not count).
pid_t ForeignLockOwner(const QString &location)
{
    for (const QString &path : LockFilePaths(location)) {
        const pid_t owner = LockOwner(path);
        if (owner != ::getpid() && IsRunning(owner))
            return owner;
    }
    return 0;
}

// A lock file of the port that names no running process (empty, cut short,
// or left by a program that ended without removing it), else empty. The
// port's own open keeps out of a recent one all the same.
QString StaleLockFile(const QString &location)
{
    for (const QString &path : LockFilePaths(location))
        if (QFileInfo::exists(path) && !IsRunning(LockOwner(path)))
            return path;
    return QString();
}
#endif

QString PtyMasterReason()
{
    return TLineTr::tr("это ведущая сторона псевдотерминала, а не порт устройства "
                       "(порт — его ведомая сторона, /dev/pts/N)");
}

} // namespace

QString RefusalBeforeOpen(const QString &location, int *error)
{
    if (!MayBeSerialPort(location))
        return ReasonText(ENOTTY);
#if defined(Q_OS_UNIX)
    if (IsOwnTerminal(location))
        return TLineTr::tr("это терминал самой программы, а не порт устройства");
    if (IsPtyMasterPath(location))
        return PtyMasterReason();
    // Looked for before the port's own open, which would take a lock file
    // in a format it cannot read for a stale one and remove it.
    if (const pid_t owner = ForeignLockOwner(location)) {
        if (error)
            *error = EBUSY;
        return TLineTr::tr("%1 (процесс %2)").arg(ReasonText(EBUSY)).arg(owner);
    }
#else
    Q_UNUSED(error);
#endif
    return QString();
}

QString ClaimOpenPort(qintptr handle, int *error)
{
#if defined(Q_OS_UNIX)
    // The port is ours alone: an exclusive flock on the open device keeps
    // out root and every program that asks for one, and the terminal's
    // exclusive mode (which the port's own open sets too, and its close
    // clears) every other opener but root, under any name of the device.
    const int fd = int(handle);
    if (IsPtyMaster(fd))
        return PtyMasterReason();
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EAGAIN)) {
        if (error)
            *error = EBUSY;
        return ReasonText(EBUSY);
    }
    ::ioctl(fd, TIOCEXCL);
#else
    Q_UNUSED(handle);
    Q_UNUSED(error);
#endif
    return QString();
}

#if defined(Q_OS_UNIX)
// An open descriptor that is a pseudo-terminal's master, whatever its name:
// only a master tells the number of its slave.
bool IsPtyMaster(int fd)
{
#if defined(TIOCGPTN)
    unsigned int number = 0;
    return ::ioctl(fd, TIOCGPTN, &number) == 0;
#else
    Q_UNUSED(fd);
    return false;
#endif
}

QString OpenShortageReason(const QString &openPath)
{
    if (const int shortage = DescriptorShortage())
        return ReasonText(shortage);
    const qsizetype lockName = OwnLockFileName(openPath).size();
    if (lockName > NAME_MAX)
        return TLineTr::tr("путь порта слишком длинный для имени его файла блокировки (LCK.. и путь: %1 байт, "
                           "имя файла — не больше %2); укажите порт путём покороче")
            .arg(lockName)
            .arg(NAME_MAX);
    return QString();
}

QString HeldPortReason(const QString &location, int *error)
{
    // A device node we may not open: the reason alone; what to do about it
    // (the node's group) is the advice after the message.
    const QByteArray path = QFile::encodeName(location);
    if (::access(path.constData(), R_OK | W_OK) != 0 && errno == EACCES) {
        if (error)
            *error = EACCES;
        return ReasonText(EACCES);
    }
    // A lock file whose program is gone keeps the port's own open out for a
    // while: name the file, which the user may remove.
    const QString stale = StaleLockFile(location);
    if (!stale.isEmpty())
        return QStringLiteral("порт заперт файлом блокировки %1, который оставила завершившаяся программа")
            .arg(stale);
    return QString();
}

qint64 PortLockHolder(const QString &location)
{
    return ForeignLockOwner(location);
}
#endif
