#pragma once
// The reply timing: whether a frame can answer the request in flight, told
// by where and when it began. A reply cannot begin before its request was
// sent (its stream position), nor before the request has crossed the line;
// at the line's rate that takes the request's bytes times one character
// time, behind whatever the line still carries of earlier requests. Bytes
// read sooner than that cannot begin the reply: a frame among them is a
// stale one (a late reply to an earlier attempt, a copy the line made).
//
// The second rule holds only on a line that runs at its rate; a
// pseudo-terminal or a network line may carry bytes far faster than the rate
// set. So the timing keeps a belief about the line: paced once a frame's
// bytes have arrived spread out as the rate spreads them; refuted for the
// session by a frame that came faster than the rate allows, by more
// requests queued at the rate than a few stray replies explain, or by an
// attempt whose only fitting reply the timing refused. Until the line is
// shown to be paced, only the stream position counts.
//
// A plain class: no port, no clock. Times are points on one monotonic clock
// in nanoseconds (MonotonicNs); positions count the bytes received since the
// line opened (TReceiveParser::Received). The link hands both in.

#include <QtGlobal>

#include <cstdint>

class TReplyTiming
{
public:
    // Frames that kept to the rate before the line counts as paced. A late
    // read can make a fast line look slow; a wrong belief costs a timeout
    // and a retry once (then the refused reply refutes it), never a result:
    // the verify rests on the stream position alone (Settled).
    static constexpr int PACING_EVIDENCE = 1;
    // More requests than this queued at the line's rate while replies come
    // shows a line faster than its rate.
    static constexpr int BACKLOG_LIMIT_REQUESTS = 3;

    // A new session: byteNs is one character time at the line's rate (10
    // bits); a line that does not carry the rate at all (carriesRate false)
    // is refuted from the start.
    void Reset(qint64 byteNs, bool carriesRate);

    // A request of size bytes went out at nowNs; position is the stream
    // position of the next byte to be received.
    void Sent(std::uint64_t position, int size, qint64 nowNs);
    // The line has been quiet for the longest time a reply to the requests
    // sent can take (the link's Settle): the reply to the next request is
    // the first frame that begins after it was sent, whatever the timing
    // believes, so a wrong belief can never cost it its own reply. Holds
    // until TransactionEnded.
    void Settled() { FSettled = true; }
    void TransactionEnded() { FSettled = false; }

    // Bytes up to stream position end were read at nowNs; awaiting: the
    // request in flight has no reply yet. Frames found until Scanned were
    // among them.
    void Arrived(std::uint64_t end, qint64 nowNs, bool awaiting);
    void Scanned() { FInRead = false; }
    bool InRead() const { return FInRead; }

    // A reply to the request in flight can begin no sooner than this stream
    // position.
    std::uint64_t AnswerFrom() const { return FAnswerFrom; }
    bool CanAnswer(std::uint64_t start) const { return start >= FAnswerFrom; }

    // A valid reply frame of size bytes that began at start was found, in
    // the read just arrived (InRead) or, held back from an earlier one, at
    // nowNs (not used while InRead). refusedFit: it was dropped though a
    // reply was awaited and its code would answer.
    void FrameFound(int size, std::uint64_t start, bool refusedFit, qint64 nowNs);
    // The attempt's wait ended with no reply. If the timing refused a frame
    // that would have answered, and no other came, the line is faster than
    // its rate after all.
    void Unanswered();

    bool Paced() const { return FPaced && !FPacingRefuted; }
    bool PacingRefuted() const { return FPacingRefuted; }
    qint64 ByteNs() const { return FByteNs; }
    qint64 SentAtNs() const { return FSentAtNs; }
    // The requests sent have crossed the line, at its rate.
    qint64 LineFreeAtNs() const { return FLineFreeAtNs; }
    // The last reply frame came (it changes while a wait reads).
    const qint64 &LastFrameNs() const { return FLastFrameNs; }
    // The earliest a reply to the last request can have come whole: the
    // line free of requests, then a shortest reply with an error code.
    qint64 LastReplyDueNs() const;
    // The line time of a longest request and such a reply: while a device
    // still answers requests that queued up, its replies come at most this
    // far apart.
    qint64 ExchangeNs() const;

private:
    void Refute();
    void NotePacing(int frameSize, std::uint64_t start, qint64 now);

    qint64 FByteNs = 0;
    bool FPaced = false;
    bool FPacingRefuted = false; // a frame came faster than the rate allows
    int FPacingEvidence = 0;     // frames that kept to the rate
    bool FSettled = false;
    qint64 FSentAtNs = 0;     // the last request went out
    qint64 FFreshAtNs = 0;    // no reply to it can begin before
    qint64 FLineFreeAtNs = 0;
    qint64 FLastFrameNs = 0;
    std::uint64_t FSentPosition = 0;
    std::uint64_t FAnswerFrom = 0;
    int FRefusedByTiming = 0; // in the attempt in progress

    // The last reads: a frame that spans several tells how fast the line
    // carried it.
    struct TChunk
    {
        std::uint64_t End; // stream position just past it
        qint64 At;
    };
    static constexpr int CHUNKS = 8;
    TChunk FChunks[CHUNKS] = {};
    int FChunkCount = 0;
    bool FInRead = false;
};
