#pragma once
// The device's text as a person may safely read it: its control and
// non-ASCII bytes written out (\r, \t, \\, \xHH), so that a terminal shows
// them instead of acting on them (an escape sequence that clears the screen,
// sets the window title or writes the clipboard; a bell, a NUL) and a line
// stays one line. What a file keeps is the device's bytes as they came;
// this is for what goes to a terminal or a stream a user reads.

#include <QByteArray>
#include <QString>

// Only printable ASCII in the result.
QByteArray EscapedText(const QByteArray &text);

// A name (a port's, a file's) put beside such text: its control characters
// (C0, DEL and C1) and backslashes written out as above, byte by byte of
// their UTF-8, the rest of it kept as UTF-8. A name is anybody's choice: a
// line feed in it would forge a line of the log, an escape sequence act on
// the terminal that shows it.
QByteArray EscapedName(const QString &name);
