#include "Common/link/ReplyTiming.h"

#include "Common/wire/ZarnProtocol.h"
#include "Common/base/HotPath.h"

#include <algorithm>

void TReplyTiming::Reset(qint64 byteNs, bool carriesRate)
{
    *this = TReplyTiming();
    FByteNs = byteNs;
    FPacingRefuted = !carriesRate;
}

HOT_PATH void TReplyTiming::Sent(std::uint64_t position, int size, qint64 nowNs)
{
    // A frame that began before the send answers nothing.
    FSentPosition = position;
    FAnswerFrom = position;
    FSentAtNs = nowNs;
    FRefusedByTiming = 0;
    // At the line's rate the request leaves behind whatever the line may
    // still be carrying of earlier ones: after a reply that answered a later
    // request than the device had (a duplicate, say), requests queue. On a
    // line shown to be faster than its rate nothing is queued.
    const qint64 start = FPacingRefuted ? nowNs : std::max(nowNs, FLineFreeAtNs);
    FLineFreeAtNs = start + qint64(size) * FByteNs;
    FFreshAtNs = FLineFreeAtNs;
}

HOT_PATH void TReplyTiming::Arrived(std::uint64_t end, qint64 nowNs, bool awaiting)
{
    // Bytes read before the request can have crossed the line arrived
    // before that too: no reply to it can begin among them.
    if (FPaced && !FSettled && awaiting && nowNs < FFreshAtNs)
        FAnswerFrom = end;
    FChunks[FChunkCount++ % CHUNKS] = {end, nowNs};
    FInRead = true;
}

HOT_PATH void TReplyTiming::FrameFound(int size, std::uint64_t start, bool refusedFit, qint64 nowNs)
{
    // Found in what was just read, the frame came when that was read.
    FLastFrameNs = FInRead ? FChunks[(FChunkCount - 1) % CHUNKS].At : nowNs;
    // A reply while the line would still carry more than a few requests at
    // its rate: no few stray replies explain that, the line is faster than
    // its rate, and the queue counted at that rate is none.
    const qint64 now = FLastFrameNs;
    if (!FPacingRefuted && FLineFreeAtNs - now > BACKLOG_LIMIT_REQUESTS * qint64(MAX_FRAME_SIZE) * FByteNs) {
        Refute();
        FLineFreeAtNs = now;
    }
    // Begun after the send, with a code that answers: only its timing
    // refused it.
    if (refusedFit && start >= FSentPosition)
        ++FRefusedByTiming;
    if (FInRead && !FPacingRefuted && FByteNs > 0)
        NotePacing(size, start, now);
}

void TReplyTiming::Unanswered()
{
    if (FRefusedByTiming > 0)
        Refute();
}

qint64 TReplyTiming::LastReplyDueNs() const
{
    return FLineFreeAtNs + (FRAME_OVERHEAD + 2) * FByteNs;
}

qint64 TReplyTiming::ExchangeNs() const
{
    return (MAX_FRAME_SIZE + FRAME_OVERHEAD + 2) * FByteNs;
}

void TReplyTiming::Refute()
{
    FPaced = false;
    FPacingRefuted = true;
}

HOT_PATH void TReplyTiming::NotePacing(int frameSize, std::uint64_t start, qint64 now)
{
    // A frame whose bytes came in several reads tells how fast the line
    // carried them. The bytes missing at the first read cannot all have
    // arrived sooner than the rate allows: if they did, the line is faster
    // than its rate and its timing tells nothing (a late read only makes
    // the time longer, so this is proof). Frames that kept to the rate, a
    // few of them and none faster, show that it runs at its rate.
    const int newest = FChunkCount - 1;
    for (int i = newest - 1; i >= 0 && i > newest - CHUNKS; --i) {
        const TChunk &before = FChunks[i % CHUNKS];
        if (before.End > start)
            continue;
        const int first = i + 1;
        if (first == newest)
            return; // one read: nothing to tell
        const TChunk &head = FChunks[first % CHUNKS];
        const qint64 later = frameSize - std::min<qint64>(qint64(head.End - start), frameSize);
        if (later < 3)
            return;
        const qint64 spread = now - head.At;
        const qint64 least = (later - 1) * FByteNs;
        if (spread * 5 < least * 4)
            Refute();
        else if (spread >= least && ++FPacingEvidence >= PACING_EVIDENCE)
            FPaced = true;
        return;
    }
}
