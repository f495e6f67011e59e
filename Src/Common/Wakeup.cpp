/*
 * Keeps the raised state as unread data in a non-blocking eventfd or pipe: raising writes,
 * lowering reads until nothing is left.
 */
#include "Common/Wakeup.h"

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>
#endif
#if defined(Q_OS_LINUX)
#include <sys/eventfd.h>
#endif

TWakeup::TWakeup()
{
#if defined(Q_OS_LINUX)
    FRead = FWrite = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
#elif defined(Q_OS_UNIX)
    int fds[2];
    // On failure both descriptors stay -1, which turns raising and lowering into no-ops.
    if (::pipe(fds) == 0) {
        for (const int fd : fds) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
        }
        FRead = fds[0];
        FWrite = fds[1];
    }
#endif
}

TWakeup::~TWakeup()
{
#if defined(Q_OS_UNIX)
    // An eventfd sits in both members and must be closed only once.
    if (FWrite >= 0 && FWrite != FRead)
        ::close(FWrite);
    if (FRead >= 0)
        ::close(FRead);
#endif
}

void TWakeup::Raise()
{
#if defined(Q_OS_UNIX)
    if (FWrite < 0)
        return;
    // A signal handler may interrupt code that has yet to check its own errno.
    const int saved = errno;
    // An eventfd takes a counter of 8 bytes; a pipe, any byte. A full pipe
    // is raised already.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(FWrite, &one, FWrite == FRead ? sizeof one : 1);
    errno = saved;
#endif
}

void TWakeup::Lower()
{
#if defined(Q_OS_UNIX)
    if (FRead < 0)
        return;
    std::uint64_t drained[8];
    // An eventfd empties in one read, a pipe by up to 64 bytes a pass; O_NONBLOCK makes the last
    // read fail instead of hang.
    while (::read(FRead, drained, sizeof drained) > 0) {
    }
#endif
}
