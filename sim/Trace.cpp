/*
 * Writes the time-stamped text record of the line's traffic. Open sets the file and the zero point
 * of the stamps; until it succeeds, and after Close, Bytes and Note do nothing, so callers need
 * not check whether tracing is on.
 */
#include "Trace.h"

TTrace::~TTrace()
{
    Close();
}

bool TTrace::Open(const std::string &path, TTime start)
{
    FFile = std::fopen(path.c_str(), "w");
    FStart = start;
    return FFile != nullptr;
}

// Does not test FFile itself, so callers must do that first.
void TTrace::Stamp(TTime when)
{
    const double seconds = std::chrono::duration<double>(when - FStart).count();
    std::fprintf(FFile, "%12.6f", seconds);
}

void TTrace::Bytes(TTime when, const char *direction, std::uint32_t request, const char *kind,
                   const std::uint8_t *data, std::size_t n)
{
    if (!FFile)
        return;
    Stamp(when);
    std::fprintf(FFile, " %s #%u", direction, unsigned(request));
    if (kind && *kind)
        std::fprintf(FFile, " %s", kind);
    for (std::size_t i = 0; i < n; ++i)
        std::fprintf(FFile, " %02X", unsigned(data[i]));
    std::fputc('\n', FFile);
}

void TTrace::Note(TTime when, std::uint32_t request, const std::string &text)
{
    if (!FFile)
        return;
    Stamp(when);
    std::fprintf(FFile, " -- #%u %s\n", unsigned(request), text.c_str());
}

void TTrace::Close()
{
    // Clearing the pointer lets the destructor follow an explicit Close.
    if (FFile) {
        std::fclose(FFile);
        FFile = nullptr;
    }
}
