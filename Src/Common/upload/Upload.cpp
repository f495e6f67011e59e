#include "Common/upload/Upload.h"

#include "Common/upload/UploadObserver.h"
#include "Common/link/Zarn.h"
#include "Common/base/Bytes.h"
#include "Common/base/Errors.h"
#include "Common/base/HotPath.h"
#include "Common/image/Image.h"

#include <algorithm>
#include <vector>

namespace {

// The upload's steps in order: entering the loader (0), the descriptor (1),
// one per block (2 on), the verify. The link numbers transactions as they
// begin; a step sent again is a new transaction, so each transaction's step
// is noted as it begins, and a refusal the link has placed can be named even
// when it answers an earlier request than the one in progress.
class TSequence
{
public:
    explicit TSequence(int blocks) : FBlocks(blocks)
    {
        // Room for every step and as many sent again, so that noting one
        // seldom grows the table.
        FSteps.reserve(std::size_t(2 * (blocks + 3) + 1));
    }

    int Blocks() const { return FBlocks; }
    int VerifyStep() const { return FBlocks + 2; }
    static bool IsBlock(int step) { return step >= 2; }
    static int BlockAddress(int step) { return (step - 2) * IMAGE_BLOCK_SIZE; }

    // The transaction the link begins next will run step.
    void Begins(const TZarn &zarn, int step)
    {
        const int transaction = zarn.Transactions() + 1;
        while (int(FSteps.size()) < transaction)
            FSteps.push_back(-1);
        if (int(FSteps.size()) == transaction)
            FSteps.push_back(step);
        else
            FSteps[std::size_t(transaction)] = step;
    }
    // A transaction's step; a refusal before any request is the first's.
    int StepOf(int transaction) const
    {
        for (int t = std::min(transaction, int(FSteps.size()) - 1); t > 0; --t)
            if (FSteps[std::size_t(t)] >= 0)
                return FSteps[std::size_t(t)];
        return 0;
    }

    // The outcome of a step that ended the upload: its stage and block, the
    // cause and the code.
    TOutcome AtStep(int step, TCause cause, int code) const
    {
        TOutcome outcome;
        outcome.Cause = cause;
        outcome.Code = code;
        Place(step, outcome.Stage, outcome.Address);
        outcome.LastStage = outcome.Stage;
        outcome.LastAddress = outcome.Address;
        return outcome;
    }
    // The same for the steps from first to last.
    TOutcome Between(int first, int last, TCause cause, int code) const
    {
        TOutcome outcome = AtStep(first, cause, code);
        Place(last, outcome.LastStage, outcome.LastAddress);
        return outcome;
    }

    // A refusal, at the request the link tied it to, or at the range of
    // steps the requests it may answer ran.
    TOutcome Refused(const TZarn &zarn, const TZarn::TRefusal &refusal) const
    {
        int first = StepOf(refusal.First);
        int last = first;
        for (int t = refusal.First + 1; t <= refusal.Last; ++t) {
            first = std::min(first, StepOf(t));
            last = std::max(last, StepOf(t));
        }
        TOutcome outcome = Between(first, last, TCause::Refused, refusal.Code);
        if (!outcome.Placed() && zarn.LineDuplicates()) {
            outcome.Replies = zarn.RepliesFound();
            outcome.Requests = zarn.RequestsSent();
        }
        return outcome;
    }

private:
    void Place(int step, TStage &stage, int &address) const
    {
        step = std::clamp(step, 0, VerifyStep());
        const bool block = IsBlock(step) && step < VerifyStep();
        stage = step == 0 ? TStage::Enter : step == 1 ? TStage::Descriptor : block ? TStage::Block : TStage::Verify;
        address = block ? BlockAddress(step) : -1;
    }

