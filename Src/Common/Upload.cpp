#include "Common/Upload.h"

#include "Common/UploadObserver.h"
#include "Common/Zarn.h"
#include "Common/bytes.h"
#include "Common/errors.h"
#include "Common/hotpath.h"
#include "Common/image.h"

#include <algorithm>

namespace {

// The upload's transactions in order: entering the loader, the descriptor,
// one per block, the verify. The link numbers transactions as they begin, so
// a number tells the stage, and a refusal the link has placed can be named
// even when it answers an earlier request than the one in progress.
class TSequence
{
public:
    TSequence(const TZarn &zarn, int blocks) : FFirst(Next(zarn)), FBlocks(blocks) {}

    // The transaction the link begins next.
    static int Next(const TZarn &zarn) { return zarn.Transactions() + 1; }

    // The outcome of a transaction that ended the upload: its stage and
    // block, the cause and the code.
    TOutcome At(int transaction, TCause cause, int code) const
    {
        TOutcome outcome;
        outcome.Cause = cause;
        outcome.Code = code;
        Place(transaction, outcome.Stage, outcome.Address);
        outcome.LastStage = outcome.Stage;
        outcome.LastAddress = outcome.Address;
        return outcome;
    }

    // A refusal, at the request the link tied it to, or at the range of
    // requests it may answer.
    TOutcome Refused(const TZarn &zarn, int code) const
    {
        const TZarn::TRefusal &refusal = zarn.Refusal();
        TOutcome outcome = At(refusal.First, TCause::Refused, code);
        Place(refusal.Last, outcome.LastStage, outcome.LastAddress);
        if (!outcome.Placed() && zarn.LineDuplicates()) {
            outcome.Replies = zarn.RepliesFound();
            outcome.Requests = zarn.RequestsSent();
        }
        return outcome;
    }

private:
    void Place(int transaction, TStage &stage, int &address) const
    {
        const int step = std::clamp(transaction - FFirst, 0, FBlocks + 2);
        const bool block = step >= 2 && step <= FBlocks + 1;
        stage = step == 0 ? TStage::Enter : step == 1 ? TStage::Descriptor : block ? TStage::Block : TStage::Verify;
        address = block ? (step - 2) * IMAGE_BLOCK_SIZE : -1;
    }

