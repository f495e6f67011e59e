#pragma once
// Whether a boot loader is on the line: one enter-loader request, sent once
// with a short deadline, the line opened for it and closed behind it. A
// fixed jig asks so to tell a board placed on its pins from none, and a
// board that has restarted into its firmware (which ignores the request)
// from one still in its loader.

#include "Common/line/LineSettings.h"

#include <QString>

enum class TProbeAnswer {
    Answered, // a reply came, an error reply too: a loader is there
    Silent,   // nothing came in time
    NoPort,   // the line did not open
};

struct TProbeResult
{
    TProbeAnswer Answer = TProbeAnswer::Silent;
    QString Message; // why the line did not open, or failed
};

// Blocks the calling thread for at most deadlineMs and the close's short
// wait; runs no event loop.
TProbeResult ProbeLoader(const TLineSettings &line, int deadlineMs);
