#pragma once
// zarnsim's command line.

#include "FaultPlan.h"

#include <cstddef>
#include <string>
#include <vector>

struct TSimOptions
{
    long Baud = 0;          // 0: as fast as possible
    bool Whole = false;     // hand each piece over whole, when its last byte is due
    int FlashMs = 0;
    std::size_t FlashSize = 1048576;
    std::string Banner = "ZARN boot loader 2.1\r\n";
    std::string AcceptText = "Firmware accepted, restarting\r\n";
    std::string DumpPath;
    std::string TracePath;
    std::string LinkPath;
    bool SilentAfterVerify = false; // --after-verify silent: restarts into its firmware
    TFaultPlan Faults;
    bool Help = false;
    bool Version = false;
};

// Throws std::invalid_argument naming the option and what is wrong with it.
// The arguments are those after the program's name, the language taken out.
TSimOptions ParseOptions(const std::vector<std::string> &args);
const char *VersionText(); // "zarnsim 1.7\n"

// Turns the escapes \r \n \t \\ \xHH of a command-line text into bytes.
std::string Unescape(const std::string &text);
