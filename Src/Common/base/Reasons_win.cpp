/*
 * Words Windows error codes for messages. WindowsReasonText looks the code up in a table of errno
 * equivalents and lets ReasonText word the match, so both kinds of error read alike. A code
 * outside the table gets the system's own text from SystemText, or its number when there is none.
 */
#include "Common/base/Reasons.h"
#include "Common/base/BaseTr.h"

#include <cerrno>

#include <windows.h>

namespace {

struct TWindowsReason
{
    DWORD Error;
    int Errno; // the errno value of the same meaning, whose words are used
};

const TWindowsReason WindowsReasons[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_SHARING_VIOLATION, EBUSY},
    {ERROR_LOCK_VIOLATION, EBUSY},
    {ERROR_BUSY, EBUSY},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_WRITE_PROTECT, EROFS},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_DEVICE_NOT_CONNECTED, ENODEV},
    {ERROR_DEV_NOT_EXIST, ENODEV},
    {ERROR_BAD_UNIT, ENODEV},
    {ERROR_NOT_READY, ENODEV},
    {ERROR_GEN_FAILURE, EIO},
    {ERROR_IO_DEVICE, EIO},
    {ERROR_CRC, EIO},
};

// FormatMessage's text, in the system's language, without its line end.
QString SystemText(DWORD error)
{
    wchar_t *buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence
    // the cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 as they are,
    // since no arguments are passed.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    QString text = length > 0 ? QString::fromWCharArray(buffer, int(length)).trimmed() : QString();
    if (buffer)
        ::LocalFree(buffer);
    // The text ends up inside parentheses, where a closing full stop would look out of place.
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text.isEmpty() ? TBaseTr::tr("код %1").arg(qulonglong(error)) : text;
}

} // namespace

QString WindowsReasonText(unsigned long error)
{
    for (const TWindowsReason &reason : WindowsReasons)
        if (reason.Error == error)
            return ReasonText(reason.Errno);
    return TBaseTr::tr("ошибка системы (%1)").arg(SystemText(DWORD(error)));
}
