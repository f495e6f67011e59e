#pragma once
// What to do next after a failure, a line the front ends show after the
// failure's own message: chosen from data alone (the outcome's cause, the
// port's failure and the system's error behind it, the rate), and from what
// the system tells of the port now (who holds it, its group). Empty where
// there is no advice to give.

#include "Common/line/LineSettings.h"
#include "Common/line/PortAccess.h"
#include "Common/upload/Outcome.h"

#include <QString>

// After an upload's outcome; line: what the port was opened with.
QString OutcomeHint(const TOutcome &outcome, const TLineSettings &line);
// After a port's failure.
QString PortFailureHint(const TPortFailure &failure);

// The advice for a device node the user may not open, from its group.
QString AccessHint(const QString &location, const TDeviceGroup &group);
// The advice for a port another program holds.
QString BusyHint(const TPortHolder &holder);

// The hint as the line of its own that follows the message.
QString HintLine(const QString &hint);
