#pragma once
// Wakes a line's blocking wait (TLine::WaitRead) from any thread: Cancel and
// Ctrl-C reach a transaction that sleeps in the system this way. Raised, it
// stays raised until Lower, so a wait that starts after Raise returns at once
// too, just as a cancelled link sends nothing more until the cancel is cleared.

#include <QtGlobal>

class TWakeup
{
public:
    TWakeup();
    ~TWakeup();
    TWakeup(const TWakeup &) = delete;
    TWakeup &operator=(const TWakeup &) = delete;

    // Safe from any thread, and from a signal handler.
    void Raise();
    void Lower();
    // A descriptor that is readable while raised; -1 where there is none
    // (the wait then sees the cancel only at its deadline).
    qintptr Handle() const { return FRead; }

private:
    int FRead = -1;
    int FWrite = -1; // the same as FRead for an eventfd
};
