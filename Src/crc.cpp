#include "crc.h"

namespace {

// A reflected CRC with initial value 0 and no final XOR over n bytes.
template <typename T>
T ReflectedCrc(const std::uint8_t *data, unsigned n, T polynomial)
{
    T crc = 0;
    for (unsigned i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? T((crc >> 1) ^ polynomial) : T(crc >> 1);
    }
    return crc;
}

} // namespace

std::uint8_t Crc8(const std::uint8_t *data, std::uint8_t count)
{
    return ReflectedCrc<std::uint8_t>(data, count == 0 ? 256u : count, 0x8C);
}

std::uint16_t Crc16(const std::uint8_t *data, std::uint16_t count)
{
    return ReflectedCrc<std::uint16_t>(data, count == 0 ? 65536u : count, 0xA001);
}
