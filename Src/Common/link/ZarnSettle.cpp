// TZarn's quiet before and behind: Settle, a command sent alone, the wait
// for replies still on their way, and the proof the ledger's counts give
// once the line has gone quiet.

#include "Common/link/Zarn.h"
#include "Common/link/ZarnWaits.h"

#include "Common/base/MonoClock.h"

#include <QScopedValueRollback>

#include <algorithm>

void TZarn::WaitOutEarlierReplies(int target, qint64 untilNs)
{
    Wait(untilNs, [this, target] { return FLedger.Replies() >= target; });
    RaiseFailure();
}

void TZarn::FinishBegunFrame(qint64 untilNs)
{
    if (FParser.Held() == 0 || !IsOpen())
        return;
    // The frame may be the reply, which then counts as ever: the device has
    // done what it was asked. The wakeup is lowered for this short wait, so
    // that it sleeps, and raised again after it, as the cancel still holds.
    const QScopedValueRollback<bool> finishing(FFinishingFrame, true);
    const qint64 marginNs = FPolicy.SettleMarginMs * 1000000LL;
    const qint64 limitNs = std::min(untilNs, MonotonicNs() + MAX_FRAME_SIZE * FTiming.ByteNs() + marginNs);
    while (FParser.Held() > 0 && FParser.Reply().isEmpty() && !WaitEnded()) {
        const qint64 restNs = FLastInputNs + FParser.BytesAwaited() * FTiming.ByteNs() + marginNs;
        const qint64 until = std::min(limitNs, restNs);
        if (MonotonicNs() >= until)
            break;
        const std::uint64_t received = FParser.Received();
        FWakeup.Lower(); // again after a second cancel
        Wait(until, [this, received] { return FParser.Received() != received; }, TWake::WholeFrame);
    }
    FWakeup.Raise();
}

void TZarn::Settle()
{
    if (!IsOpen())
        return;
    // The last request's reply may be on its way: it needs the line time of
    // the requests still queued before it and its own, the reply's, and the
    // device some time for its work. And while the device still answers
    // requests that queued up (each reply a request's line time after the
    // one before), the wait goes on until no reply frame has come for longer
    // than that; the device's text does not count. Waited for even on a line
    // that has shown its pacing: the next request then rests on causality
    // alone, and a wrong belief in the pacing can never cost it its own reply.
    WaitForRepliesOnTheirWay();
    RaiseFailure();
    FTiming.Settled();
    // Every reply of the requests so far has come: the next one's is counted
    // from here. A refusal seen meanwhile keeps what it needs to be placed.
    // As many replies as requests since the last pin, and never more, with
    // everything before the pin confirmed: each request had its own reply (a
    // late one has come), and the proof holds for good. A copy shown since
    // leaves standing only what was confirmed.
    if (!FStrayError.Seen) {
        if (FLedger.Whole() && FConfirmedThrough >= FPinnedAt)
            FProvenThrough = FConfirmedThrough = FLedger.Transactions();
        else if (FLedger.ExcessShown())
            FProvenThrough = FConfirmedThrough;
        Pin();
    }
}

