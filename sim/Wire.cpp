/*
 * Computes the protocol's checksums and builds frames with them. Both CRCs share one bitwise loop
 * and differ only in polynomial and result width.
 */
#include "Wire.h"

#include <algorithm>

namespace Wire {

namespace {

// For each byte: crc ^= byte, then eight times: shift right, and XOR the
// polynomial in when the bit shifted out was 1.
unsigned Reflected(const std::uint8_t *data, std::size_t n, unsigned polynomial)
{
    unsigned crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool low = crc & 1u;
            crc >>= 1;
            if (low)
                crc ^= polynomial;
        }
    }
    return crc;
}

} // namespace

std::uint8_t Crc8(const std::uint8_t *data, std::size_t n)
{
    return std::uint8_t(Reflected(data, n, 0x8C));
}

std::uint16_t Crc16(const std::uint8_t *data, std::size_t n)
{
    return std::uint16_t(Reflected(data, n, 0xA001));
}

std::uint16_t BodyCrc(const std::uint8_t *body, std::size_t size, std::size_t available)
{
    // A body of 70000 bytes is covered for 70000 - 65536 = 4464 bytes. An empty one counts as
    // 65536, cut to what the buffer holds.
    std::size_t covered = size % 65536;
    if (covered == 0)
        covered = 65536;
    return Crc16(body, std::min(covered, available));
}

std::vector<std::uint8_t> Frame(std::uint8_t start, std::uint8_t code, const std::uint8_t *data, std::size_t n)
{
    std::vector<std::uint8_t> frame;
    frame.reserve(n + 5);
    frame.push_back(start);
    // L counts the code too, so n must stay below 255 to fit the byte. Two data bytes give L = 3
    // and a frame of 7 bytes.
    frame.push_back(std::uint8_t(n + 1));
    frame.push_back(Crc8(frame.data(), 2));
    frame.push_back(code);
    frame.insert(frame.end(), data, data + n);
    frame.push_back(Crc8(frame.data() + 3, n + 1));
    return frame;
}

} // namespace Wire
