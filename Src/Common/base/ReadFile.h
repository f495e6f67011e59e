#pragma once
// Reading a whole file with errors that name it.

#include <QByteArray>
#include <QString>

#include <functional>

// Reads the regular file at path; anything else (a folder, a FIFO, a device)
// is refused before a read could block. what names it in the messages
// ("файл прошивки");
// checkSize sees the size before anything is read and may throw, so a file
// far too large is refused without reading it. Throws TFileError with the
// path and the system's reason when it cannot be opened or read whole.
// True when nothing is at path: the system says so (ENOENT, ENOTDIR), also
// for a link that leads nowhere. False when something is there, and when the
// system cannot tell (a folder on the way that may not be entered, a path
// over PATH_MAX): reading it then gives the real reason instead of "missing".
bool FileMissing(const QString &path);

QByteArray ReadWholeFile(const QString &path, const QString &what,
                         const std::function<void(qint64 size)> &checkSize = {});

class QFile;
// The rest of ReadWholeFile once the file is open (a regular file): the
// size handed to checkSize, the bytes read whole; a read that fails or comes
// short throws TFileError naming what and path.
QByteArray ReadOpenedFile(QFile &file, const QString &what, const QString &path,
                          const std::function<void(qint64 size)> &checkSize);
