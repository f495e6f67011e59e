#include "Common/base/SafePath.h"

#include "Common/base/Reasons.h"
#include "Common/base/BaseTr.h"

#include <QByteArrayList>
#include <QDir>
#include <QFileInfo>
#include <QFile>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The name of the user with that id, as messages show it.
QString UserName(uid_t uid)
{
    const struct passwd *user = ::getpwuid(uid);
    return user ? QString::fromLocal8Bit(user->pw_name) : QStringLiteral("uid %1").arg(qulonglong(uid));
}

// As many links as the kernel follows in one path before ELOOP.
constexpr int MAX_LINKS = 40;

bool MayFollow(const struct stat &link)
{
    return link.st_uid == ::geteuid() || link.st_uid == 0;
}

QByteArray Join(const QByteArray &folder, const QByteArray &name)
{
    if (folder.isEmpty())
        return name;
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// Puts the components of path in front of the pending ones (pending holds
// them last first).
void PushComponents(QByteArrayList &pending, const QByteArray &path)
{
    const QByteArrayList parts = path.split('/');
    for (auto part = parts.crbegin(); part != parts.crend(); ++part)
        if (!part->isEmpty() && *part != ".")
            pending.append(*part);
}

// ".." on the resolved way: the last real entry off by name, or one more
// ".." where the way is still relative and climbs already.
void StepUp(QByteArray &done)
{
    const qsizetype slash = done.lastIndexOf('/');
    if (done.isEmpty() || done == ".." || done.endsWith("/.."))
        done = Join(done, "..");
    else if (done != "/")
        done = slash < 0 ? QByteArray() : done.left(slash == 0 ? 1 : slash);
}

// The target of the link at path, whose lstat gave size; false when it
// cannot be read. A target longer than lstat said (it changed meanwhile) is
// read again.
bool ReadLink(const QByteArray &path, off_t size, QByteArray &target)
{
    target = QByteArray(qsizetype(size > 0 ? size : 256) + 1, '\0');
    ssize_t length;
    while ((length = ::readlink(path.constData(), target.data(), size_t(target.size()))) == ssize_t(target.size()))
        target.resize(target.size() * 2);
    if (length < 0)
        return false;
    target.truncate(length);
    return true;
}

} // namespace

QString WriteRefusal(const QString &path, QString *target)
{
    const QByteArray name = QFile::encodeName(path);
    // The way resolved so far: real entries only, so ".." may take the last
    // one off by name. Relative stays relative: the working directory is
    // real already.
    QByteArray done = name.startsWith('/') ? QByteArray("/") : QByteArray();
    QByteArrayList pending;
    PushComponents(pending, name);
    const auto finish = [&](const QString &reason) {
        if (target) {
            QByteArray rest = done;
            while (!pending.isEmpty())
                rest = Join(rest, pending.takeLast());
            *target = rest.isEmpty() ? path : QFile::decodeName(rest);
        }
        return reason;
    };

    int links = 0;
    while (!pending.isEmpty()) {
        const QByteArray part = pending.takeLast();
        if (part == "..") {
            StepUp(done);
            continue;
        }
        const QByteArray next = Join(done, part);
        struct stat info {};
        if (::lstat(next.constData(), &info) != 0) {
            // Missing, or not to be examined: nothing further is a link
            // that could be followed.
            pending.append(part);
            return finish(QString());
        }
        if (!S_ISLNK(info.st_mode)) {
            done = next;
            continue;
        }
        if (!MayFollow(info))
            // The file's own name, or a link on the way to it (reached
            // through a folder or another link).
            return finish(pending.isEmpty() && links == 0
                              ? TBaseTr::tr("ссылка принадлежит другому пользователю (%1)").arg(UserName(info.st_uid))
                              : TBaseTr::tr("ссылка %1 на пути к файлу принадлежит другому пользователю (%2)")
                                    .arg(QFile::decodeName(next), UserName(info.st_uid)));
        if (++links > MAX_LINKS)
            return finish(ReasonText(ELOOP));
        QByteArray linkTarget;
        if (!ReadLink(next, info.st_size, linkTarget)) {
            pending.append(part);
            return finish(QString());
        }
        if (linkTarget.startsWith('/'))
            done = "/";
        PushComponents(pending, linkTarget);
    }
    return finish(QString());
}

bool IsSameFile(const QString &first, const QString &second)
{
    struct stat a {};
    struct stat b {};
    return ::stat(QFile::encodeName(first).constData(), &a) == 0
           && ::stat(QFile::encodeName(second).constData(), &b) == 0 && a.st_dev == b.st_dev
           && a.st_ino == b.st_ino;
}

namespace {

QString NormalPath(const QString &path)
{
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString folder = QFileInfo(info.path()).canonicalFilePath();
    return folder.isEmpty() ? info.filePath() : QDir(folder).filePath(info.fileName());
}

} // namespace

bool IsSamePath(const QString &first, const QString &second)
{
    return IsSameFile(first, second) || NormalPath(first) == NormalPath(second);
}
