#include "zarnflash/StopSignals.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

void SetStopHandler(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(signal, &action, nullptr);
}

void SetStopHandlers(void (*handler)(int))
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        SetStopHandler(signal, handler);
}

void OpenSignalPipe(int (&fds)[2])
{
    if (::pipe(fds) != 0) {
        fds[0] = fds[1] = -1;
        return;
    }
    for (const int fd : fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
}

void CloseSignalPipe(int (&fds)[2])
{
    for (int &fd : fds)
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
}

int DrainSignalPipe(int fd)
{
    int signals = 0;
    char bytes[16];
    ssize_t n;
    while ((n = ::read(fd, bytes, sizeof bytes)) > 0)
        signals += int(n);
    return signals;
}
