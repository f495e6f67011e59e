#include "Common/DeviceLog.h"

#include "Common/errors.h"
#include "Common/escape.h"
#include "Common/reasons.h"
#include "Common/writeall.h"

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
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) ? QFile::decodeName(buffer) : QString();
}

} // namespace

TDeviceLog::TEntry TDeviceLog::MakeEntry(const QByteArray &line) const
{
    // A stream is read by a person, most often on a terminal: there the
    // device's control bytes are shown, never acted on, and the carriage
    // return that ends its line gives way to the entry's own line end. A
    // file keeps the bytes as the device sent them.
    const QByteArray text = FStream ? EscapedText(line.endsWith('\r') ? line.chopped(1) : line) : line;
    return {line, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toLatin1() + "  "
                      + FPrefix + text + "\r\n"};
}

void TDeviceLog::Write(const QByteArray &line)
{
    if (FFileName.isEmpty() && !FStream) {
        if (OnWritten)
            OnWritten(line);
        return;
    }
    Keep(MakeEntry(line));
    Flush();
}

bool TDeviceLog::Record(const QByteArray &line)
{
    try {
        Write(line);
        return true;
    } catch (const TLogError &e) {
        FFailure = e.Message();
        return false;
    }
}

void TDeviceLog::Flush()
{
    while (!FUnwritten.isEmpty()) {
        Append(FUnwritten.first().Bytes);
        const TEntry entry = FUnwritten.takeFirst();
        FKeptBytes -= entry.Bytes.size();
        if (OnWritten)
            OnWritten(entry.Line);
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

QString TDeviceLog::TakeFailure()
{
    try {
        Flush();
    } catch (const TLogError &e) {
        FFailure = e.Message();
    }
    const int missing = Unwritten() + FLost;
    QString failure;
    if (missing > 0) {
        const QString path = QDir::toNativeSeparators(Path());
        failure = (!FFailure.isEmpty() ? FFailure
                   : path.isEmpty()    ? QStringLiteral("Не удалось записать журнал устройства")
                                       : QStringLiteral("Не удалось записать журнал устройства %1").arg(path))
                  + QStringLiteral("; не записано строк: %1").arg(missing);
    }
    FFailure.clear();
    FLost = 0;
    return failure;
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

int TDeviceLog::OpenFile() const
{
    // Opened by the name as it stands, never by a path built from the
    // working directory's name: a removed directory has none. Without
    // blocking: a FIFO in the log's place has no reader to wait for.
    const int fd = ::open(QFile::encodeName(FFileName).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        const bool folderGone = !QDir::isAbsolutePath(FFileName) && WorkingDirectory().isEmpty();
        throw TLogError(QStringLiteral("Не удалось открыть журнал устройства %1: %2")
                            .arg(QDir::toNativeSeparators(Path()),
                                 folderGone ? QStringLiteral("рабочая папка удалена") : ReasonText(error)));
    }
    return fd;
}

void TDeviceLog::CheckOpen() const
{
    if (Path().isEmpty())
        return;
    const QByteArray name = QFile::encodeName(FFileName);
    struct stat info {};
    const bool existed = ::lstat(name.constData(), &info) == 0;
    ::close(OpenFile());
    if (!existed)
        ::unlink(name.constData());
}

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
            throw TLogError(QStringLiteral("Не удалось записать журнал устройства: %1").arg(ReasonText(error)));
        return;
    }
    const int fd = OpenFile();
    struct stat before {};
    const bool regular = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    const qsizetype done = WriteAll(fd, entry.constData(), entry.size(), error);
    if (error != 0 && done > 0 && regular) {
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
        throw TLogError(QStringLiteral("Не удалось записать журнал устройства %1: %2")
                            .arg(QDir::toNativeSeparators(Path()), ReasonText(error)));
}
