/*
 * Carries stop signals from handler to event loop: each handled signal becomes a byte in a pipe,
 * whose notifier drains it and passes the count to the callback. The pipe is shared by the whole
 * program, so two scopes must not overlap.
 */
#include "zarnflash/StopSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace {

const int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Both ends close-on-exec and non-blocking: a flood of signals never blocks
// the handler.
int StopPipe[2] = {-1, -1};

void SetStopHandlers(void (*handler)(int))
{
    for (const int signal : STOP_SIGNALS)
        SetStopHandler(signal, handler);
}

// Reads what the handlers wrote; returns how many signals came.
int DrainStopPipe()
{
    int signals = 0;
    char bytes[16];
    ssize_t n;
    // Reads until the non-blocking pipe is empty and read gives -1: 20 waiting bytes come as 16,
    // then 4.
    while ((n = ::read(StopPipe[0], bytes, sizeof bytes)) > 0)
        signals += int(n);
    return signals;
}

} // namespace

extern "C" void NoteStopSignal(int)
{
    // The interrupted code may be about to check errno, which write can change.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(StopPipe[1], &byte, 1);
    errno = saved;
}

void SetStopHandler(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(signal, &action, nullptr);
}

TStopSignalScope::TStopSignalScope(void (*handler)(int), QObject *context, std::function<void(int)> onSignals)
{
    if (::pipe2(StopPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        FNotifier = std::make_unique<QSocketNotifier>(StopPipe[0], QSocketNotifier::Read);
        QObject::connect(FNotifier.get(), &QSocketNotifier::activated, context,
                         [onSignals = std::move(onSignals)] {
                             if (const int signals = DrainStopPipe(); signals > 0)
                                 onSignals(signals);
                         });
    } else {
        StopPipe[0] = StopPipe[1] = -1;
    }
    // Set last, so that a signal arriving at once finds the pipe ready.
    SetStopHandlers(handler);
}

TStopSignalScope::~TStopSignalScope()
{
    // Handlers go before the pipe closes, or a later signal could write into a reused descriptor.
    SetStopHandlers(SIG_DFL);
    FNotifier.reset();
    for (int &fd : StopPipe)
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
}
