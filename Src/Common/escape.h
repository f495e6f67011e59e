#pragma once
// The device's text as a person may safely read it: its control and
// non-ASCII bytes written out (\r, \t, \\, \xHH), so that a terminal shows
// them instead of acting on them (an escape sequence that clears the screen,
// sets the window title or writes the clipboard; a bell, a NUL) and a line
// stays one line. What a file keeps is the device's bytes as they came;
// this is for what goes to a terminal or a stream a user reads.

#include <QByteArray>

// Only printable ASCII in the result.
QByteArray EscapedText(const QByteArray &text);
