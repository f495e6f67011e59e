#include "Gui/IniFile.h"

#include "Common/errors.h"
#include "Common/reasons.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

const char CODE_PAGE[] = "windows-1251";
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

} // namespace

TIniFile::TIniFile(QString fileName) : FFileName(std::move(fileName)) {}

void TIniFile::Load()
{
    FLines.clear();
    const QFileInfo info(FFileName);
    if (!info.exists())
        return;
    QFile file(FFileName);
    if (info.isDir())
        throw TFileError(QStringLiteral("Не удалось прочитать файл настроек %1: это папка, а не файл")
                             .arg(NativeName(FFileName)));
    if (!file.open(QIODevice::ReadOnly))
        throw TFileError(QStringLiteral("Не удалось открыть файл настроек %1: %2")
                             .arg(NativeName(FFileName), ReasonText(file)));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw TFileError(QStringLiteral("Не удалось прочитать файл настроек %1: %2")
                             .arg(NativeName(FFileName), ReasonText(file)));
    SetText(Decode(bytes));
}

void TIniFile::Save() const
{
    QSaveFile file(FFileName);
    const QByteArray bytes = Encode(Text());
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw TFileError(QStringLiteral("Не удалось записать файл настроек %1: %2")
                             .arg(NativeName(FFileName), ReasonText(file)));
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
    QStringDecoder decoder(CODE_PAGE, QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

QByteArray TIniFile::Encode(const QString &text)
{
    QStringEncoder encoder(CODE_PAGE, QStringConverter::Flag::Stateless);
    if (encoder.isValid()) {
        const QByteArray bytes = encoder.encode(text);
        if (!encoder.hasError())
            return bytes;
    }
    return UTF8_BOM + text.toUtf8();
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
