// The device log's file on Windows: a regular file opened for appending,
// never a device (a COM port's name opens the port) and never through a
// link (a reparse point) in its place.

#include "Common/link/DeviceLog.h"

#include "Common/base/Errors.h"
#include "Common/base/Reasons.h"
#include "Common/base/SafePath.h"
#include "Common/link/LinkTr.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <windows.h>

namespace {

// Supplies the Windows half of the device log: opening the file for one entry, and trying that
// open before an upload. Both entry points test the name and its attributes first, because opening
// a device name already acts on the device, then test the opened handle again, since the name may
// have changed hands in between. The trial runs the same open as a real entry, so both refuse for
// the same reasons, and every refusal is thrown as a TLogError.
const wchar_t *Native(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

// Judges the last path component up to its first dot, trimmed and in upper case, so an extension
// or folder does not hide a device: "logs/com5.txt" gives "COM5" and is refused. The numbered
// names need exactly one digit from 1 to 9.
bool IsDeviceName(const QString &path)
{
    const QString base = QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList fixed = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                      QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (fixed.contains(base))
        return true;
    return base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))
           && base[3] >= QLatin1Char('1') && base[3] <= QLatin1Char('9');
}

QString Link()
{
    return TLinkTr::tr("это символическая ссылка");
}

} // namespace

int TDeviceLog::OpenFile(struct stat &info) const
{
    const DWORD attributes = ::GetFileAttributesW(Native(FFileName));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        throw OpenError(Link());
    if (IsDeviceName(FFileName))
        throw OpenError(NotRegularFileReason(false));
    // CreateFileW without backup semantics fails on a folder with a plain access error; testing
    // here gives the clearer reason.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        throw OpenError(ReasonText(EISDIR));
    // FILE_FLAG_OPEN_REPARSE_POINT: a link put in place meanwhile is opened
    // itself, and refused below, not followed.
    const HANDLE file = ::CreateFileW(Native(FFileName), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Read at once, before the folder check makes system calls that could overwrite it.
        const DWORD error = ::GetLastError();
        const bool folderGone = !QDir::isAbsolutePath(FFileName) && !QDir::current().exists();
        throw OpenError(folderGone ? TLinkTr::tr("рабочая папка удалена") : WindowsReasonText(error));
    }
    BY_HANDLE_FILE_INFORMATION identity{};
    const bool known = ::GetFileInformationByHandle(file, &identity) != 0;
    if (::GetFileType(file) != FILE_TYPE_DISK || !known
        || (identity.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        const bool link = known && (identity.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        ::CloseHandle(file);
        throw OpenError(link ? Link() : NotRegularFileReason(false));
    }
    if (identity.nNumberOfLinks > 1) {
        ::CloseHandle(file);
        throw OpenError(TLinkTr::tr("у файла есть другие имена (жёсткие ссылки: %1)")
                            .arg(qulonglong(identity.nNumberOfLinks)));
    }
    // On success the descriptor owns the handle, so closing the descriptor closes both; on failure
    // the handle is still ours to close. Binary mode keeps the entry's CR LF from becoming CR CR
    // LF.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_APPEND | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(file);
        throw OpenError(ReasonText(EMFILE));
    }
    ::fstat(fd, &info);
    return fd;
}

void TDeviceLog::CheckOpen(const QString &image) const
{
    if (Path().isEmpty())
        return;
    const DWORD attributes = ::GetFileAttributesW(Native(FFileName));
    // Must be taken before OpenFile, whose OPEN_ALWAYS creates a missing file.
    const bool existed = attributes != INVALID_FILE_ATTRIBUTES;
    if (existed && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        throw OpenError(Link());
    if (!image.isEmpty() && IsSameFile(FFileName, image))
        throw OpenError(TLinkTr::tr("это загружаемый файл прошивки %1").arg(QDir::toNativeSeparators(image)));
    const QString refusal = WriteRefusal(FFileName);
    if (!refusal.isEmpty())
        throw OpenError(refusal);
    struct stat info {};
    ::_close(OpenFile(info));
    // Comes after the close, as the handle was opened without delete sharing and would block the
    // removal.
    if (!existed)
        ::DeleteFileW(Native(FFileName));
}
