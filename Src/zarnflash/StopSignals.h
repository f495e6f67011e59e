#pragma once
// Ctrl-C, SIGTERM and SIGHUP for the commands that write devices. A handler
// hands each signal to the main thread's event loop through a pipe (one for
// the program: one command runs at a time); what a signal then does (cancel,
// stop taking devices) is the command's.

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

// For a handler: hands the signal to the event loop. The handler of a
// command that needs nothing more.
extern "C" void NoteStopSignal(int signal);

// Sets handler for one signal (SIG_DFL gives it back). Without SA_RESTART:
// a system call the signal interrupts ends with EINTR instead of going on,
// so a link that sleeps in a read of the line wakes at once. Everything
// this program writes goes on after EINTR (WriteAll, Qt's own calls, the
// line's).
void SetStopHandler(int signal, void (*handler)(int));

// For the length of one command's run: the pipe open, handler set for the
// three signals, and onSignals called on context's thread with how many
// signals came since its last call. At the end the signals have their
// default actions again and the pipe is closed. Without a pipe (none could
// be made) the handler is set all the same; only onSignals is never called.
class TStopSignalScope
{
public:
    TStopSignalScope(void (*handler)(int), QObject *context, std::function<void(int signals)> onSignals);
    ~TStopSignalScope();
    TStopSignalScope(const TStopSignalScope &) = delete;
    TStopSignalScope &operator=(const TStopSignalScope &) = delete;

private:
    std::unique_ptr<QSocketNotifier> FNotifier;
};
