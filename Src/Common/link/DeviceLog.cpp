#include "Common/link/DeviceLog.h"

#include "Common/base/CodePage1251.h"
#include "Common/base/Errors.h"
#include "Common/base/Escape.h"
#include "Common/base/Reasons.h"
#include "Common/base/SafePath.h"
#include "Common/base/WriteAll.h"
#include "Common/link/LinkTr.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder a relative name is found in, empty when the working directory
// is gone (getcwd fails once it was removed).
QString WorkingDirectory()
{
#if defined(Q_OS_WIN)
    return QDir::currentPath();
#else
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) ? QFile::decodeName(buffer) : QString();
#endif
}

#if !defined(Q_OS_WIN)
// A name in the log's place that is not a regular file (a folder is left to
// open, which says "это папка").
QString KindReason(const struct stat &info)
{
    return S_ISLNK(info.st_mode) ? TLinkTr::tr("это символическая ссылка")
                                 : NotRegularFileReason(false);
}
#endif

} // namespace

TDeviceLog::~TDeviceLog()
{
    if (FDroppedLines == 0)
        return;
    EndRun();
    try {
        Flush();
    } catch (...) {
        // A destructor cannot report; the note stays unwritten.
    }
}

TDeviceLog::TEntry TDeviceLog::MakeEntry(const QByteArray &line) const
{
    // A stream is read by a person, most often on a terminal: there the
    // device's control bytes are shown, never acted on, and the carriage
    // return that ends its line gives way to the entry's own line end. A
    // file keeps the bytes as the device sent them.
    const QByteArray text = FStream ? EscapedText(line.endsWith('\r') ? line.chopped(1) : line) : line;
    return {line, Stamped(text)};
}

QByteArray TDeviceLog::Stamped(const QByteArray &text) const
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toLatin1() + "  " + FPrefix
           + text + "\r\n";
}

TDeviceLog::TEntry TDeviceLog::MakeNote(const QString &text) const
{
    // The log's own words, in the code page of the system's texts in a
    // file, as the terminal shows text on a stream.
    const QByteArray bytes = FStream ? text.toLocal8Bit() : Encode1251(text);
    TEntry note{QByteArray(), Stamped(bytes)};
    note.Own = true;
    return note;
}

void TDeviceLog::Note(const QString &text)
{
    if (FFileName.isEmpty() && !FStream)
        return;
    TEntry note = MakeNote(text);
    FKeptBytes += note.Bytes.size();
    FUnwritten.append(std::move(note));
    try {
        Flush();
    } catch (const TLogError &e) {
        FFailure = e.Failure();
    }
}

void TDeviceLog::Write(const QByteArray &line)
{
    if (FFileName.isEmpty() && !FStream) {
        // No log: the entry is made all the same, for those who show it.
        if (OnWritten)
            OnWritten(line, MakeEntry(line).Bytes);
        return;
    }
    TEntry entry = MakeEntry(line);
    // What is kept will be appended in this run: it counts already. Once a
    // line was dropped, so are all after it: the log has no holes, it stops.
    if (FDroppedLines > 0 || FRunBytes + FKeptBytes + entry.Bytes.size() > MAX_RUN_BYTES) {
        ++FDroppedLines;
        FDroppedBytes += line.size();
    } else {
        Keep(std::move(entry));
    }
    Flush();
}

bool TDeviceLog::Record(const QByteArray &line)
{
    try {
        // A line too long to keep is lost without a write being tried.
        const int lost = FLost;
        Write(line);
        return FLost == lost;
    } catch (const TLogError &e) {
        FFailure = e.Failure();
        return false;
    }
}

void TDeviceLog::Flush()
{
    while (!FUnwritten.isEmpty()) {
        Append(FUnwritten.first().Bytes);
        const TEntry entry = FUnwritten.takeFirst();
        FKeptBytes -= entry.Bytes.size();
        if (entry.Own)
            continue;
        FRunBytes += entry.Bytes.size();
        if (OnWritten)
            OnWritten(entry.Line, entry.Bytes);
    }
}

void TDeviceLog::Keep(TEntry entry)
{
    // A device that prints while the disk is full would otherwise fill the
    // memory instead; the first lines kept are the ones that tell most.
    if (FKeptBytes + entry.Bytes.size() > MAX_KEPT_BYTES) {
        ++FLost;
        return;
    }
    FKeptBytes += entry.Bytes.size();
    FUnwritten.append(std::move(entry));
}

void TDeviceLog::EndRun()
{
    if (FDroppedLines > 0) {
        // Kept whatever the bound on kept lines: it is the one entry that
        // says the log is not whole.
        TEntry note = MakeNote(TLinkTr::tr("Журнал устройства: предел %1 МиБ за запуск исчерпан, "
                                           "отброшено строк: %2 (%3 байт)")
                                   .arg(MAX_RUN_BYTES / (1024 * 1024))
                                   .arg(FDroppedLines)
                                   .arg(FDroppedBytes));
        FKeptBytes += note.Bytes.size();
        FUnwritten.append(std::move(note));
    }
    FRunBytes = 0;
    FDroppedLines = 0;
    FDroppedBytes = 0;
}

