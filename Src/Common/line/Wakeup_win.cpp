#include "Common/line/Wakeup.h"

#include <windows.h>

// A manual-reset event: it stays signalled from Raise to Lower, so a wait
// that begins after Raise ends at once, and SetEvent may be called from any
// thread (a console control handler's too).
TWakeup::TWakeup() : FEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

TWakeup::~TWakeup()
{
    if (FEvent)
        ::CloseHandle(FEvent);
}

void TWakeup::Raise()
{
    FRaised.store(true);
    if (FEvent)
        ::SetEvent(FEvent);
}

void TWakeup::Lower()
{
    FRaised.store(false);
    if (FEvent)
        ::ResetEvent(FEvent);
}

// Every wait of the Windows line watches the event itself: there is no call
// that only a signal could end.
TWakeup::TBlockingCall::TBlockingCall(TWakeup &wakeup) : FWakeup(wakeup)
{
}

TWakeup::TBlockingCall::~TBlockingCall() = default;
