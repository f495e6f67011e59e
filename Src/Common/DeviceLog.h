#pragma once
// The device text log: each line the device printed becomes one entry,
//   yyyy-MM-dd hh:mm:ss.zzz, two spaces, the prefix, the text, CR LF,
// appended to a file of the given bare name in the working directory of the
// moment (a path stays where it points), or written to a stream. The file is opened for every entry and each entry is one write, so
// the entries of several devices sharing the file never interleave.
//
// A line that cannot be written is kept and goes first at the next write or
// at Flush: nothing the device printed is lost by a passing failure.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdio>
#include <functional>

class TDeviceLog
{
public:
    // Empty disables the log; lines are then reported as written. A bare
    // name is taken in the working directory at each write; a path as it is.
    void SetFileName(const QString &fileName) { FFileName = fileName; }
    const QString &FileName() const { return FFileName; }
    // Entries go to stream (standard error, say) instead of a file, each in
    // one write; nullptr goes back to the file.
    void SetStream(std::FILE *stream) { FStream = stream; }
    // The file the next entry goes to; empty for none or a stream.
    QString Path() const;

    // Opens the file for appending and closes it again, so that a log that
    // cannot be written is known before the device is spoken to. A file made
    // only for this is removed again. Throws TLogError as Write.
    void CheckOpen() const;
    // Put between the time stamp and the text: lets several devices share
    // one file and stay attributable. Empty by default.
    void SetPrefix(const QByteArray &prefix) { FPrefix = prefix; }
    const QByteArray &Prefix() const { return FPrefix; }

    // Appends an entry for line, after any kept from earlier failures.
    // Throws TLogError naming the file and the reason; the line is kept.
    void Write(const QByteArray &line);
    // Writes the lines kept from earlier failures; throws as Write.
    void Flush();
    // Lines not written yet because of a failure.
    int Unwritten() const { return int(FUnwritten.size()); }

    // Called with each line once its entry is in the file.
    std::function<void(const QByteArray &line)> OnWritten;

private:
    void Append(const QByteArray &line) const;

    QString FFileName;
    std::FILE *FStream = nullptr;
    QByteArray FPrefix;
    QList<QByteArray> FUnwritten;
};