TLogFailure TDeviceLog::TakeFailure()
{
    EndRun();
    try {
        Flush();
    } catch (const TLogError &e) {
        FFailure = e.Failure();
    }
    const int missing = Unwritten() + FLost;
    TLogFailure told;
    if (missing > 0) {
        told = FFailure.Kind != TLogFailureKind::None
                   ? FFailure
                   : TLogFailure{TLogFailureKind::Write, QDir::toNativeSeparators(Path())};
        told.Missing = missing;
    }
    FFailure = {};
    FLost = 0;
    return told;
}

QString TDeviceLog::Path() const
{
    if (FFileName.isEmpty() || FStream)
        return QString();
    if (QDir::isAbsolutePath(FFileName))
        return FFileName;
    const QString folder = WorkingDirectory();
    return folder.isEmpty() ? FFileName : QDir(folder).filePath(FFileName);
}

TLogError TDeviceLog::OpenError(const QString &reason) const
{
    return TLogError({TLogFailureKind::Open, QDir::toNativeSeparators(Path()), reason});
}

#if !defined(Q_OS_WIN)
// Windows: DeviceLog_win.cpp.
int TDeviceLog::OpenFile(struct stat &info) const
{
    // Opened by the name as it stands, never by a path built from the
    // working directory's name: a removed directory has none. Looked at
    // first, so that a device or a terminal is never opened (opening a
    // serial port can reset what is behind it); opened without blocking,
    // as a FIFO put in place meanwhile has no reader to wait for, and
    // without following a link put there meanwhile.
    const QByteArray name = QFile::encodeName(FFileName);
    if (::lstat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        throw OpenError(KindReason(info));
    const int fd = ::open(name.constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        const int error = errno;
        if ((error == ELOOP || error == ENXIO) && ::lstat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode))
            throw OpenError(KindReason(info));
        const bool folderGone = !QDir::isAbsolutePath(FFileName) && WorkingDirectory().isEmpty();
        throw OpenError(folderGone ? TLinkTr::tr("рабочая папка удалена") : ReasonText(error, FFileName));
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw OpenError(NotRegularFileReason(false));
    }
    // A second name of the file is a hard link, which another user of a
    // shared folder may have made to any file (where the kernel does not
    // forbid it, fs.protected_hardlinks): a log has one name.
    if (info.st_nlink > 1) {
        ::close(fd);
        throw OpenError(TLinkTr::tr("у файла есть другие имена (жёсткие ссылки: %1)").arg(qulonglong(info.st_nlink)));
    }
    return fd;
}

void TDeviceLog::CheckOpen(const QString &image) const
{
    if (Path().isEmpty())
        return;
    const QByteArray name = QFile::encodeName(FFileName);
    struct stat info {};
    const bool existed = ::lstat(name.constData(), &info) == 0;
    if (existed && S_ISLNK(info.st_mode))
        throw OpenError(KindReason(info));
    if (!image.isEmpty() && IsSameFile(FFileName, image))
        throw OpenError(TLinkTr::tr("это загружаемый файл прошивки %1").arg(QDir::toNativeSeparators(image)));
    // Each entry opens the file without following a link in its place; the
    // folders on the way are checked once, here.
    const QString refusal = WriteRefusal(FFileName);
    if (!refusal.isEmpty())
        throw OpenError(refusal);
    ::close(OpenFile(info));
    if (!existed)
        ::unlink(name.constData());
}

#endif

void TDeviceLog::Append(const QByteArray &entry) const
{
    int error = 0;
    if (FStream) {
        // Straight to the descriptor: a signal that ends the write midway
        // loses nothing, as it could in the stream's buffer.
        if (std::fflush(FStream) != 0)
            error = errno;
        else
            WriteAll(::fileno(FStream), entry.constData(), entry.size(), error);
        if (error != 0)
            throw TLogError({TLogFailureKind::Write, QString(), ReasonText(error)});
        return;
    }
    struct stat before {};
    const int fd = OpenFile(before);
    const qsizetype done = WriteAll(fd, entry.constData(), entry.size(), error);
    if (error != 0 && done > 0) {
        // Half an entry would leave a line without its end in the file: take
        // it back, unless another writer appended behind it meanwhile.
        struct stat after {};
        if (::fstat(fd, &after) == 0 && after.st_size == before.st_size + done)
            while (::ftruncate(fd, before.st_size) != 0 && errno == EINTR) {
            }
    }
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0)
        throw TLogError({TLogFailureKind::Write, QDir::toNativeSeparators(Path()), ReasonText(error, FFileName)});
}
