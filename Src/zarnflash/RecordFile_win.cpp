#include "zarnflash/RecordFile.h"
#include "ZarnflashTr.h"

#include "Common/base/Reasons.h"
#include "Common/base/SafePath.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <windows.h>

namespace {

bool WriteWhole(HANDLE file, const QByteArray &bytes, DWORD &error)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        if (!WriteFile(file, bytes.constData() + done, DWORD(bytes.size() - done), &wrote, nullptr)) {
            error = GetLastError();
            return false;
        }
        if (wrote == 0) {
            error = ERROR_DISK_FULL;
            return false;
        }
        done += wrote;
    }
    return true;
}

} // namespace

TRecordFile::~TRecordFile()
{
    if (FHandle)
        CloseHandle(FHandle);
}

QString TRecordFile::Open(const QString &path)
{
    FPath = path;
    QString target;
    const QString refusal = WriteRefusal(path, &target);
    if (!refusal.isEmpty())
        return refusal;
    // Only a regular file is a record: a COM port or NUL under its name is not.
    const QFileInfo before(target);
    if (before.exists() && !before.isFile() && !before.isDir())
        return NotRegularFileReason(false);
    // Other stations may read and append at the same time; the lines take
    // turns under a lock.
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(target).utf16()),
                                    GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return before.isDir() ? NotRegularFileReason(true) : WindowsReasonText(GetLastError());
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return NotRegularFileReason(false);
    }
    FHandle = file;
    return QString();
}

QString TRecordFile::Append(const QByteArray &line)
{
    const HANDLE file = FHandle;
    // The whole file, as far as it may ever grow: no other writer gets in
    // between this line's last-byte check and its end.
    OVERLAPPED whole{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole))
        return WindowsReasonText(GetLastError());
    DWORD error = 0;
    LARGE_INTEGER size{};
    QByteArray bytes;
    if (!GetFileSizeEx(file, &size)) {
        error = GetLastError();
    } else if (size.QuadPart > 0) {
        // A last line cut short (by a crash of an older writer, or a disk
        // that ran full behind its back) is ended, so that this one stays whole.
        LARGE_INTEGER last{};
        last.QuadPart = size.QuadPart - 1;
        char byte = '\n';
        DWORD got = 0;
        if (SetFilePointerEx(file, last, nullptr, FILE_BEGIN) && ReadFile(file, &byte, 1, &got, nullptr) && got == 1
            && byte != '\n')
            bytes += '\n';
    }
    if (error == 0) {
        bytes += line;
        bytes += '\n';
        if (!SetFilePointerEx(file, size, nullptr, FILE_BEGIN))
            error = GetLastError();
        else if (WriteWhole(file, bytes, error) && !FlushFileBuffers(file))
            error = GetLastError();
        if (error != 0) {
            // What the disk took of this line is taken back.
            if (SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file))
                FlushFileBuffers(file);
        }
    }
    UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
    return error == 0 ? QString() : WindowsReasonText(error);
}

QString TRecordFile::Keep(const QJsonObject &record)
{
    return Append(QJsonDocument(record).toJson(QJsonDocument::Compact));
}
