#pragma once
// The window's stop signals: SIGINT, SIGTERM and SIGHUP as a request to
// stop, delivered from the event loop (the core's TStopSignalCatcher as a
// request). No such signal ends the program by itself, however many come,
// so none cuts short the writing of a file; the program ends the way it
// chooses once it sees the request. Unlike zarnflash's, no handler acts at
// once: every upload of the window runs under its event loop, which the
// pipe wakes.
//
// On Windows the same request comes from Ctrl-C, Ctrl-Break and the
// console's close, when the window was started from a console.
//
// Made first thing in main, before the application object, so that a
// signal from the program's first moment is such a request too.

#include "Common/base/StopSignals.h"

class TStopSignals : public TStopSignalCatcher
{
    Q_OBJECT

public:
    explicit TStopSignals(QObject *parent = nullptr);
};
