#pragma once
// Finds request frames (0xCE, L, Crc8, command, payload, Crc8) in the byte
// stream the host sends. Bytes that do not start a valid frame are skipped,
// as the device skips line noise. A frame start whose header is valid but
// whose body has not arrived yet is held until more bytes come or Expire()
// gives up on it.
//
// The device side's own scanner, kept apart from the host's receive parser
// on purpose: the simulator checks the link from outside, so a fault in the
// host's scan cannot hide itself on both ends.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class TFrameScanner
{
public:
    // frame points at the whole frame (L + 4 bytes); end is the stream index
    // (bytes fed so far, counted from 0) just past its last byte.
    using TFrameHandler = std::function<void(const std::uint8_t *frame, std::size_t size,
                                             std::uint64_t end)>;

    explicit TFrameScanner(TFrameHandler handler) : FHandler(std::move(handler)) {}

    void Feed(const std::uint8_t *data, std::size_t n);
    // Steps over the held incomplete frame start (if any) and scans on.
    void Expire();
    bool Holding() const { return FStart < FBuffer.size(); }
    std::uint64_t Skipped() const { return FSkipped; }

private:
    void Scan();

    TFrameHandler FHandler;
    std::vector<std::uint8_t> FBuffer;
    std::size_t FStart = 0;       // first byte not yet consumed
    std::uint64_t FBase = 0;      // stream index of FBuffer[0]
    std::uint64_t FSkipped = 0;   // bytes that were not part of a frame
};
