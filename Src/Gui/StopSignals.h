#pragma once
// SIGINT, SIGTERM and SIGHUP (Ctrl-C, a service manager or a logout, the
// terminal that went away) as a request to stop, delivered on the thread
// that made the object, from its event loop: the handler only writes a byte
// into a pipe that a socket notifier watches. No such signal ends the
// program by itself, however many come, so none cuts short the writing of a
// file (the settings file's replacement, an entry of the log); the program
// ends the way it chooses once it sees the request. Handlers are set with
// SA_RESTART: a system call a signal interrupts goes on. A signal the program
// was started with ignored (nohup) stays ignored.
//
// Made first thing in main, before the application object, so that a
// signal from the program's first moment is such a request too: it waits in
// the pipe until Watch (which needs the application) hands the pipe to the
// event loop, or DeliverPending reads it.
//
// One object at a time per program; its destructor gives the signals back
// the actions they had before.

#include <QObject>

class QSocketNotifier;

class TStopSignals : public QObject
{
    Q_OBJECT

public:
    explicit TStopSignals(QObject *parent = nullptr);
    ~TStopSignals() override;

    // False when the pipe could not be made: the signals then keep their
    // default actions.
    bool IsActive() const { return FActive; }
    // From now on the signals are delivered from the event loop of the
    // calling thread (any loop, a message box's too). Needs the application.
    void Watch();
    // Delivers at once the signals that came and were not delivered yet: a
    // step that must not begin after a stop (the upload of --upload) asks
    // first, whether or not the event loop has had its turn.
    void DeliverPending();

Q_SIGNALS:
    // Once for every signal that came, in order.
    void StopRequested(int signalNumber);

private:
    QSocketNotifier *FNotifier = nullptr;
    bool FActive = false;
};
