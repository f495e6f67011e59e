// TZarn's notes of each frame found: an error reply kept for the
// transaction, the line's copies, the answers' turnaround and the longest
// silence while a reply was owed; then the timing hears of it.

#include "Common/link/Zarn.h"

#include "Common/base/HotPath.h"
#include "Common/base/MonoClock.h"

#include <algorithm>
#include <cstring>

HOT_PATH void TZarn::FrameFound(QByteArrayView frame, bool accepted, std::uint64_t start)
{
    const int number = FLedger.FrameFound();
    if (std::uint8_t(frame[3]) == REPLY_ERROR) {
        // An error reply without a code byte, or with 0 (which would read as
        // success), is an unknown error.
        const int code = std::uint8_t(frame[1]) >= 2 ? std::uint8_t(frame[4]) : 0;
        const TSeenError seen{true, code != 0 ? code : ERR_UNKNOWN, number, start};
        if (accepted)
            FAnswerError = seen;
        else if (!FStrayError.Seen)
            FStrayError = seen;
    }
    // Found in what was just read, the frame came when that was read; held
    // back from an earlier read, it comes now. The notes below read the
    // time of the frame before it from the timing, which this one updates.
    const qint64 atNs = FTiming.InRead() ? FLastInputNs : MonotonicNs();
    NoteOwedSilence(atNs);
    NoteCopy(frame, atNs);
    if (accepted)
        NoteTurnaround(int(frame.size()), atNs);
    const std::uint8_t code = std::uint8_t(frame[3]);
    const bool refusedFit = !accepted && FParser.Waiting() && (code == FParser.ExpectedReply() || code == REPLY_ERROR);
    FTiming.FrameFound(int(frame.size()), start, refusedFit, atNs);
    FObserver->ReplyFound(frame, accepted);
    // The frame lies in the parser's buffer: its listeners get their own copy.
    if (FReceivedWatchers.load(std::memory_order_relaxed) > 0)
        Q_EMIT FrameReceived(frame.toByteArray(), accepted);
}

HOT_PATH void TZarn::NoteOwedSilence(qint64 atNs)
{
    // How long the line stayed silent while a reply was owed: a device that
    // took longer than the policy's late-reply limit to answer may take as
    // long again, and every wait for late replies allows it.
    if (FLedger.Owed() + 1 <= 0)
        return;
    FLongestOwedSilenceNs = std::max(FLongestOwedSilenceNs, atNs - std::max(FTiming.LastFrameNs(), FOwedSinceNs));
}

qint64 TZarn::LateReplyLimitNs() const
{
    return std::max(FPolicy.LateReplyLimitMs * 1000000LL, FLongestOwedSilenceNs / 4 * 5);
}

HOT_PATH void TZarn::NoteTurnaround(int frameSize, qint64 atNs)
{
    // On a line that carries its rate, an answer comes no sooner than its
    // request and itself take to cross it. Answers that kept to that show
    // such a line (a frame handed over whole shows nothing else of it); one
    // that came in less than half its request's line time there is a copy,
    // or a late reply, standing in for the answer. A line faster than its
    // rate shows itself in an answer as fast to a command sent alone.
    FTurnaroundNs = atNs - FTiming.SentAtNs();
    if (FTurnaroundRefuted || FAttemptInFlight != 1 || FTiming.ByteNs() == 0)
        return;
    if (FTurnaroundNs >= FRequestLineNs + qint64(frameSize) * FTiming.ByteNs())
        ++FTurnaroundEvidence;
    else if (FTurnaroundNs * 2 < FRequestLineNs && FTurnaroundEvidence >= TURNAROUND_EVIDENCE)
        FLedger.StoodIn();
}

HOT_PATH void TZarn::NoteCopy(QByteArrayView frame, qint64 atNs)
{
    // A copy the line made comes right behind the frame it copies: within
    // its own line time, and the time the reads in between may take.
    const qint64 slackNs = FPolicy.CopyQuietMs * 1000000LL;
    const std::size_t size = std::size_t(frame.size());
    if (size == FPreviousFrame.Size && std::memcmp(frame.data(), FPreviousFrame.Bytes, size) == 0
        && atNs - FTiming.LastFrameNs() <= qint64(size) * FTiming.ByteNs() + slackNs)
        ++FCopies;
    FPreviousFrame.Size = std::min(size, sizeof FPreviousFrame.Bytes);
    std::memcpy(FPreviousFrame.Bytes, frame.data(), FPreviousFrame.Size);
}
