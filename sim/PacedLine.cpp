/*
 * Holds outgoing bytes back until a real line would have carried them. Queue gives each piece a
 * start time behind the pieces before it; the caller then sleeps until NextDue and calls Pump,
 * which writes what is due and keeps the rest. When the descriptor accepts no more, Blocked tells
 * the caller to wait for it to become writable.
 */
#include "PacedLine.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

TPacedLine::TPacedLine(int fd, long baud, bool whole, TSentHandler sent)
    : FFd(fd), FWhole(whole), FSent(std::move(sent))
{
    // 9600 baud gives 1041666 ns per byte, rounded down. Without a rate the byte time stays 0,
    // which Due must test before dividing by it.
    if (baud > 0)
        FByteTime = TDuration(10 * 1000000000LL / baud);
}

TTime TPacedLine::Queue(std::vector<std::uint8_t> bytes, TTime notBefore, const char *kind,
                        std::uint32_t request)
{
    const TTime start = std::max(notBefore, FFreeAt);
    const TTime end = start + FByteTime * std::int64_t(bytes.size());
    // An empty piece must not enter the queue: Pump stops at a piece with nothing new due, so it
    // would block everything behind it.
    if (bytes.empty())
        return std::max(end, FFreeAt);
    FFreeAt = end;
    FQueue.push_back(TPiece{std::move(bytes), 0, start, kind, request});
    return end;
}

std::size_t TPacedLine::Due(const TPiece &piece, TTime now) const
{
    if (now < piece.Start)
        return 0;
    if (FByteTime.count() == 0)
        return piece.Bytes.size();
    // Byte k has left the line at Start + (k + 1) byte times.
    const std::int64_t done = (now - piece.Start) / FByteTime;
    if (FWhole)
        return done >= std::int64_t(piece.Bytes.size()) ? piece.Bytes.size() : 0;
    return std::size_t(std::min<std::int64_t>(done, std::int64_t(piece.Bytes.size())));
}

TTime TPacedLine::NextDue() const
{
    if (FQueue.empty())
        return TTime::max();
    const TPiece &piece = FQueue.front();
    if (FWhole)
        return piece.Start + FByteTime * std::int64_t(piece.Bytes.size());
    // With 3 bytes sent, the next is due 4 byte times after Start. After a short write this time
    // may already have passed.
    return piece.Start + FByteTime * std::int64_t(piece.Sent + 1);
}

bool TPacedLine::Pump(TTime now)
{
    FOut.clear();
    // Gather every due byte of every piece into one write.
    struct TMark { std::size_t Piece, Count; };
    std::vector<TMark> marks;
    for (std::size_t i = 0; i < FQueue.size(); ++i) {
        const TPiece &piece = FQueue[i];
        const std::size_t due = Due(piece, now);
        // Pieces do not overlap in time, so nothing behind this one can be due either.
        if (due <= piece.Sent)
            break;
        FOut.insert(FOut.end(), piece.Bytes.begin() + std::ptrdiff_t(piece.Sent),
                    piece.Bytes.begin() + std::ptrdiff_t(due));
        marks.push_back({i, due - piece.Sent});
        if (due < piece.Bytes.size())
            break;
    }
    if (FOut.empty())
        return true;

    std::size_t written = 0;
    while (written < FOut.size()) {
        const ssize_t n = ::write(FFd, FOut.data() + written, FOut.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            return false;
        }
        written += std::size_t(n);
    }
    FBlocked = written < FOut.size();

    // Account for what left, piece by piece.
    std::size_t left = written;
    std::size_t finished = 0;
    for (const TMark &mark : marks) {
        if (left == 0)
            break;
        TPiece &piece = FQueue[mark.Piece];
        const std::size_t n = std::min(left, mark.Count);
        // Sent is still 0 only at a piece's first written byte, so the handler runs once per
        // piece, even if several writes are needed.
        if (piece.Sent == 0 && FSent)
            FSent(now, piece.Kind, piece.Request, piece.Bytes);
        piece.Sent += n;
        left -= n;
        if (piece.Sent == piece.Bytes.size())
            ++finished;
    }
    // Finished pieces are at the front of the queue. They are removed only now because the marks
    // hold indices into it.
    FQueue.erase(FQueue.begin(), FQueue.begin() + std::ptrdiff_t(finished));
    return true;
}
