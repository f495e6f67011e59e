#pragma once
// What an upload came to, as data: the stage it ended in, the block, the
// result code, the kind of cause and, for a port or log failure, the
// failure's own text. Nothing downstream reads a message to learn any of
// these; the words are composed from it in one place (OutcomeText.h).

#include "Common/base/FailureText.h"
#include "Common/wire/ZarnProtocol.h"

#include <QString>

// The stages of an upload in the order they run; Close follows the
// sequence, whatever its end (a failure there is no outcome, only a warning).
enum class TStage { None, Open, Enter, Descriptor, Block, Verify, Close };

enum class TCause {
    None,      // written and verified
    Cancelled, // the user stopped it
    Refused,   // the device answered with an error code
    NoReply,   // no reply within the attempts
    Unproven,  // answered, but the line's replies cannot prove which request they answer
    Port,      // the line could not be opened or failed while in use
    Log,       // the device log could not be written
};

struct TOutcome
{
    TCause Cause = TCause::None;
    // The stage it ended in; for a refusal the link could tie only to a
    // range of requests, the first of them (LastStage the last).
    TStage Stage = TStage::None;
    TStage LastStage = TStage::None;
    // The result code of the command in progress or last finished.
    int Code = ERR_SUCCESS;
    // Block stages: the block's image body address (the range's first and
    // last block for a refusal placed only that far); -1 elsewhere.
    int Address = -1;
    int LastAddress = -1;
    // A refusal not tied to one request on a line that has shown it
    // duplicates replies: the counts it showed (0 otherwise).
    int Replies = 0;
    int Requests = 0;
    // Port, Log: what failed.
    TPortFailure Port;
    TLogFailure Log;
    // Body bytes the device acknowledged.
    int Written = 0;

    // What went wrong beside the result, after the sequence; the device was
    // written, or not, all the same: the port's close, the device log (lines
    // it could not keep), a line that returned more replies (LineReplies)
    // than requests were sent (LineRequests), counted after the close.
    TPortFailure CloseFailure;
    TLogFailure LogLoss;
    bool LineDuplicates = false;
    int LineReplies = 0;
    int LineRequests = 0;

    bool Succeeded() const { return Cause == TCause::None; }
    bool Failed() const { return Cause != TCause::None && Cause != TCause::Cancelled; }
    // A refusal the link could tie to one request (always, for other causes).
    bool Placed() const { return Stage == LastStage && Address == LastAddress; }
};
