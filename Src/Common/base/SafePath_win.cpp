#include "Common/base/SafePath.h"
#include "Common/base/BaseTr.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <aclapi.h>

// Windows's links are reparse points (symbolic links and junctions). The
// rule is the Linux one: a link on the way is followed only when it belongs
// to the user running the program or to the administrators (or the system),
// Windows's root. Link targets are resolved by the system, not walked here:
// only the links named on the path itself are looked at.

namespace {

const wchar_t *Native(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

QString AccountName(PSID sid)
{
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameSize = 256;
    DWORD domainSize = 256;
    SID_NAME_USE use;
    if (!::LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
        return TBaseTr::tr("неизвестный владелец");
    const QString user = QString::fromWCharArray(name);
    return domainSize > 0 ? QString::fromWCharArray(domain) + QLatin1Char('\\') + user : user;
}

bool IsOwnUser(PSID owner)
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    char buffer[256];
    DWORD size = 0;
    const bool same = ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)
                      && ::EqualSid(reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid, owner);
    ::CloseHandle(token);
    return same;
}

// Empty when the link at path may be followed; else its owner's name.
QString ForeignOwner(const QString &path)
{
    const HANDLE link = ::CreateFileW(Native(path), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (link == INVALID_HANDLE_VALUE)
        return QString(); // not to be examined: the write itself tells
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    QString foreign;
    if (::GetSecurityInfo(link, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                          &descriptor)
            == ERROR_SUCCESS
        && owner && !IsOwnUser(owner) && !::IsWellKnownSid(owner, WinBuiltinAdministratorsSid)
        && !::IsWellKnownSid(owner, WinLocalSystemSid))
        foreign = AccountName(owner);
    if (descriptor)
        ::LocalFree(descriptor);
    ::CloseHandle(link);
    return foreign;
}

bool IsLink(const QString &path, bool &exists)
{
    const DWORD attributes = ::GetFileAttributesW(Native(path));
    exists = attributes != INVALID_FILE_ATTRIBUTES;
    return exists && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

QString NormalPath(const QString &path)
{
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString folder = QFileInfo(info.path()).canonicalFilePath();
    return folder.isEmpty() ? info.filePath() : QDir(folder).filePath(info.fileName());
}

} // namespace

QString WriteRefusal(const QString &path, QString *target)
{
    const QString absolute = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QStringList parts = absolute.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    QString reason;
    // The drive ("C:") or the share's root is no link of anyone's.
    QString way = absolute.startsWith(QLatin1String("\\\\")) ? QStringLiteral("\\\\") : QString();
    for (qsizetype i = 0; i < parts.size() && reason.isEmpty(); ++i) {
        way += (i == 0 ? QString() : QStringLiteral("\\")) + parts[i];
        if (i == 0)
            continue;
        bool exists = false;
        if (!IsLink(way, exists)) {
            if (!exists)
                break; // what does not exist cannot lead anywhere else
            continue;
        }
        const QString owner = ForeignOwner(way);
        if (owner.isEmpty())
            continue;
        reason = i + 1 == parts.size()
                     ? TBaseTr::tr("ссылка принадлежит другому пользователю (%1)").arg(owner)
                     : TBaseTr::tr("ссылка %1 на пути к файлу принадлежит другому пользователю (%2)").arg(way, owner);
    }
    if (target) {
        const QString resolved = QFileInfo(path).canonicalFilePath();
        *target = !resolved.isEmpty() ? resolved : NormalPath(path);
    }
    return reason;
}

bool IsSameFile(const QString &first, const QString &second)
{
    const auto identity = [](const QString &path, BY_HANDLE_FILE_INFORMATION &info) {
        const HANDLE file = ::CreateFileW(Native(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        const bool known = ::GetFileInformationByHandle(file, &info) != 0;
        ::CloseHandle(file);
        return known;
    };
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    return identity(first, a) && identity(second, b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber
           && a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool IsSamePath(const QString &first, const QString &second)
{
    // Windows's names are one file whatever their case.
    return IsSameFile(first, second) || NormalPath(first).compare(NormalPath(second), Qt::CaseInsensitive) == 0;
}
