#pragma once
// The --trace record: one line per request frame received and per piece of
// bytes sent, time-stamped in seconds since start, bytes in hex.
//
//     0.001234 rx #1 CE 01 36 01 5E
//     0.001301 tx #1 reply CB 01 C9 31 E0
//     0.002310 -- #7 reply dropped

#include "PacedLine.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class TTrace
{
public:
    TTrace() = default;
    ~TTrace();
    TTrace(const TTrace &) = delete;
    TTrace &operator=(const TTrace &) = delete;

    // Returns false with errno set when the file cannot be created.
    bool Open(const std::string &path, TTime start);
    bool IsOpen() const { return FFile != nullptr; }
    void Bytes(TTime when, const char *direction, std::uint32_t request, const char *kind,
               const std::uint8_t *data, std::size_t n);
    void Note(TTime when, std::uint32_t request, const std::string &text);
    void Close();

private:
    void Stamp(TTime when);

    std::FILE *FFile = nullptr;
    TTime FStart;
};
