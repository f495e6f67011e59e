#pragma once
// A small reader and writer of ini-style text: "[section]" headers and
// "key=value" lines. Sections and keys match without regard to letter case;
// values are taken as they stand (no quotes, no escapes, so "C:\dir\x.bin"
// stays what it is). Saving keeps every other line of the file, comments
// included, and replaces the file atomically.
//
// The file is Windows-1251 text. A text that code page cannot hold is not
// lost: the whole file is then written as UTF-8 behind a byte-order mark, and
// a file that starts with that mark is read as UTF-8.
//
// A symbolic link in place of the file, or on the way to it, is followed only
// when it belongs to the user running the program or to root.

#include <QByteArray>
#include <QString>
#include <QStringList>

class TIniFile
{
public:
    // The largest file Load reads. A settings file this program writes
    // holds a few hundred bytes; anything near this is not one.
    static constexpr qint64 MAX_FILE_SIZE = 1024 * 1024;

    explicit TIniFile(QString fileName);

    const QString &FileName() const { return FFileName; }

    // Reads the file. A missing file reads as empty; a file that exists but
    // cannot be read, or is larger than MAX_FILE_SIZE, throws TFileError
    // naming it and the reason.
    void Load();
    // Writes the text to a new file beside the old one and renames it over
    // the old one (over the file a link points to, the link staying). Throws
    // TFileError naming the file and the reason, also for a link of another
    // user on the way.
    void Save() const;

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    // The first value of key in the first section of that name.
    QString ReadString(const QString &section, const QString &key,
                       const QString &defaultValue = QString()) const;
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    // Replaces the value where ReadString finds it, or adds the key at the end
    // of its section, or the section at the end of the file.
    void WriteString(const QString &section, const QString &key, const QString &value);

    // The file's text and its bytes.
    void SetText(const QString &text);
    QString Text() const;
    static QString Decode(const QByteArray &bytes);
    static QByteArray Encode(const QString &text);

private:
    int FindSection(const QString &section) const;  // line of the header, or -1
    int SectionEnd(int header) const;               // the next header's line, or the line count
    int FindKey(int header, const QString &key) const;

    QString FFileName;
    QStringList FLines;
};
