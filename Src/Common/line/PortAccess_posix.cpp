/*
 * Answers two questions about a port's device node by asking the system afresh on each call, with
 * no state kept between calls. PortHolder takes the process id from the lock files first and, on
 * Linux, falls back to a walk through /proc, then turns the id into a name. DeviceGroup reads the
 * node's owner group and mode with one stat, then tests that group id against the user database
 * and against the running process. A lookup that fails leaves its field at the default.
 */
#include "Common/line/PortAccess.h"

#include "Common/base/Escape.h"
#include "Common/line/PortGuards.h"

#include <QDir>
#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

QString ProcessName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    QByteArray name = comm.read(64);
    if (name.endsWith('\n'))
        name.chop(1);
    // Any process may call itself anything, escape sequences too.
    return QString::fromLatin1(EscapedText(name));
}

// A process with the device open: its descriptors that lead to the same
// device node. Only processes this user may look into are seen.
qint64 DescriptorHolder(dev_t device)
{
    const QString self = QString::number(::getpid());
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &process : processes) {
        // /proc also lists folders such as "sys" and "self"; their names do not parse as a number
        // and are passed over.
        bool numeric = false;
        const qint64 pid = process.toLongLong(&numeric);
        if (!numeric || process == self)
            continue;
        const QString fds = QStringLiteral("/proc/%1/fd").arg(process);
        for (const QString &fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            struct stat info {};
            // stat follows the descriptor's link to the node itself, and st_rdev is the device's
            // own number, so a port opened under another name still matches.
            if (::stat(QFile::encodeName(fds + QLatin1Char('/') + fd).constData(), &info) == 0
                && S_ISCHR(info.st_mode) && info.st_rdev == device)
                return pid;
        }
    }
    return 0;
}

bool InSession(gid_t gid)
{
    // getgroups may leave out the effective group, so it is compared separately.
    if (::getegid() == gid)
        return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(count > 0 ? count : 0));
    if (count > 0 && ::getgroups(count, groups.data()) == count)
        for (const gid_t g : groups)
            if (g == gid)
                return true;
    return false;
}

// Uploads fail on several threads at once: the database is read through
// the reentrant calls.
bool MemberByDatabase(gid_t gid)
{
    // The strings of the entry point into this buffer, which must live as long as user is read.
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd *user = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &user) != 0 || !user)
        return false;
    if (user->pw_gid == gid)
        return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // When 64 places are too few, the call fails and sets count to the number needed: with 70
    // groups the second call gets 70 places.
    if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    // Bounded by count, not by the vector's size: with 3 groups the other 61 places are still zero
    // and would pass for group 0.
    for (int i = 0; i < count; ++i)
        if (groups[std::size_t(i)] == gid)
            return true;
    return false;
}

QString GroupName(gid_t gid)
{
    std::vector<char> buffer(16384);
    group entry {};
    group *found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return QString();
    return QString::fromLocal8Bit(EscapedText(found->gr_name));
}

} // namespace

TPortHolder PortHolder(const QString &location)
{
    TPortHolder holder;
    holder.Pid = PortLockHolder(location);
#if defined(Q_OS_LINUX)
    struct stat info {};
    if (holder.Pid == 0 && ::stat(QFile::encodeName(location).constData(), &info) == 0 && S_ISCHR(info.st_mode))
        holder.Pid = DescriptorHolder(info.st_rdev);
#endif
    if (holder.Pid > 0)
        holder.Name = ProcessName(holder.Pid);
    return holder;
}

TDeviceGroup DeviceGroup(const QString &location)
{
    TDeviceGroup result;
    struct stat info {};
    if (::stat(QFile::encodeName(location).constData(), &info) != 0)
        return result;
    result.Name = GroupName(info.st_gid);
    // Both bits are needed: mode 0660 gives true, 0640 false.
    result.GroupMayUse = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    result.Member = MemberByDatabase(info.st_gid);
    result.InSession = InSession(info.st_gid);
    return result;
}
