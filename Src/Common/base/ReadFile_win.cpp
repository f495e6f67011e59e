/*
 * Reads a whole file on Windows and turns each failed opening into a TFileError with a readable
 * reason. ReadWholeFile rejects device names and folders before opening, then confirms from the
 * open handle that it is a disk file. The handle is wrapped first in a C runtime descriptor and
 * then in a QFile, so ReadOpenedFile can do the reading; whoever owns it changes at each step, and
 * so does the call that closes it. FileMissing is a separate check that opens nothing.
 */
#include "Common/base/ReadFile.h"

#include "Common/base/Errors.h"
#include "Common/base/Reasons.h"
#include "Common/base/BaseTr.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <io.h>

#include <windows.h>

namespace {

// A device name (COM1, NUL, CON...) opens the device wherever it stands,
// with any extension: opening a serial port can reset the device behind it.
bool IsDeviceName(const QString &path)
{
    // Only the part before the first dot counts: "dir/com1.tar.gz" gives "COM1".
    const QString base = QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList fixed = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                      QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (fixed.contains(base))
        return true;
    // One digit from 1 to 9 is needed: "COM3" matches, "COM0" and "COMX" do not.
    return base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))
           && base[3] >= QLatin1Char('1') && base[3] <= QLatin1Char('9');
}

} // namespace

bool FileMissing(const QString &path)
{
    const DWORD attributes = ::GetFileAttributesW(reinterpret_cast<const wchar_t *>(path.utf16()));
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return false;
    // Must follow the failed call directly, as another system call may overwrite the code. Any
    // other error, such as denied access, returns false: the file may be there.
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

QByteArray ReadWholeFile(const QString &path, const QString &what,
                         const std::function<void(qint64)> &checkSize)
{
    const auto openError = [&](const QString &reason) {
        return TFileError(TBaseTr::tr("Не удалось открыть %1 %2: %3").arg(what, path, reason));
    };
    // Only a regular file is read, as on Linux: a device is never opened.
    if (IsDeviceName(path))
        throw openError(NotRegularFileReason(false));
    // CreateFileW without backup semantics refuses a folder as access denied, so the folder is
    // detected first to get its own reason.
    const QFileInfo info(path);
    if (info.exists() && info.isDir())
        throw openError(NotRegularFileReason(true));
    const HANDLE handle = ::CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw openError(WindowsReasonText(::GetLastError()));
    // Catches what the name check cannot know, such as a named pipe.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        throw openError(NotRegularFileReason(false));
    }
    // On success the descriptor owns the handle: from here on _close releases both, and
    // CloseHandle must not be called.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        throw openError(ReasonText(EMFILE));
    }
    QFile file;
    // With AutoCloseHandle the QFile closes the descriptor when it goes out of scope, also when
    // ReadOpenedFile throws. If open fails, it is still ours to close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::_close(fd);
        throw openError(ReasonText(file));
    }
    return ReadOpenedFile(file, what, path, checkSize);
}
