#include "Gui/IniFile.h"

#include "Gui/WindowTr.h"
#include "Common/base/CodePage1251.h"
#include "Common/base/Errors.h"
#include "Common/base/Reasons.h"
#include "Common/base/ReadFile.h"
#include "Common/base/SafePath.h"
#include "Common/base/WriteAll.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#if defined(Q_OS_WIN)
#include <QSaveFile>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QByteArray UTF8_BOM("\xEF\xBB\xBF");

QString NativeName(const QString &fileName)
{
    return QDir::toNativeSeparators(fileName);
}

// True for a "[name]" line; name receives the section's name.
bool IsHeader(const QString &line, QString *name = nullptr)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(QLatin1Char('[')))
        return false;
    const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
    if (close < 0)
        return false;
    if (name)
        *name = trimmed.mid(1, close - 1).trimmed();
    return true;
}

bool IsComment(const QString &trimmed)
{
    return trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
}

// Splits a "key=value" line; false for headers, comments and other lines.
bool SplitEntry(const QString &line, QString &key, QString &value)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || IsComment(trimmed) || trimmed.startsWith(QLatin1Char('[')))
        return false;
    const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    key = trimmed.left(eq).trimmed();
    value = trimmed.mid(eq + 1).trimmed();
    return true;
}

bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

#if defined(Q_OS_WIN)
// Windows: QSaveFile writes a new file beside path and puts it in the old
// one's place only once every byte is written; the old file stays whole when
// anything fails. A link in the way is refused by WriteRefusal's rule and,
// allowed, the file it leads to is replaced.
QString WriteReplacing(const QString &path, const QByteArray &bytes)
{
    QString target;
    const QString refusal = WriteRefusal(QFileInfo(path).absoluteFilePath(), &target);
    if (!refusal.isEmpty())
        return refusal;
    const QFileInfo old(target);
    if (old.exists() && !old.isFile())
        return NotRegularFileReason(old.isDir());
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return ReasonText(file);
    return QString();
}
#else
// Writes bytes to a new file beside path and renames it over path only once
// every byte is on the disk, so the old file stays whole when anything fails
// (a full disk, a lost write). A symbolic link stays a link: the file it
// points to is replaced, when WriteRefusal allows it. The new file
// takes the old one's mode and, as far as this process may give it, its
// owner. Returns the reason of a failure, empty on success.
QString WriteReplacing(const QString &path, const QByteArray &bytes)
{
    QString target;
    const QString refusal = WriteRefusal(QFileInfo(path).absoluteFilePath(), &target);
    if (!refusal.isEmpty())
        return refusal;
    const QByteArray name = QFile::encodeName(target);
    struct stat old {};
    const bool exists = ::stat(name.constData(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return NotRegularFileReason(S_ISDIR(old.st_mode));

    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = name + ".tmp" + QByteArray::number(::getpid()) + '.' + QByteArray::number(attempt);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt > 100))
            return ReasonText(errno);
    }
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.constData());
        return ReasonText(error);
    };
    if (exists) {
        // Only root may give a file away; anyone else keeps at least the
        // group where they belong to it, and the file stays their own as any
        // file they create. The mode is set after chown, which may clear a
        // set-id bit.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, uid_t(-1), old.st_gid) != 0) {
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0)
            return fail(errno);
    }
    if (int error = 0; WriteAll(fd, bytes.constData(), bytes.size(), error) != bytes.size())
        return fail(error);
    // A file system that cannot sync (EINVAL) has nothing more to flush.
    if (::fsync(fd) != 0 && errno != EINVAL)
        return fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return ReasonText(error);
    }
    if (::rename(temporary.constData(), name.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return ReasonText(error);
    }
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return QString();
}

#endif

} // namespace

TIniFile::TIniFile(QString fileName) : FFileName(std::move(fileName)) {}

