#pragma once
// The device text log: each line the device printed becomes one entry,
//   yyyy-MM-dd hh:mm:ss.zzz, two spaces, the prefix, the text, CR LF,
// appended to the file of the given name, or written to a stream. The file
// is opened by its name as it stands: a bare or relative name is found in
// the working directory of the moment (a path stays where it points), and a
// working directory that was removed is a failure like any other. The file
// is opened for every entry and each entry is one write, so the entries of
// several devices sharing the file never interleave, and an entry the disk
// could take only in part is taken back.
//
// Only a regular file is a log. A symbolic link in the log's place is never
// followed (O_NOFOLLOW): one planted in a shared folder would make the
// device's text land in any file the link names, another user's or the
// system's. A FIFO, a device or a terminal is refused before it is opened.
//
// A line that cannot be written is kept, with the time it came, and goes
// first at the next write or at Flush: nothing the device printed is lost by
// a passing failure. What is kept is bounded (MAX_KEPT_BYTES); lines beyond
// it are counted as lost.
//
// What one run appends is bounded too (MAX_RUN_BYTES): a device that prints
// without end cannot fill the disk. The first line that would pass the
// bound and all lines after it in the run are dropped, and the run's end
// (TakeFailure, or the log's destruction) writes one entry saying how many
// lines and bytes were dropped. A run lasts from the log's start or the last
// TakeFailure to the next: one upload.

#include "Common/base/FailureText.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdio>
#include <functional>

class TLogError;
struct stat;

// The log's name in the working folder, where both programs keep it unless
// told otherwise.
inline const QString DEVICE_LOG_NAME = QStringLiteral("ZarnFirm.log");

class TDeviceLog
{
public:
    static constexpr int MAX_KEPT_BYTES = 256 * 1024;
    // Entries, stamps and line ends included, one run may append.
    static constexpr qint64 MAX_RUN_BYTES = 64 * 1024 * 1024;

    TDeviceLog() = default;
    // Writes the entry for lines dropped over the run's bound, if any.
    ~TDeviceLog();

    // Empty disables the log; lines are then reported as written. A bare
    // name is taken in the working directory at each write; a path as it is.
    void SetFileName(const QString &fileName) { FFileName = fileName; }
    const QString &FileName() const { return FFileName; }
    // Entries go to stream (standard error, say) instead of a file, each in
    // one write, the device's text escaped (escape.h); nullptr goes back to
    // the file.
    void SetStream(std::FILE *stream) { FStream = stream; }
    // The file the next entry goes to, as messages show it; empty for none or
    // a stream. A bare name whose working directory is gone stays bare.
    QString Path() const;

    // Opens the file for appending and closes it again, so that a log that
    // cannot be written is known before the device is spoken to. A file made
    // only for this is removed again. Also refused here: a log that is the
    // file at image (the firmware being uploaded, under any of its names),
    // and a path through a folder link another user owns (WriteRefusal).
    // Throws TLogError as Write.
    void CheckOpen(const QString &image = QString()) const;
    // Put between the time stamp and the text: lets several devices share
    // one file and stay attributable. Empty by default.
    void SetPrefix(const QByteArray &prefix) { FPrefix = prefix; }

    // Appends an entry for line, after any kept from earlier failures.
    // Throws TLogError naming the file and the reason; the line is kept.
    void Write(const QByteArray &line);
    // As Write, but a failure is only remembered (Failure, TakeFailure): a
    // log that fails during an upload must not stop the upload and leave a
    // device half-written. Returns false when the line failed and was kept
    // or lost; true when it is in the file or dropped over the run's bound.
    bool Record(const QByteArray &line);
    // An entry of the program's own (not the device's text, so not handed
    // to OnWritten): what a reader of the log must know about it, such as a
    // line that returned more replies than requests. Written after the lines
    // kept; a failure is remembered as for Record.
    void Note(const QString &text);
    // Writes the lines kept from earlier failures; throws as Write.
    void Flush();
    // Lines not written yet because of a failure, and lines lost because
    // too much was kept.
    int Unwritten() const { return int(FUnwritten.size()); }
    int Lost() const { return FLost; }
    // Lines dropped in this run because it appended MAX_RUN_BYTES.
    qint64 Dropped() const { return FDroppedLines; }

    // The last failure, of kind None when nothing failed since the last
    // TakeFailure.
    const TLogFailure &Failure() const { return FFailure; }
    // Ends the run: lines dropped over its bound get their entry, and the
    // next run may append MAX_RUN_BYTES again. Then tries the kept lines once
    // more; if any are still unwritten or some were lost, returns the failure
    // with their count (Missing) and forgets it (the kept lines stay for the
    // next write). Kind None when nothing is missing; lines dropped over the
    // bound are not missing.
    TLogFailure TakeFailure();

    // Called with each line once its entry is in the file: the device's
    // text and the entry's bytes as written.
    std::function<void(const QByteArray &line, const QByteArray &entry)> OnWritten;

private:
    struct TEntry
    {
        QByteArray Line;  // the device's text, for OnWritten
        QByteArray Bytes; // the whole entry, stamped when the line came
        bool Own = false; // the log's own note, not the device's text
    };

    TEntry MakeEntry(const QByteArray &line) const;
    TEntry MakeNote(const QString &text) const;
    // An entry's bytes: the time stamp, two spaces, the prefix, text, CR LF.
    QByteArray Stamped(const QByteArray &text) const;
    void Keep(TEntry entry);
    void Append(const QByteArray &entry) const;
    // Opens the regular file for appending, never through a link, and
    // returns its descriptor and its state; throws TLogError naming the
    // reason.
    int OpenFile(struct stat &info) const;
    TLogError OpenError(const QString &reason) const;
    void EndRun();

    QString FFileName;
    std::FILE *FStream = nullptr;
    QByteArray FPrefix;
    QList<TEntry> FUnwritten;
    qsizetype FKeptBytes = 0;
    int FLost = 0;
    qint64 FRunBytes = 0; // appended in this run
    qint64 FDroppedLines = 0;
    qint64 FDroppedBytes = 0; // the device's text of the dropped lines
    TLogFailure FFailure;
};
