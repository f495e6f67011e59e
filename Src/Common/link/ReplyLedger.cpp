#include "Common/link/ReplyLedger.h"

#include <algorithm>

void TReplyLedger::Reset()
{
    *this = TReplyLedger();
}

void TReplyLedger::Sent(std::uint64_t position)
{
    FSends.push_back({FTransaction, position});
}

int TReplyLedger::FrameFound()
{
    ++FReplies;
    if (FReplies - FPinReplies > Requests() - FPinSends)
        FExcessShown = true;
    if (FReplies > Requests())
        FDuplicates = true;
    return FReplies;
}

void TReplyLedger::TransactionEnded()
{
    if (FReplies - FPinReplies < Requests() - FPinSends)
        FLossShown = true;
}

void TReplyLedger::Pin()
{
    FPinSends = Requests();
    FPinReplies = FReplies;
    FLossShown = false;
    FExcessShown = false;
}

int TReplyLedger::LastSendBefore(std::uint64_t start) const
{
    // Sends are recorded in stream order: the first one after start ends
    // the search.
    const auto after = std::upper_bound(FSends.begin(), FSends.end(), start,
                                        [](std::uint64_t at, const TSend &send) { return at < send.Position; });
    return int(after - FSends.begin());
}

TReplyLedger::TRange TReplyLedger::Attribute(int frame, std::uint64_t start) const
{
    const auto transaction = [this](int send) { return send > 0 ? FSends[std::size_t(send - 1)].Transaction : 0; };
    // A reply cannot answer a request sent after it began, nor one from
    // before the line last settled.
    const int byCause = LastSendBefore(start);
    const int earliest = FPinSends + 1;
    if (byCause < earliest)
        return {transaction(byCause), transaction(byCause)};

    // Counted from the last pin, the n-th reply answers the n-th request,
    // shifted back by each copy before it and on by each reply lost before
    // it. Once every reply on its way has come, the count tells the copies
    // less the losses. Where the line has shown only one of the two, that
    // is their number, and the reply lies within it of its own number;
    // where it has shown both, only the bounds above hold.
    const int byOrder = FPinSends + (frame - FPinReplies);
    const int excess = (FReplies - FPinReplies) - (Requests() - FPinSends);
    int first = earliest;
    int last = byCause;
    if (!(FLossShown && FExcessShown)) {
        first = std::max(first, byOrder - std::max(excess, 0));
        last = std::min(last, byOrder + std::max(-excess, 0));
        if (first > last) {
            first = earliest;
            last = byCause;
        }
    }
    return {transaction(first), transaction(last)};
}
