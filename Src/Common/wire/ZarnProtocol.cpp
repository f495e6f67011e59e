/*
 * Builds a frame in place, each CRC taken over bytes already written to out.
 */
#include "Common/wire/ZarnProtocol.h"

#include "Common/base/Crc.h"
#include "Common/base/HotPath.h"

#include <cstring>

HOT_PATH std::size_t BuildFrame(std::uint8_t start, std::uint8_t code, const std::uint8_t *payload,
                                std::uint8_t n, std::uint8_t *out)
{
    out[0] = start;
    out[1] = std::uint8_t(n + 1);
    out[2] = Crc8(out, 2);
    out[3] = code;
    if (n > 0)
        std::memcpy(out + 4, payload, n);
    // For n = 2, L is 3: this CRC covers out[3] to out[5] and lands in out[6], and the size is 7.
    out[4 + n] = Crc8(out + 3, std::uint8_t(n + 1));
    return std::size_t(n) + 5;
}
