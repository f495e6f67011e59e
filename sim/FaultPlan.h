#pragma once
// The faults the simulated device injects, and how they shape the bytes it
// sends in answer to one request (its reply burst).
//
// Requests are numbered from 1 over the simulator's lifetime: every valid
// request frame counts, retries and out-of-order commands included, across
// any number of uploads. A selector picks requests:
//   N        request number N          N-M     requests N to M
//   all      every request
//   cmd=C    every request with command code C
//   addr=A   every block write to address A (decimal or 0x hex)
// cmd= and addr= take an optional occurrence range: cmd=4#1 is the first
// verify request, addr=0x40#2-5 the second to fifth writes of block 0x40.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct TRequestInfo
{
    std::uint32_t Number = 0;       // from 1 over the lifetime
    std::uint8_t Command = 0;
    bool IsBlock = false;           // a write-block request with an address
    std::uint32_t Address = 0;
    std::uint32_t CommandCount = 0; // how many requests with this command so far, this one included
    std::uint32_t AddressCount = 0; // the same for this block address
};

struct TSelector
{
    enum class TKind { Numbers, All, Command, Address };
    TKind Kind = TKind::All;
    std::uint32_t From = 0, To = 0;             // Numbers: the range of request numbers
    std::uint32_t Value = 0;                    // Command: code; Address: address
    std::uint32_t OccFrom = 1, OccTo = UINT32_MAX;

    bool Matches(const TRequestInfo &request) const;
    // Throws std::invalid_argument with the reason.
    static TSelector Parse(const std::string &text);
};

// Later: on its own, DelayMs after the reply burst's last piece.
enum class TTextPlace { Between, Before, After, Inside, Later };

// One piece of a reply burst: bytes sent after a pause of DelayMs following
// the previous piece (the line is silent during the pause).
struct TBurstPart
{
    std::vector<std::uint8_t> Bytes;
    int DelayMs = 0;
    const char *Kind = "reply"; // for the trace
};

struct TBurst
{
    std::vector<TBurstPart> Parts;
    bool Answered = true;   // false when the reply frame was dropped
    bool HangUpAfter = false;
};

class TFaultPlan
{
public:
    struct TLate { TSelector Sel; int Ms; };
    struct TError { TSelector Sel; int Code; }; // Code -1: error reply without a code byte
    struct TFlip { TSelector Sel; int Bit; };
    struct TText { TSelector Sel; TTextPlace Place; std::string Text; int DelayMs = 0; };
    struct TNoise { TSelector Sel; int Count; };
    struct TStall { TSelector Sel; int Ms; };

    bool Silent = false;
    std::vector<TLate> Late;
    std::vector<TSelector> Drop;
    std::vector<TError> Errors;
    std::vector<TFlip> Flip;
    std::vector<TSelector> Duplicate;
    std::vector<TText> Texts;
    std::vector<TNoise> Noise;
    std::vector<TSelector> FalseStart;
    std::vector<TStall> Stall;
    std::vector<TSelector> HangUpAfter;
    std::vector<TSelector> HangUpOn;
    std::uint32_t Seed = 1;

    // The injected error for this request, if any: true with code set.
    bool InjectedError(const TRequestInfo &request, int &code) const;
    bool HangsUpOn(const TRequestInfo &request) const;

    // Builds the burst for a request the device answered with replyFrame
    // after printing deviceText.
    TBurst Shape(const TRequestInfo &request, const std::string &deviceText,
                 const std::vector<std::uint8_t> &replyFrame);

private:
    std::vector<std::uint8_t> MakeNoise(int count);

    std::mt19937 FRandom{1};
    bool FSeeded = false;
};

// The reply frames of the device.
std::vector<std::uint8_t> OkFrame();
std::vector<std::uint8_t> ErrorFrame(int code); // -1: no code byte
