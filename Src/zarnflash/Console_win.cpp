#include "zarnflash/Console.h"

#include <cstdlib>

#include <windows.h>

namespace {

UINT OldOutputCodePage = 0;

void RestoreCodePage()
{
    SetConsoleOutputCP(OldOutputCodePage);
}

// A console's handle, or nullptr for a pipe, a file or NUL (which _isatty
// takes for a terminal).
HANDLE ConsoleOf(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

void UseEscapes(HANDLE console)
{
    DWORD mode = 0;
    if (console && GetConsoleMode(console, &mode))
        SetConsoleMode(console, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

} // namespace

void PrepareConsole()
{
    const HANDLE out = ConsoleOf(STD_OUTPUT_HANDLE);
    const HANDLE err = ConsoleOf(STD_ERROR_HANDLE);
    if (!out && !err)
        return;
    // The console's code page is the console's, not the program's: the
    // cmd.exe it runs in gets its own back at the end.
    OldOutputCodePage = GetConsoleOutputCP();
    if (OldOutputCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        std::atexit(RestoreCodePage);
    UseEscapes(out);
    UseEscapes(err);
}

bool OutputIsTerminal()
{
    // A console older than Windows 10 draws no escape sequences: there
    // each line is printed as it comes, as into a file.
    const HANDLE out = ConsoleOf(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return out && GetConsoleMode(out, &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int TerminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE out = ConsoleOf(STD_OUTPUT_HANDLE);
    if (!out || !GetConsoleScreenBufferInfo(out, &info))
        return 0;
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    return width > 1 ? width - 1 : 0;
}
