#include "SimDevice.h"

#include "Wire.h"

#include <algorithm>

using namespace Wire;

TSimDevice::TSimDevice(std::size_t flashSize, std::string banner, std::string acceptText)
    : FFlashSize(flashSize),
      // The body checksum of an empty body covers 65536 bytes (the count wraps
      // to 0), so the buffer always has at least that many.
      FFlash(std::max<std::size_t>(flashSize, 65536), 0xFF),
      FBanner(std::move(banner)),
      FAcceptText(std::move(acceptText))
{
}

TSimDevice::TAnswer TSimDevice::Fail(std::uint8_t code) const
{
    TAnswer answer;
    answer.Ok = false;
    answer.Error = code;
    return answer;
}

TSimDevice::TAnswer TSimDevice::Handle(std::uint8_t command, const std::uint8_t *payload,
                                       std::size_t n)
{
    switch (command) {
    case CMD_ENTER_LOADER: {
        // Entering again while loading keeps what was written so far.
        if (FState == TState::Application)
            FState = TState::Loader;
        TAnswer answer;
        answer.Text = FBanner;
        return answer;
    }
    case CMD_DESCRIPTOR:
        if (FState == TState::Application)
            return Fail(ERROR_CMD);
        if (n != DESCRIPTOR_SIZE)
            return Fail(ERROR_CMD);
        // A descriptor starts a new image: the flash is erased.
        std::fill(FFlash.begin(), FFlash.begin() + std::ptrdiff_t(FWritten), 0xFF);
        FWritten = 0;
        FState = TState::Loading;
        return {};
    case CMD_WRITE_BLOCK: {
        if (FState != TState::Loading)
            return Fail(ERROR_CMD);
        if (n != 3 + BLOCK_SIZE)
            return Fail(ERROR_LONG_PROG_PACK);
        const std::size_t address =
            std::size_t(payload[0]) | std::size_t(payload[1]) << 8 | std::size_t(payload[2]) << 16;
        if (address + BLOCK_SIZE > FFlashSize)
            return Fail(ERROR_ADDRESS);
        std::copy_n(payload + 3, BLOCK_SIZE, FFlash.begin() + std::ptrdiff_t(address));
        FWritten = std::max(FWritten, address + BLOCK_SIZE);
        return {};
    }
    case CMD_VERIFY: {
        if (FState != TState::Loading)
            return Fail(ERROR_CMD);
        if (n != 2)
            return Fail(ERROR_CMD);
        const std::uint16_t expected = std::uint16_t(payload[0] | payload[1] << 8);
        if (BodyCrc(FFlash.data(), FWritten, FFlash.size()) != expected)
            return Fail(ERROR_TOTAL_CRC);
        // The device starts the new firmware: the next upload enters the
        // loader again.
        FState = TState::Application;
        TAnswer answer;
        answer.Text = FAcceptText;
        return answer;
    }
    default:
        return Fail(ERROR_CMD);
    }
}

void TSimDevice::NewBoard()
{
    std::fill(FFlash.begin(), FFlash.begin() + std::ptrdiff_t(FWritten), 0xFF);
    FWritten = 0;
    FState = TState::Application;
}

std::vector<std::uint8_t> TSimDevice::Written() const
{
    return std::vector<std::uint8_t>(FFlash.begin(), FFlash.begin() + std::ptrdiff_t(FWritten));
}
