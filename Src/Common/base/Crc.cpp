#include "Common/base/Crc.h"

#include "Common/base/HotPath.h"

#include <array>

namespace {

// Reflected CRCs with initial value 0 and no final XOR, a byte at a time
// through a table built at compile time from the bitwise definition: for each
// byte, crc ^= byte, then eight times crc = (crc >> 1) ^ (bit 0 ? poly : 0).
template <typename T, T Polynomial>
constexpr std::array<T, 256> MakeTable()
{
    std::array<T, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        T crc = T(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? T((crc >> 1) ^ Polynomial) : T(crc >> 1);
        table[byte] = crc;
    }
    return table;
}

template <typename T>
T Compute(const std::array<T, 256> &table, const std::uint8_t *data, unsigned n)
{
    T crc = 0;
    for (unsigned i = 0; i < n; ++i)
        crc = T((crc >> 8) ^ table[std::uint8_t(crc ^ data[i])]);
    return crc;
}

// The frame checksum runs for every frame sent and received: its table lies
// beside the code of the upload's loop.
HOT_PATH_DATA const std::array<std::uint8_t, 256> Crc8Table = MakeTable<std::uint8_t, 0x8C>();
constexpr std::array<std::uint16_t, 256> Crc16Table = MakeTable<std::uint16_t, 0xA001>();

} // namespace

HOT_PATH std::uint8_t Crc8(const std::uint8_t *data, std::uint8_t count)
{
    return Compute(Crc8Table, data, count == 0 ? 256u : count);
}

std::uint16_t Crc16(const std::uint8_t *data, std::uint16_t count)
{
    return Compute(Crc16Table, data, count == 0 ? 65536u : count);
}