    int FFirst;
    int FBlocks;
};

// Ends the sequence early, with its outcome.
struct TEnded
{
    TOutcome Outcome;
};

// The failure of a port or of the log, raised in the transaction's stage.
template <typename Action>
HOT_PATH void InStage(const TSequence &sequence, int transaction, int &errorCode, Action action)
{
    // The command it interrupted had no result yet.
    const auto ended = [&](TCause cause) {
        return sequence.At(transaction, cause, errorCode == ERR_SUCCESS ? ERR_UNKNOWN : errorCode);
    };
    try {
        action();
    } catch (const TPortError &e) {
        TEnded failed{ended(TCause::Port)};
        failed.Outcome.Port = e.Failure();
        throw failed;
    } catch (const TLogError &e) {
        TEnded failed{ended(TCause::Log)};
        failed.Outcome.Log = e.Failure();
        throw failed;
    }
}

// One command of the sequence, the next transaction of the link; throws
// TEnded when it ends the upload.
HOT_PATH void Step(TZarn &zarn, const TSequence &sequence, std::uint8_t command, const std::uint8_t *payload,
                   std::uint8_t length, int &errorCode)
{
    bool ok = false;
    const int transaction = TSequence::Next(zarn);
    InStage(sequence, transaction, errorCode,
            [&] { ok = zarn.Command(command, REPLY_OK, payload, length, errorCode); });
    if (ok)
        return;
    if (errorCode == ERR_CANCELLED)
        throw TEnded{sequence.At(transaction, TCause::Cancelled, errorCode)};
    if (errorCode == ERR_NO_REPLY)
        throw TEnded{sequence.At(transaction, TCause::NoReply, errorCode)};
    throw TEnded{sequence.Refused(zarn, errorCode)};
}

HOT_PATH void RunSequence(TZarn &zarn, const QByteArray &image, TOutcome &outcome)
{
    TUploadObserver &observer = zarn.Observer();
    const int size = int(image.size());
    const int body = size - IMAGE_HEADER_SIZE;
    const TSequence sequence(zarn, body / IMAGE_BLOCK_SIZE);
    int errorCode = ERR_UNKNOWN;
    observer.StageEntered(TStage::Enter, -1);
    Step(zarn, sequence, CMD_ENTER_LOADER, nullptr, 0, errorCode);
    observer.StageEntered(TStage::Descriptor, -1);
    Step(zarn, sequence, CMD_DESCRIPTOR, Bytes(image, IMAGE_DESCRIPTOR_OFFSET), IMAGE_DESCRIPTOR_SIZE, errorCode);

    // The image's bytes and size are taken once: the loop then touches the
    // blocks themselves and nothing of the array that holds them.
    const std::uint8_t *const bytes = Bytes(image);
    std::uint8_t block[3 + IMAGE_BLOCK_SIZE];
    for (int address = 0; address < body; address += IMAGE_BLOCK_SIZE) {
        observer.StageEntered(TStage::Block, address);
        block[0] = std::uint8_t(address);
        block[1] = std::uint8_t(address >> 8);
        block[2] = std::uint8_t(address >> 16);
        std::copy_n(bytes + IMAGE_HEADER_SIZE + address, IMAGE_BLOCK_SIZE, block + 3);
        Step(zarn, sequence, CMD_WRITE_BLOCK, block, sizeof block, errorCode);
        outcome.Written = address + IMAGE_BLOCK_SIZE;
        observer.BlockWritten(outcome.Written, body);
    }
    // Success rests on the verify's own answer: no earlier reply still on
    // its way may stand in for it.
    observer.StageEntered(TStage::Verify, -1);
    InStage(sequence, TSequence::Next(zarn), errorCode, [&zarn] { zarn.Settle(); });
    Step(zarn, sequence, CMD_VERIFY, Bytes(image, IMAGE_BODY_CRC_OFFSET), 2, errorCode);
    outcome.Code = errorCode;
}

} // namespace

HOT_PATH TOutcome UploadImage(TZarn &zarn, const QByteArray &image)
{
    TOutcome outcome;
    try {
        RunSequence(zarn, image, outcome);
    } catch (TEnded &ended) {
        const int written = outcome.Written;
        outcome = std::move(ended.Outcome);
        outcome.Written = written;
    }
    return outcome;
}


TOutcome UploadDevice(TZarn &zarn, const QByteArray &image)
{
    TOutcome outcome;
    bool opened = false;
    try {
        zarn.Open();
        opened = true;
    } catch (const TPortError &e) {
        outcome.Cause = TCause::Port;
        outcome.Port = e.Failure();
    } catch (const TLogError &e) {
        outcome.Cause = TCause::Log;
        outcome.Log = e.Failure();
    }
    if (!opened) {
        outcome.Stage = outcome.LastStage = TStage::Open;
        outcome.Code = zarn.CancelRequested() ? ERR_CANCELLED : ERR_UNKNOWN;
        // A cancel while the line opened (a network line's open waits) is
        // the user's stop, whatever the open then said.
        if (zarn.CancelRequested())
            outcome.Cause = TCause::Cancelled;
    } else {
        outcome = UploadImage(zarn, image);
        zarn.Observer().StageEntered(TStage::Close, -1);
        // The cancel ends the upload, not the short wait for a quiet line.
        zarn.ClearCancel();
        try {
            zarn.Close();
        } catch (const TPortError &e) {
            outcome.CloseFailure = e.Failure();
        }
        // Counted once the close has read what was still on the line. A
        // line that returned more replies than requests were sent (it
        // duplicates them) is told in the device log.
        outcome.LineDuplicates = zarn.LineDuplicates();
        outcome.LineReplies = zarn.RepliesFound();
        outcome.LineRequests = zarn.RequestsSent();
        if (outcome.LineDuplicates)
            zarn.Log().Note(DuplicatesText(outcome.LineReplies, outcome.LineRequests));
    }
    outcome.LogLoss = zarn.Log().TakeFailure();
    zarn.Observer().Finished(outcome);
    return outcome;
}
