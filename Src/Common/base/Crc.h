#pragma once
// The two checksums of the system: CRC-8/MAXIM guards the link frames,
// CRC-16/ARC guards the firmware image.

#include <cstdint>

// CRC-8/MAXIM (reflected 0x8C, init 0, no final XOR). The count is a byte:
// 0 means 256 bytes.
std::uint8_t Crc8(const std::uint8_t *data, std::uint8_t count);

// CRC-16/ARC (reflected 0xA001, init 0, no final XOR). The count is 16-bit:
// 0 means 65536 bytes.
std::uint16_t Crc16(const std::uint8_t *data, std::uint16_t count);
