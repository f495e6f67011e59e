#include "Common/line/Wakeup.h"

#include "Common/base/HotPath.h"

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>
#endif
#if defined(Q_OS_LINUX)
#include <sys/eventfd.h>
#endif

#if defined(Q_OS_UNIX)
namespace {

// The signal that ends a blocking read: a real-time one the C library leaves
// free, handled by doing nothing and without SA_RESTART, so that the read
// returns EINTR instead of going on.
int InterruptSignal()
{
    static const int signal = [] {
        const int number = SIGRTMIN + 3;
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(number, &action, nullptr);
        return number;
    }();
    return signal;
}

} // namespace
#endif

TWakeup::TWakeup()
{
#if defined(Q_OS_UNIX)
    InterruptSignal(); // installed before any blocking call can be interrupted
#endif
#if defined(Q_OS_LINUX)
    FRead = FWrite = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
#elif defined(Q_OS_UNIX)
    int fds[2];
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
    if (FWrite >= 0 && FWrite != FRead)
        ::close(FWrite);
    if (FRead >= 0)
        ::close(FRead);
#endif
}

void TWakeup::Raise()
{
    // Seen by a blocking call that begins from here on; one that began
    // before is marked already and gets the signal (the two atomics in the
    // opposite order on either side: one of them always sees the other).
    FRaised.store(true);
#if defined(Q_OS_UNIX)
    const int saved = errno;
    if (FBlocked.load())
        ::pthread_kill(FBlockedThread.load(), InterruptSignal());
    errno = saved;
    if (FWrite < 0)
        return;
    // An eventfd takes a counter of 8 bytes; a pipe, any byte. A full pipe
    // is raised already.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(FWrite, &one, FWrite == FRead ? sizeof one : 1);
    errno = saved;
#endif
}

void TWakeup::Lower()
{
    FRaised.store(false);
#if defined(Q_OS_UNIX)
    if (FRead < 0)
        return;
    std::uint64_t drained[8];
    while (::read(FRead, drained, sizeof drained) > 0) {
    }
#endif
}

HOT_PATH TWakeup::TBlockingCall::TBlockingCall(TWakeup &wakeup) : FWakeup(wakeup)
{
#if defined(Q_OS_UNIX)
    // The thread is looked up once: this runs for every block of an upload.
    static thread_local const pthread_t self = ::pthread_self();
    FWakeup.FBlockedThread.store(self);
    FWakeup.FBlocked.store(true);
#endif
}

HOT_PATH TWakeup::TBlockingCall::~TBlockingCall()
{
    // No fence: a Raise that still sees the mark signals a thread whose
    // call has ended, which the class allows for (see the header).
    FWakeup.FBlocked.store(false, std::memory_order_release);
}
