#pragma once
// Wakes a line's blocking wait (TLine::WaitRead) from any thread: Cancel and
// Ctrl-C reach a transaction that sleeps in the system this way. Raised, it
// stays raised until Lower, so a wait that starts after Raise returns at once
// too, just as a cancelled link sends nothing more until the cancel is cleared.
//
// A wait sleeps either in poll, with Handle among its descriptors, or in a
// blocking read that the driver's own timer ends (TBlockingCall): Raise then
// interrupts the read with a signal of its own, whose handler does nothing.
// On Windows the wait sleeps in WaitForMultipleObjects with Handle among the
// objects: a manual-reset event, set while raised (Wakeup_win.cpp).

#include <QtGlobal>

#include <atomic>

#if defined(Q_OS_UNIX)
#include <pthread.h>
#endif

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
    bool IsRaised() const { return FRaised.load(); }
    // A descriptor that is readable while raised; -1 where there is none
    // (the wait then sees the cancel only at its deadline). On Windows, the
    // event's HANDLE, signalled while raised; 0 where none could be made.
#if defined(Q_OS_WIN)
    qintptr Handle() const { return reinterpret_cast<qintptr>(FEvent); }
#else
    qintptr Handle() const { return FRead; }
#endif

    // Marks the calling thread, for its lifetime, as about to sleep in a
    // system call that a signal ends (a read that VMIN/VTIME time). Raised()
    // tells whether to make the call at all. A Raise that comes between that
    // look and the call itself is seen when the call ends on its own: the
    // driver's timer bounds it. A Raise that saw the mark just before the
    // call ended may signal the thread a moment later: its next system
    // call may then end with EINTR, which every caller here takes as such.
    class TBlockingCall
    {
    public:
        explicit TBlockingCall(TWakeup &wakeup);
        ~TBlockingCall();
        TBlockingCall(const TBlockingCall &) = delete;
        TBlockingCall &operator=(const TBlockingCall &) = delete;
        bool Raised() const { return FWakeup.IsRaised(); }

    private:
        TWakeup &FWakeup;
    };

private:
    int FRead = -1;
    int FWrite = -1; // the same as FRead for an eventfd
    std::atomic<bool> FRaised{false};
    std::atomic<bool> FBlocked{false}; // FBlockedThread is in a TBlockingCall
#if defined(Q_OS_UNIX)
    std::atomic<pthread_t> FBlockedThread{};
#endif
#if defined(Q_OS_WIN)
    void *FEvent = nullptr;
#endif
};
