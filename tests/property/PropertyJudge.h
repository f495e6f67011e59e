#pragma once
// The judge of an upload against a fault plan (PropertyDraws.h), by the
// simulated device's own trace and flash dump:
//
// - success only when the device answered every block OK, passed the
//   verify (its OK reply to a verify request and its accept text) and its
//   flash holds the body; and never after the device refused a request
//   before that verify: an error reply proves that something was not done;
// - a failure names the first request the device refused (its stage and
//   code, or a range of blocks that holds the refused one) whenever that
//   refusal was on the line before the upload ended; a failure reported as
//   a refusal always does. Else it is a no-reply at the stage the uploader
//   was last at, where the trace shows a reply lost, garbled or late, or
//   the link's word that it cannot prove blocks written, for a range that
//   holds a block the trace shows in doubt (an attempt without exactly one
//   timely OK of its own, another request's reply in its wait, or its
//   bytes not in the flash);
// - a plan whose faults a retry must get over (duplicates, text, noise, one
//   lost or late reply at a stage) ends in success unless the device
//   refused something;
// - after a success the log holds every byte of the device's text.

#include "PropertyDraws.h"
#include "SimTrace.h"

#include "Common/base/Errors.h"
#include "Common/upload/Upload.h"

#include <QByteArray>
#include <QString>

// The text the simulated device is given to print when it passes a verify.
inline const QByteArray ACCEPT_TEXT = "verify passed, restarting\r\n";

struct TDrawOutcome
{
    bool Success = false;
    int ErrorCode = ERR_UNKNOWN;
    QString Message;
    bool LineFailed = false; // a TPortError
    TOutcome Outcome;        // the upload's, when it got that far
    // When the upload returned, in the trace's seconds: no later than that
    // (the simulator's clock starts before the test sees it running).
    double ReturnedAt = 1e9;
};

// Whether a failure's message reports the device's refusal of request
// with code: the stage's own message and the code's text, or, where the
// link cannot tell the request from others in flight, a range of requests
// that holds it, followed by the code's text.
bool NamesRefusal(const QString &message, const TSimRequest &request, int code);

// Whether the trace shows the block at address in doubt: an attempt without
// exactly one OK reply of its own within the deadline, another request's
// reply while the attempt waited for its own, or the block's bytes not in
// the flash. Where the trace shows none of these, every attempt was
// answered once, alone and in time.
bool InDoubt(const SimTrace &trace, int address, const QByteArray &body, const QByteArray &flash);

// What is wrong with the outcome by the device's own record; empty when
// nothing is.
QString Judge(const TDraw &draw, const TDrawOutcome &outcome, const SimTrace &trace, const QByteArray &body,
              const QByteArray &flash, const QByteArray &log);
