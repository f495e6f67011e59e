#include "crc.h"

std::uint8_t Crc8(const std::uint8_t *data, std::uint8_t count)
{
    const unsigned n = count == 0 ? 256u : count;
    std::uint8_t crc = 0;
    for (unsigned i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? std::uint8_t((crc >> 1) ^ 0x8Cu) : std::uint8_t(crc >> 1);
    }
    return crc;
}

std::uint16_t Crc16(const std::uint8_t *data, std::uint16_t count)
{
    const unsigned n = count == 0 ? 65536u : count;
    std::uint16_t crc = 0;
    for (unsigned i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? std::uint16_t((crc >> 1) ^ 0xA001u) : std::uint16_t(crc >> 1);
    }
    return crc;
}
