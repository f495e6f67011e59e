#pragma once
// The boot loader's wire protocol, shared by the host link and the simulated
// device. A frame is: start byte, L, Crc8(start, L), code, L-1 payload bytes,
// Crc8(code .. payload). It occupies L + 4 bytes.

#include <cstddef>
#include <cstdint>

constexpr std::uint8_t HOST_START = 0xCE;   // request, host to device
constexpr std::uint8_t DEVICE_START = 0xCB; // reply, device to host
constexpr std::uint8_t REPLY_OK = 0x31;     // '1'
constexpr std::uint8_t REPLY_ERROR = 0x32;  // '2', first data byte is the error code

constexpr int MAX_PAYLOAD = 68;      // request payload bytes, L up to 69
constexpr int MAX_REPLY_LENGTH = 65; // reply L, at most 64 data bytes
constexpr int FRAME_OVERHEAD = 4;    // start, L, header CRC, trailing CRC
constexpr int MAX_FRAME_SIZE = MAX_PAYLOAD + 5;

constexpr std::uint8_t CMD_ENTER_LOADER = 1;
constexpr std::uint8_t CMD_DESCRIPTOR = 2;
constexpr std::uint8_t CMD_WRITE_BLOCK = 3;
constexpr std::uint8_t CMD_VERIFY = 4;

// Result codes of a transaction. 1..255 are the device's own error codes.
constexpr int ERR_SUCCESS = 0;
constexpr int ERR_UNKNOWN = -1;   // error reply without a code byte
constexpr int ERR_NO_REPLY = -2;  // no acceptable reply within all attempts
constexpr int ERR_CANCELLED = -3; // the wait was cancelled by the user

// Device error codes the boot loader is known to send.
constexpr int DEV_ERR_FLASH_WRITE = 17;
constexpr int DEV_ERR_FIRST_BLOCK_CRC = 18;
constexpr int DEV_ERR_DEVICE_TYPE = 19;
constexpr int DEV_ERR_TOTAL_CRC = 20;
constexpr int DEV_ERR_ADDRESS = 21;
constexpr int DEV_ERR_LONG_PROG_PACK = 22;
constexpr int DEV_ERR_CMD = 23;
constexpr int DEV_ERR_LONG_EEPR = 24;
constexpr int DEV_ERR_PASSWORD = 27;

// Writes the frame start, code, payload[0..n) into out (n + 5 bytes) and
// returns its size. n must not exceed MAX_PAYLOAD.
std::size_t BuildFrame(std::uint8_t start, std::uint8_t code, const std::uint8_t *payload,
                       std::uint8_t n, std::uint8_t *out);