    int FBlocks;
    std::vector<int> FSteps; // by transaction number; -1: not one of the upload's
};

// Ends the sequence early, with its outcome.
struct TEnded
{
    TOutcome Outcome;
};

// The failure of a port or of the log, raised in the step's stage.
template <typename Action>
HOT_PATH void InStage(const TSequence &sequence, int step, int &errorCode, Action action)
{
    // The command it interrupted had no result yet.
    const auto ended = [&](TCause cause) {
        return sequence.AtStep(step, cause, errorCode == ERR_SUCCESS ? ERR_UNKNOWN : errorCode);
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

// How often a step is sent alone while its replies do not prove it was
// done.
constexpr int ALONE_WINDOWS = 3;

// The upload on one link: each step's frame, sent in turn; the blocks the
// device acknowledged.
class TUpload
{
public:
    TUpload(TZarn &zarn, const QByteArray &image, TUploadObserver &observer)
        : FZarn(zarn), FObserver(observer), FBytes(Bytes(image)),
          FBody(int(image.size()) - IMAGE_HEADER_SIZE), FSequence(FBody / IMAGE_BLOCK_SIZE),
          FAcknowledged(std::size_t(FSequence.Blocks()), false), FTries(std::size_t(FSequence.VerifyStep()) + 1, 0)
    {
    }

    const TSequence &Sequence() const { return FSequence; }

    HOT_PATH void Run()
    {
        TUploadObserver &observer = FObserver;
        observer.StageEntered(TStage::Enter, -1);
        Send(0);
        observer.StageEntered(TStage::Descriptor, -1);
        Send(1);
        for (int block = 0; block < FSequence.Blocks(); ++block) {
            const int address = block * IMAGE_BLOCK_SIZE;
            observer.StageEntered(TStage::Block, address);
            Send(block + 2);
            observer.BlockWritten(address + IMAGE_BLOCK_SIZE, FBody);
        }
        // Success rests on the verify's own answer: no earlier reply still
        // on its way may stand in for it, and every step before it proven.
        observer.StageEntered(TStage::Verify, -1);
        const int verify = FSequence.VerifyStep();
        Prove(verify - 1);
        Step(verify);
    }

    // Body bytes of the blocks the device acknowledged, in order from the
    // first, short of any it refused.
    int Written(const TOutcome &outcome) const
    {
        int blocks = 0;
        while (blocks < FSequence.Blocks() && FAcknowledged[std::size_t(blocks)])
            ++blocks;
        int written = blocks * IMAGE_BLOCK_SIZE;
        if (outcome.Cause == TCause::Refused && outcome.Stage == TStage::Block)
            written = std::min(written, outcome.Address);
        if (outcome.Cause == TCause::Refused && outcome.Stage < TStage::Block)
            written = 0;
        return written;
    }

    int ErrorCode() const { return FErrorCode; }

private:
    // The step's command and payload.
    const std::uint8_t *Frame(int step, std::uint8_t &command, std::uint8_t &length)
    {
        if (step == 0) {
            command = CMD_ENTER_LOADER;
            length = 0;
            return nullptr;
        }
        if (step == 1) {
            command = CMD_DESCRIPTOR;
            length = IMAGE_DESCRIPTOR_SIZE;
            return FBytes + IMAGE_DESCRIPTOR_OFFSET;
        }
        if (step == FSequence.VerifyStep()) {
            command = CMD_VERIFY;
            length = 2;
            return FBytes + IMAGE_BODY_CRC_OFFSET;
        }
        const int address = TSequence::BlockAddress(step);
        FBlock[0] = std::uint8_t(address);
        FBlock[1] = std::uint8_t(address >> 8);
        FBlock[2] = std::uint8_t(address >> 16);
        std::copy_n(FBytes + IMAGE_HEADER_SIZE + address, IMAGE_BLOCK_SIZE, FBlock + 3);
        command = CMD_WRITE_BLOCK;
        length = sizeof FBlock;
        return FBlock;
    }

    // One step, as fast as the line goes; where the count can no longer tie
    // each reply to its request, the line is let go quiet and what is not
    // proven is sent again alone. A line that has shown copies sends every
    // later step alone: its count never proves anything.
    HOT_PATH void Send(int step)
    {
        if (FAlone) {
            SendAlone(step);
            return;
        }
        Step(step);
        if (!FZarn.AllProven())
            Prove(step);
    }

    // Makes every step up to last proven: the line goes quiet, which brings
    // the replies still on their way; those the count then cannot tie are
    // sent again, one at a time.
    void Prove(int last)
    {
        InStage(FSequence, last, FErrorCode, [this] { FZarn.Settle(); });
        ProveAlone(last);
        if (FZarn.LineDuplicates())
            FAlone = true;
    }

    void SendAlone(int step)
    {
        Step(step, true);
        ProveAlone(step);
    }

    // Sends alone, in order, each step up to last that is not proven. A step
    // sent alone ALONE_WINDOWS times without proof ends the upload: neither
    // it nor the steps up to last are proven.
    void ProveAlone(int last)
    {
        // A step proven proves those before it: they were sent, or sent
        // again, before it.
        for (;;) {
            const int proven = FZarn.ProvenThrough();
            const int step = proven > 0 ? FSequence.StepOf(proven) + 1 : 0;
            if (step > last)
                return;
            if (FTries[std::size_t(step)]++ >= ALONE_WINDOWS)
                throw TEnded{FSequence.Between(step, std::min(last, FSequence.VerifyStep() - 1), TCause::Unproven,
                                               ERR_NO_REPLY)};
            Step(step, true);
        }
    }

    // One step, the link's next transaction: as fast as the line goes, or
    // alone on it (TZarn::CommandAlone).
    HOT_PATH void Step(int step, bool alone = false)
    {
        std::uint8_t command = 0;
        std::uint8_t length = 0;
        const std::uint8_t *payload = Frame(step, command, length);
        bool ok = false;
        FSequence.Begins(FZarn, step);
        InStage(FSequence, step, FErrorCode, [&] {
            ok = alone ? FZarn.CommandAlone(command, REPLY_OK, payload, length, FErrorCode)
                       : FZarn.Command(command, REPLY_OK, payload, length, FErrorCode);
        });
        if (!ok)
            Failed(step);
        Acknowledged(step);
    }

    [[noreturn]] void Failed(int step) const
    {
        if (FErrorCode == ERR_CANCELLED)
            throw TEnded{FSequence.AtStep(step, TCause::Cancelled, FErrorCode)};
        if (FErrorCode == ERR_NO_REPLY)
            throw TEnded{FSequence.AtStep(step, TCause::NoReply, FErrorCode)};
        throw TEnded{FSequence.Refused(FZarn, FZarn.Refusal())};
    }

    void Acknowledged(int step)
    {
        if (TSequence::IsBlock(step) && step < FSequence.VerifyStep())
            FAcknowledged[std::size_t(step - 2)] = true;
    }

    TZarn &FZarn;
    TUploadObserver &FObserver;
    // The image's bytes are taken once: the loop then touches the blocks
    // themselves and nothing of the array that holds them.
    const std::uint8_t *const FBytes;
    const int FBody;
    TSequence FSequence;
    std::vector<bool> FAcknowledged;
    std::vector<int> FTries; // sends alone, by step
    std::uint8_t FBlock[3 + IMAGE_BLOCK_SIZE] = {};
    int FErrorCode = ERR_UNKNOWN;
    bool FAlone = false;
};

TOutcome RunUpload(TUpload &upload)
{
    TOutcome outcome;
    try {
        upload.Run();
        outcome.Code = upload.ErrorCode();
    } catch (TEnded &ended) {
        outcome = std::move(ended.Outcome);
    }
    outcome.Written = upload.Written(outcome);
    return outcome;
}

} // namespace

HOT_PATH TOutcome UploadImage(TZarn &zarn, const QByteArray &image, TUploadObserver &observer)
{
    zarn.SetObserver(&observer);
    TUpload upload(zarn, image, observer);
    return RunUpload(upload);
}

TOutcome UploadDevice(TZarn &zarn, const QByteArray &image, TUploadObserver &observer)
{
    zarn.SetObserver(&observer);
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
        TUpload upload(zarn, image, observer);
        outcome = RunUpload(upload);
        observer.StageEntered(TStage::Close, -1);
        // The cancel ends the upload, not the short wait for a quiet line.
        zarn.ClearCancel();
        try {
            zarn.Close();
        } catch (const TPortError &e) {
            outcome.CloseFailure = e.Failure();
        }
        // A refusal that came after the last answer, while the line went
        // quiet, is the device's word all the same: it fails the upload,
        // unless an earlier failure already did.
        const TZarn::TRefusal late = zarn.TakeLateRefusal();
        if (late.Code != ERR_SUCCESS && outcome.Succeeded()) {
            const int written = outcome.Written;
            outcome = upload.Sequence().Refused(zarn, late);
            outcome.Written = std::min(written, upload.Written(outcome));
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
    observer.Finished(outcome);
    return outcome;
}