void TIniFile::Load()
{
    FLines.clear();
    const QFileInfo info(FFileName);
    if (!info.exists())
        return;
    if (info.isDir())
        throw TFileError(TWindowTr::tr("Не удалось прочитать файл настроек %1: это папка, а не файл")
                             .arg(NativeName(FFileName)));
    // A FIFO or a device is refused there before anything could block, and
    // a file far too large for settings before anything is read.
    SetText(Decode(ReadWholeFile(FFileName, TWindowTr::tr("файл настроек"), [this](qint64 size) {
        if (size > MAX_FILE_SIZE)
            throw TFileError(TWindowTr::tr("Не удалось прочитать файл настроек %1: файл слишком велик "
                                            "(%2 байт, допустимо не более %3)")
                                 .arg(NativeName(FFileName))
                                 .arg(size)
                                 .arg(MAX_FILE_SIZE));
    })));
}

void TIniFile::Save() const
{
    const QString reason = WriteReplacing(FFileName, Encode(Text()));
    if (!reason.isEmpty())
        throw TFileError(TWindowTr::tr("Не удалось записать файл настроек %1: %2")
                             .arg(NativeName(FFileName), reason));
}

void TIniFile::SetText(const QString &text)
{
    QString unified = text;
    unified.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    FLines = unified.split(QLatin1Char('\n'));
    if (!FLines.isEmpty() && FLines.last().isEmpty())
        FLines.removeLast(); // the final line's end
}

QString TIniFile::Text() const
{
    QString text;
    for (const QString &line : FLines)
        text += line + QLatin1String("\r\n");
    return text;
}

QString TIniFile::Decode(const QByteArray &bytes)
{
    if (bytes.startsWith(UTF8_BOM))
        return QString::fromUtf8(bytes.mid(UTF8_BOM.size()));
    return Decode1251(bytes);
}

QByteArray TIniFile::Encode(const QString &text)
{
    bool complete = false;
    const QByteArray bytes = Encode1251(text, &complete);
    return complete ? bytes : UTF8_BOM + text.toUtf8();
}

int TIniFile::FindSection(const QString &section) const
{
    QString name;
    for (int i = 0; i < FLines.size(); ++i)
        if (IsHeader(FLines[i], &name) && SameName(name, section))
            return i;
    return -1;
}

int TIniFile::SectionEnd(int header) const
{
    int i = header + 1;
    while (i < FLines.size() && !IsHeader(FLines[i]))
        ++i;
    return i;
}

int TIniFile::FindKey(int header, const QString &key) const
{
    if (header < 0)
        return -1;
    const int end = SectionEnd(header);
    QString name, value;
    for (int i = header + 1; i < end; ++i)
        if (SplitEntry(FLines[i], name, value) && SameName(name, key))
            return i;
    return -1;
}

bool TIniFile::SectionExists(const QString &section) const
{
    return FindSection(section) >= 0;
}

bool TIniFile::ValueExists(const QString &section, const QString &key) const
{
    return FindKey(FindSection(section), key) >= 0;
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const int line = FindKey(FindSection(section), key);
    if (line < 0)
        return defaultValue;
    QString name, value;
    SplitEntry(FLines[line], name, value);
    return value;
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    bool ok = false;
    const int value = ReadString(section, key).toInt(&ok);
    return ok ? value : defaultValue;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    // One line per value: a line break inside it would start a new entry.
    QString flat = value;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString entry = key + QLatin1Char('=') + flat;

    int header = FindSection(section);
    if (header < 0) {
        if (!FLines.isEmpty() && !FLines.last().trimmed().isEmpty())
            FLines.append(QString());
        FLines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        FLines.append(entry);
        return;
    }
    const int line = FindKey(header, key);
    if (line >= 0) {
        FLines[line] = entry;
        return;
    }
    // After the section's last non-blank line, so the blank line that
    // separates it from the next section stays where it is.
    int at = SectionEnd(header);
    while (at > header + 1 && FLines[at - 1].trimmed().isEmpty())
        --at;
    FLines.insert(at, entry);
}
