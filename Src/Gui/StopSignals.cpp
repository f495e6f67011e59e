#include "Gui/StopSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

int StopPipeRead = -1;
// What the handler writes to; -1 once the pipe is being closed.
std::atomic<int> StopPipeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int signalNumber)
{
    const int saved = errno;
    // Signal numbers fit a byte. A full pipe (thousands of signals not yet
    // read) drops the byte: a stop is asked for already.
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t n = ::write(StopPipeWrite.load(), &byte, 1);
    errno = saved;
}

// The actions the program started with. A signal it started with ignored
// (SIGHUP under nohup, SIGINT in a background job) stays ignored.
struct sigaction OldActions[std::size(STOP_SIGNALS)];
bool Installed[std::size(STOP_SIGNALS)];

} // namespace

TStopSignals::TStopSignals(QObject *parent) : QObject(parent)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    StopPipeRead = fds[0];
    StopPipeWrite.store(fds[1]);
    FActive = true;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i) {
        Installed[i] = ::sigaction(STOP_SIGNALS[i], nullptr, &OldActions[i]) == 0
                       && OldActions[i].sa_handler != SIG_IGN
                       && ::sigaction(STOP_SIGNALS[i], &action, nullptr) == 0;
    }
}

TStopSignals::~TStopSignals()
{
    if (!FActive)
        return;
    for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i)
        if (Installed[i])
            ::sigaction(STOP_SIGNALS[i], &OldActions[i], nullptr);
    delete FNotifier;
    ::close(StopPipeWrite.exchange(-1));
    ::close(StopPipeRead);
    StopPipeRead = -1;
}

void TStopSignals::Watch()
{
    if (!FActive || FNotifier)
        return;
    FNotifier = new QSocketNotifier(StopPipeRead, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TStopSignals::DeliverPending);
}

void TStopSignals::DeliverPending()
{
    if (!FActive)
        return;
    unsigned char bytes[64];
    ssize_t n;
    while ((n = ::read(StopPipeRead, bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            Q_EMIT StopRequested(bytes[i]);
}