bool TZarn::CommandAlone(std::uint8_t command, std::uint8_t expectedReply, const std::uint8_t *payload,
                         std::uint8_t payloadLength, int &errorCode)
{
    // Behind a command sent alone the line has gone quiet already: unless
    // something came or went since, it need not again.
    const bool quietBehindAlone =
        FAloneClosed && FLedger.Requests() == FAloneRequests && FLedger.Replies() == FAloneReplies;
    if (quietBehindAlone)
        FTiming.Settled();
    else if (IsOpen() && !FCancelRequested.load())
        Settle();
    const int sendsBefore = FLedger.Requests();
    const int repliesBefore = FLedger.Replies();
    const int copiesBefore = FCopies;
    const auto replies = [this, repliesBefore] { return FLedger.Replies() - repliesBefore; };
    // A refusal is its own only where nothing but its replies came: a reply
    // later than any reply can be may have come in its place, and then the
    // refusal answers one of the requests since the count last held.
    const auto placeRefusal = [&] {
        if (replies() != FLedger.Requests() - sendsBefore)
            FRefusal.First = std::min(FRefusal.First, FConfirmedThrough + 1);
        return false;
    };
    if (!Command(command, expectedReply, payload, payloadLength, errorCode))
        return errorCode > 0 || errorCode == ERR_UNKNOWN ? placeRefusal() : false;
    const int sends = FLedger.Requests() - sendsBefore;
    if (sends == 1 && FTurnaroundNs * 2 < FRequestLineNs)
        FTurnaroundRefuted = true;
    WaitBehindAlone(sends, replies());
    RaiseFailure();
    if (FCancelRequested.load()) {
        errorCode = ERR_CANCELLED;
        return false;
    }
    if (FStrayError.Seen) {
        Refused(FStrayError, errorCode);
        return placeRefusal();
    }
    // Nothing came between the quiet before and the quiet behind but its
    // own replies and their copies: at most one reply a send, copies aside.
    // More show a reply that came later than any may, or a device that
    // answers more than it was asked: the count ties nothing then.
    const int distinct = replies() - (FCopies - copiesBefore);
    if (distinct >= 1 && distinct <= sends)
        FProvenThrough = FConfirmedThrough = FLedger.Transactions();
    Pin();
    FAloneClosed = true;
    FAloneRequests = FLedger.Requests();
    FAloneReplies = FLedger.Replies();
    return true;
}

void TZarn::WaitBehindAlone(int sends, int replies)
{
    // Behind the answer: one send answered, or every send answered on a line
    // that makes no copies, leaves only copies to come, back to back; else
    // a reply of another attempt may still be on its way, as late as a
    // reply can be.
    const qint64 marginNs = FPolicy.SettleMarginMs * 1000000LL;
    const qint64 limitNs = MonotonicNs() + FPolicy.SettleLimitMs * 1000000LL;
    const bool onlyCopiesLeft = (sends == 1 && replies >= 1) || (!FLedger.Duplicates() && replies >= sends);
    const qint64 quietNs = onlyCopiesLeft ? FTiming.ExchangeNs() + FPolicy.CopyQuietMs * 1000000LL
                                          : LateReplyLimitNs();
    WaitQuiet(onlyCopiesLeft ? 0 : FTiming.LastReplyDueNs() + marginNs, quietNs, limitNs, FTiming.LastFrameNs(),
              [this] { return FLedger.Replies(); });
}

void TZarn::Pin()
{
    FLedger.Pin();
    FPinnedAt = FLedger.Transactions();
}

TZarn::TRefusal TZarn::TakeLateRefusal()
{
    if (!FStrayError.Seen)
        return {};
    const TReplyLedger::TRange range = FLedger.Attribute(FStrayError.Frame, FStrayError.Start);
    const TRefusal refusal{FStrayError.Code, range.First, range.Last};
    FStrayError = {};
    return refusal;
}

void TZarn::WaitForRepliesOnTheirWay()
{
    const qint64 marginNs = FPolicy.SettleMarginMs * 1000000LL;
    const qint64 notBefore = FTiming.LastReplyDueNs() + marginNs;
    const qint64 quietNs = FTiming.ExchangeNs() + marginNs;
    const qint64 limitNs = MonotonicNs() + FPolicy.SettleLimitMs * 1000000LL;
    const auto frames = [this] { return FLedger.Replies(); };
    WaitQuiet(notBefore, quietNs, limitNs, FTiming.LastFrameNs(), frames);
    if (FLedger.Accounted())
        return;
    // A request still without its reply, or copies on the line, which hide
    // how many are still to come: a device busier than the reply deadline
    // (or a copy standing in for its reply, so that no retry waited for it)
    // answers later still. The line must stay silent for LateReplyLimitMs
    // before such a reply counts as lost; one that comes is counted, and
    // whatever comes right behind it too.
    const qint64 lateNs = LateReplyLimitNs();
    while (!FLedger.Accounted() && !WaitEnded()) {
        const qint64 until = std::min(limitNs, std::max(FTiming.LastFrameNs(), FTiming.SentAtNs()) + lateNs);
        if (MonotonicNs() >= until)
            return;
        const int seen = FLedger.Replies();
        Wait(until, [this, seen] { return FLedger.Replies() != seen; });
    }
    WaitQuiet(notBefore, quietNs, limitNs, FTiming.LastFrameNs(), frames);
}
