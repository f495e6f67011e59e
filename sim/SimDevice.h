#pragma once
// The boot loader's state machine and its emulated flash. It knows nothing of
// the line or of faults: one request in, one answer out.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TSimDevice
{
public:
    struct TAnswer
    {
        bool Ok = true;
        std::uint8_t Error = 0; // the error code when not Ok
        std::string Text;       // diagnostic text printed before the reply frame
    };

    TSimDevice(std::size_t flashSize, std::string banner, std::string acceptText);

    TAnswer Handle(std::uint8_t command, const std::uint8_t *payload, std::size_t n);

    // The flash as written: from address 0 up to the end of the highest block
    // written since the last descriptor. Unwritten gaps read as 0xFF.
    std::vector<std::uint8_t> Written() const;
    std::size_t WrittenSize() const { return FWritten; }

    // Another board on the same pins: the flash erased, the loader not
    // entered yet.
    void NewBoard();

private:
    enum class TState { Application, Loader, Loading };

    TAnswer Fail(std::uint8_t code) const;

    TState FState = TState::Application;
    std::size_t FFlashSize;
    std::vector<std::uint8_t> FFlash; // at least 65536 bytes: see Verify
    std::size_t FWritten = 0;
    std::string FBanner;
    std::string FAcceptText;
};
