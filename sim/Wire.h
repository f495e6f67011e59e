#pragma once
// The boot loader's wire protocol and image checksum as the device knows
// them, written from the protocol's description and kept apart from the
// host's code on purpose: the simulator and the test helpers build and check
// frames with this plain, bit-by-bit code, so every end-to-end test sets two
// independent implementations against each other and a fault in either shows.
//
// A frame: start byte, L, Crc8(start, L), code, L - 1 data bytes,
// Crc8(code .. data). Requests start with 0xCE and carry up to 68 data
// bytes; replies start with 0xCB and carry up to 64.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Wire {

constexpr std::uint8_t HOST_START = 0xCE;
constexpr std::uint8_t DEVICE_START = 0xCB;
constexpr std::uint8_t REPLY_OK = 0x31;    // '1'
constexpr std::uint8_t REPLY_ERROR = 0x32; // '2', the first data byte is the error code

constexpr int MAX_REQUEST_DATA = 68;
constexpr int MAX_REPLY_LENGTH = 65; // L of a reply
constexpr int FRAME_OVERHEAD = 4;    // start, L, header CRC, trailing CRC

constexpr std::uint8_t CMD_ENTER_LOADER = 1;
constexpr std::uint8_t CMD_DESCRIPTOR = 2;
constexpr std::uint8_t CMD_WRITE_BLOCK = 3; // 3 address bytes (little-endian), 64 data bytes
constexpr std::uint8_t CMD_VERIFY = 4;      // the image's stored body checksum, 2 bytes

constexpr int BLOCK_SIZE = 64;
constexpr int DESCRIPTOR_SIZE = 8;

// The error codes the boot loader sends.
constexpr std::uint8_t ERROR_FLASH_WRITE = 17;
constexpr std::uint8_t ERROR_FIRST_BLOCK_CRC = 18;
constexpr std::uint8_t ERROR_DEVICE_TYPE = 19;
constexpr std::uint8_t ERROR_TOTAL_CRC = 20;
constexpr std::uint8_t ERROR_ADDRESS = 21;
constexpr std::uint8_t ERROR_LONG_PROG_PACK = 22;
constexpr std::uint8_t ERROR_CMD = 23;
constexpr std::uint8_t ERROR_LONG_EEPR = 24;
constexpr std::uint8_t ERROR_PASSWORD = 27;

// CRC-8/MAXIM over n bytes: reflected 0x8C, initial 0, no final XOR.
std::uint8_t Crc8(const std::uint8_t *data, std::size_t n);
// CRC-16/ARC over n bytes: reflected 0xA001, initial 0, no final XOR.
std::uint16_t Crc16(const std::uint8_t *data, std::size_t n);

// The checksum an image stores for a body of size bytes and the device
// checks on verify: the 16-bit count wraps, so it covers the first
// (size mod 65536) bytes, and 65536 bytes when that is 0. The caller's
// buffer must hold that many (a shorter one is covered as far as it goes).
std::uint16_t BodyCrc(const std::uint8_t *body, std::size_t size, std::size_t available);

// A whole frame with its length byte and both checksums.
std::vector<std::uint8_t> Frame(std::uint8_t start, std::uint8_t code, const std::uint8_t *data = nullptr,
                                std::size_t n = 0);

} // namespace Wire
