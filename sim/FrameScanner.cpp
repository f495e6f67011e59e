/*
 * Cuts request frames out of a byte stream that may arrive in pieces of any size. Feed appends to
 * one buffer and runs Scan, which passes each valid frame to the handler and stops at an
 * incomplete one; Expire steps over that frame start and scans again.
 */
#include "FrameScanner.h"

#include "Wire.h"

using namespace Wire;

void TFrameScanner::Feed(const std::uint8_t *data, std::size_t n)
{
    if (FStart == FBuffer.size()) {
        FBase += FBuffer.size();
        FBuffer.clear();
        FStart = 0;
    } else if (FStart > 4096) {
        FBuffer.erase(FBuffer.begin(), FBuffer.begin() + std::ptrdiff_t(FStart));
        FBase += FStart;
        FStart = 0;
    }
    FBuffer.insert(FBuffer.end(), data, data + n);
    Scan();
}

void TFrameScanner::Expire()
{
    if (!Holding())
        return;
    ++FStart;
    ++FSkipped;
    Scan();
}

void TFrameScanner::Scan()
{
    const std::size_t size = FBuffer.size();
    std::size_t i = FStart;
    while (i < size) {
        const std::uint8_t *p = FBuffer.data() + i;
        if (p[0] != HOST_START) {
            ++i;
            ++FSkipped;
            continue;
        }
        if (size - i < 3)
            break; // the header is not complete yet
        const std::uint8_t length = p[1];
        if (length == 0 || length > MAX_REQUEST_DATA + 1 || Crc8(p, 2) != p[2]) {
            // Only one byte is skipped, since a real frame may begin inside the rejected header.
            ++i;
            ++FSkipped;
            continue;
        }
        const std::size_t frameSize = std::size_t(length) + FRAME_OVERHEAD;
        if (size - i < frameSize)
            break; // wait for the rest of the frame
        if (Crc8(p + 3, length) != p[3 + length]) {
            ++i;
            ++FSkipped;
            continue;
        }
        // FStart moves on before the handler runs, so Holding() no longer counts this frame there.
        FStart = i + frameSize;
        FHandler(p, frameSize, FBase + FStart);
        i = FStart;
    }
    FStart = i;
}
