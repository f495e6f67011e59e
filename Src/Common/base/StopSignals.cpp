/*
 * Carries stop signals from the handler to Qt code through a non-blocking pipe. The constructor
 * makes the pipe before it installs the actions, and Note writes one byte per signal.
 * DeliverPending drains the pipe and emits StopRequested, called either directly or by the
 * notifier that Watch creates. The pipe ends and saved actions are file-wide, because a signal
 * handler has no object to work on.
 */
#include "Common/base/StopSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

#include <utility>

namespace {

const int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

int StopPipeRead = -1;
// What the handler writes to; -1 once the pipe is being closed.
std::atomic<int> StopPipeWrite{-1};
// A handler may interrupt any instruction, so an atomic built on a lock could deadlock there.
static_assert(std::atomic<int>::is_always_lock_free);

// The actions before the catcher, given back at its end.
struct sigaction OldActions[std::size(STOP_SIGNALS)];
// True only where our action was really set, so the destructor restores nothing else.
bool Installed[std::size(STOP_SIGNALS)];

extern "C" void NoteStopSignal(int signalNumber)
{
    TStopSignalCatcher::Note(signalNumber);
}

} // namespace

TStopSignalCatcher::TStopSignalCatcher(TStopSignalMode mode, void (*handler)(int), QObject *parent)
    : QObject(parent)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        StopPipeRead = fds[0];
        StopPipeWrite.store(fds[1]);
        FActive = true;
    }
    if (!FActive && !handler)
        return;
    struct sigaction action {};
    action.sa_handler = handler ? handler : NoteStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = mode == TStopSignalMode::Request ? SA_RESTART : 0;
    for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i) {
        // The old action is saved before it is replaced. In Request mode an ignored signal stops
        // at the second test: under nohup SIGHUP's entry stays false and its action is untouched.
        Installed[i] = ::sigaction(STOP_SIGNALS[i], nullptr, &OldActions[i]) == 0
                       && (mode == TStopSignalMode::Interrupt || OldActions[i].sa_handler != SIG_IGN)
                       && ::sigaction(STOP_SIGNALS[i], &action, nullptr) == 0;
    }
}

TStopSignalCatcher::~TStopSignalCatcher()
{
    // Actions go back before the pipe closes, so that later signals no longer reach a handler that
    // writes to it.
    for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i)
        if (std::exchange(Installed[i], false))
            ::sigaction(STOP_SIGNALS[i], &OldActions[i], nullptr);
    if (!FActive)
        return;
    // The notifier goes before the descriptor it watches is closed.
    delete FNotifier;
    ::close(StopPipeWrite.exchange(-1));
    ::close(StopPipeRead);
    StopPipeRead = -1;
}

void TStopSignalCatcher::Watch()
{
    if (!FActive || FNotifier)
        return;
    FNotifier = new QSocketNotifier(StopPipeRead, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TStopSignalCatcher::DeliverPending);
}

void TStopSignalCatcher::DeliverPending()
{
    if (!FActive)
        return;
    unsigned char bytes[64];
    ssize_t n;
    // The pipe is non-blocking, so once empty read returns -1 and the loop ends instead of
    // waiting.
    while ((n = ::read(StopPipeRead, bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            Q_EMIT StopRequested(bytes[i]);
}

void TStopSignalCatcher::Note(int signalNumber)
{
    // The interrupted code may be about to check errno, which write can change.
    const int saved = errno;
    // Signal numbers fit a byte.
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t n = ::write(StopPipeWrite.load(), &byte, 1);
    errno = saved;
}

void TStopSignalCatcher::SetDefault(int signalNumber)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
}
