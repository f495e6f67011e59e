#include "zarnflash/FileStamp.h"

#include <QDir>

#include <windows.h>

TFileStamp FileStampOf(const QString &path)
{
    TFileStamp stamp;
    // Attributes only: the file is not opened for reading, and a writer
    // that holds it open does not keep it from being looked at.
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                                    FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return stamp;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file, &info)) {
        stamp.Valid = true;
        stamp.Device = info.dwVolumeSerialNumber;
        stamp.Index = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        stamp.Size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
        // In 100 ns steps.
        stamp.ModifiedNs =
            qint64((quint64(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime) * 100;
    }
    CloseHandle(file);
    return stamp;
}
