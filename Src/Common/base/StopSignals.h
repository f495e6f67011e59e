#pragma once
// SIGINT, SIGTERM and SIGHUP (Ctrl-C, a service manager or a logout, the
// terminal that went away) handed to the event loop of one thread: the
// handler only writes the signal's number into a pipe that a socket
// notifier watches, and StopRequested is emitted there, once per signal.
// What a stop then does is the program's. One object at a time per program;
// its destructor gives the signals back the actions they had before and
// closes the pipe.
//
// The object may be made before the application, so that a signal from the
// program's first moment waits in the pipe until Watch (which needs the
// application) hands the pipe to the event loop, or DeliverPending reads it.
//
// On Windows, Ctrl-C, Ctrl-Break and the console's close come as SIGINT
// through the console's control handler (StopSignals_win.cpp).

#include <QObject>

class QSocketNotifier;

// How a stop signal meets the program; the window and zarnflash differ here.
enum class TStopSignalMode {
    // A stop is a request the program answers when it chooses (the window).
    // Set with SA_RESTART: a system call the signal interrupts goes on, so
    // none cuts short the writing of a file (the settings file's
    // replacement, an entry of the log). A signal the program was started
    // with ignored (SIGHUP under nohup) stays ignored.
    Request,
    // A stop interrupts (zarnflash). Without SA_RESTART: a system call the
    // signal interrupts ends with EINTR instead of going on, so a link that
    // sleeps in a read of the line wakes at once; everything zarnflash
    // writes goes on after EINTR (WriteAll, Qt's own calls, the line's).
    // All three signals are taken, ignored at the start or not.
    Interrupt,
};

class TStopSignalCatcher : public QObject
{
    Q_OBJECT

public:
    // handler: what the signals run; nullptr for the plain one that only
    // notes the signal. One of the caller's own does more at once (zarnflash
    // cancels an upload that has no event loop) and calls Note itself; it
    // is set even when no pipe could be made, as it acts by itself, where
    // the plain one would swallow the signals: they then keep their actions.
    explicit TStopSignalCatcher(TStopSignalMode mode, void (*handler)(int) = nullptr, QObject *parent = nullptr);
    ~TStopSignalCatcher() override;
    TStopSignalCatcher(const TStopSignalCatcher &) = delete;
    TStopSignalCatcher &operator=(const TStopSignalCatcher &) = delete;

    // False when the pipe could not be made: StopRequested never comes.
    bool IsActive() const { return FActive; }
    // From now on the signals are delivered from the event loop of the
    // calling thread (any loop, a message box's too). Needs the application.
    void Watch();
    // Delivers at once the signals that came and were not delivered yet: a
    // step that must not begin after a stop asks first, whether or not the
    // event loop has had its turn.
    void DeliverPending();

    // For a handler: hands the signal to the event loop. A full pipe
    // (thousands of signals not yet read) drops it: a stop is asked already.
    static void Note(int signalNumber);
    // For a handler: the signal's default action again, from now on (a
    // second Ctrl-C that ends the program at once).
    static void SetDefault(int signalNumber);

Q_SIGNALS:
    // Once for every signal that came, in order.
    void StopRequested(int signalNumber);

private:
#if defined(Q_OS_WIN)
    QObject *FNotifier = nullptr; // a QWinEventNotifier on the stop event
#else
    QSocketNotifier *FNotifier = nullptr;
#endif
    bool FActive = false;
};
