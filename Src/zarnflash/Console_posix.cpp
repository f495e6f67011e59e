#include "zarnflash/Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

void PrepareConsole()
{
    // A terminal takes the UTF-8 bytes as they are.
}

bool OutputIsTerminal()
{
    return ::isatty(STDOUT_FILENO) != 0;
}

int TerminalColumns()
{
    struct winsize size {};
    return ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col - 1 : 0;
}
