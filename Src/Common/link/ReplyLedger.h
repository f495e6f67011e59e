#pragma once
// The reply ledger: which request a reply frame can answer. The protocol has
// no sequence numbers and every OK reply is like every other, so a reply is
// tied to a request by counting alone: the device answers the requests it
// receives once each, in order; the line may lose, duplicate or delay a
// reply, but never reorders them. The link records each request it sends and
// each reply frame it finds; for a refusal (an error reply) the ledger says
// which transaction it answers, or the range it must lie in when the line has
// lost or duplicated replies on the way.
//
// A plain class: no port, no clock. Transactions are numbered from 1 in the
// order they begin; a transaction may send its request several times.

#include <cstdint>
#include <vector>

class TReplyLedger
{
public:
    struct TRange
    {
        int First = 0; // 0: before any request
        int Last = 0;
        bool Certain() const { return First == Last; }
    };

    // A new session (the line opened): nothing sent, nothing received.
    void Reset();
    // A transaction begins; returns its number.
    int BeginTransaction() { return ++FTransaction; }
    int Transactions() const { return FTransaction; }
    // The current transaction's request went out; position is the stream
    // position of the next byte to be received, so a frame that begins
    // before it cannot answer this send.
    void Sent(std::uint64_t position);
    // A reply frame was found. Returns its number (from 1 since Reset).
    int FrameFound();
    // The transaction in flight has ended, the replies of its other
    // attempts waited for: fewer replies than requests then show a lost one
    // (or one later than the link waits).
    void TransactionEnded();
    // Every request sent since the last pin has had a reply, and the line
    // has shown no copies: nothing is left on its way.
    bool Accounted() const
    {
        return !FExcessShown && FReplies - FPinReplies >= Requests() - FPinSends;
    }
    // Replies still to come for the requests since the last pin, as far as
    // the count can tell (copies lower it).
    int Owed() const { return (Requests() - FPinSends) - (FReplies - FPinReplies); }
    bool ExcessShown() const { return FExcessShown; }
    // A reply was taken as an answer that, by its timing, cannot be one: a
    // copy or a late reply stood in, and a reply more than the count shows
    // is on the line.
    void StoodIn() { FExcessShown = true; }
    // Since the last pin, every request has had exactly one reply and the
    // count never showed a loss or a copy on the way: each reply answered
    // its own request.
    bool Balanced() const { return !FLossShown && Whole(); }
    // Since the last pin, as many replies as requests and never more: a
    // reply that came late has come.
    bool Whole() const { return !FExcessShown && FReplies - FPinReplies == Requests() - FPinSends; }
    // Every request sent so far has been answered and nothing more can come
    // (the line has been quiet for longer than any reply can take): later
    // frames are counted from here.
    void Pin();

    // Which transactions the frame of that number, beginning at start, may
    // answer. Ask once the line has gone quiet, so that every reply still on
    // its way has been counted. Certain when the count leaves one request
    // (the line lost nothing and duplicated nothing since the last pin, or
    // only the one or the other, and the bounds meet).
    TRange Attribute(int frame, std::uint64_t start) const;

    int Requests() const { return int(FSends.size()); }
    int Replies() const { return FReplies; }
    // The line has returned more replies than requests were sent.
    bool Duplicates() const { return FDuplicates; }

private:
    struct TSend
    {
        int Transaction;
        std::uint64_t Position;
    };
    // The number (from 1) of the last send before a frame beginning at start.
    int LastSendBefore(std::uint64_t start) const;

    std::vector<TSend> FSends;
    int FTransaction = 0;
    int FReplies = 0;
    bool FDuplicates = false;
    // Since the last pin.
    int FPinSends = 0;
    int FPinReplies = 0;
    bool FLossShown = false;
    bool FExcessShown = false;
};
