#pragma once
// The device's transmit side of the line. Bytes are queued with the earliest
// time they may leave; with a baud rate each byte then takes 10 bit times
// (8N1), so a byte is handed to the pseudo-terminal only once it would have
// been fully sent on a real line. Without a baud rate everything that is due
// leaves in one write.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

using TClock = std::chrono::steady_clock;
using TTime = TClock::time_point;
using TDuration = std::chrono::nanoseconds;

class TPacedLine
{
public:
    // Called when the first byte of a queued piece is written.
    using TSentHandler = std::function<void(TTime when, const char *kind, std::uint32_t request,
                                            const std::vector<std::uint8_t> &bytes)>;

    // whole: each piece leaves in one write once its last byte is due.
    TPacedLine(int fd, long baud, bool whole, TSentHandler sent);

    TDuration ByteTime() const { return FByteTime; }

    // Queues bytes to start no earlier than notBefore, after everything queued
    // before. Returns the time their last byte will have left.
    TTime Queue(std::vector<std::uint8_t> bytes, TTime notBefore, const char *kind,
                std::uint32_t request);
    // The time everything queued will have left.
    TTime FreeAt() const { return FFreeAt; }
    bool Empty() const { return FQueue.empty(); }
    // The pseudo-terminal refused more bytes: wait until it is writable.
    bool Blocked() const { return FBlocked; }
    // When the next byte is due; TTime::max() when nothing is queued.
    TTime NextDue() const;

    // Writes what is due at now. Returns false when the write failed (the
    // peer went away for good); errno tells why.
    bool Pump(TTime now);

private:
    struct TPiece
    {
        std::vector<std::uint8_t> Bytes;
        std::size_t Sent = 0;
        TTime Start;
        const char *Kind;
        std::uint32_t Request;
    };

    // How many bytes of piece are due at now.
    std::size_t Due(const TPiece &piece, TTime now) const;

    int FFd;
    TDuration FByteTime{0};
    bool FWhole = false;
    TSentHandler FSent;
    std::deque<TPiece> FQueue;
    TTime FFreeAt{};
    bool FBlocked = false;
    std::vector<std::uint8_t> FOut;
};
