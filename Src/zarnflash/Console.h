#pragma once
// The terminal zarnflash prints to. Its messages are UTF-8 whatever the
// locale; a Windows console is switched to that code page, and to the
// escape sequences the in-place lines redraw with.

// Once, before anything is printed.
void PrepareConsole();

// Whether standard output is a terminal that the in-place lines may be
// drawn on (not a pipe, not a file).
bool OutputIsTerminal();

// The columns of the terminal on standard output less one (a line that
// fills the last one wraps on some terminals); 0 when not known.
int TerminalColumns();
