#include "Common/base/StopSignals.h"

#include <QWinEventNotifier>

#include <atomic>
#include <utility>
#include <csignal>

#include <windows.h>

// Windows has no SIGTERM or SIGHUP to catch: Ctrl-C, Ctrl-Break and the
// console's close (a logoff, a shutdown) come to a console control handler,
// which the system runs on a thread of its own. Each is taken as SIGINT:
// counted, and an event set that a notifier watches in the event loop.
// There is no system call a signal could cut short, so the two modes do
// the same here.

namespace {

HANDLE StopEvent = nullptr;
std::atomic<int> StopsPending{0};
void (*StopHandler)(int) = nullptr;
bool Installed = false;

BOOL WINAPI OnConsoleControl(DWORD type)
{
    if (StopHandler)
        StopHandler(SIGINT);
    else
        TStopSignalCatcher::Note(SIGINT);
    // The system ends the program once this returns from a close, a logoff
    // or a shutdown: the program is given the time it has (5 s) to stop.
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        ::Sleep(4500);
    return TRUE;
}

} // namespace

TStopSignalCatcher::TStopSignalCatcher(TStopSignalMode mode, void (*handler)(int), QObject *parent)
    : QObject(parent)
{
    Q_UNUSED(mode);
    StopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    FActive = StopEvent != nullptr;
    if (!FActive && !handler)
        return;
    StopHandler = handler;
    Installed = ::SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
}

TStopSignalCatcher::~TStopSignalCatcher()
{
    if (std::exchange(Installed, false))
        ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    StopHandler = nullptr;
    if (!FActive)
        return;
    delete FNotifier;
    ::CloseHandle(std::exchange(StopEvent, nullptr));
}

void TStopSignalCatcher::Watch()
{
    if (!FActive || FNotifier)
        return;
    auto *notifier = new QWinEventNotifier(StopEvent, this);
    connect(notifier, &QWinEventNotifier::activated, this, &TStopSignalCatcher::DeliverPending);
    FNotifier = notifier;
}

void TStopSignalCatcher::DeliverPending()
{
    if (!FActive)
        return;
    // Reset before the count is taken: a stop noted after it sets the event
    // again.
    ::ResetEvent(StopEvent);
    for (int n = StopsPending.exchange(0); n > 0; --n)
        Q_EMIT StopRequested(SIGINT);
}

void TStopSignalCatcher::Note(int signalNumber)
{
    Q_UNUSED(signalNumber);
    StopsPending.fetch_add(1);
    if (StopEvent)
        ::SetEvent(StopEvent);
}

void TStopSignalCatcher::SetDefault(int signalNumber)
{
    Q_UNUSED(signalNumber);
    // The system's own handler again: the next Ctrl-C ends the program.
    if (std::exchange(Installed, false))
        ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
}
