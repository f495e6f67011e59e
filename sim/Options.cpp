#include "Options.h"

#include "zarn_version.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

const char Help[] = R"(Usage: zarnsim [OPTION]...
Simulated boot loader of a ZARN device on a pseudo-terminal. Prints the slave
path of the pseudo-terminal as its first line on standard output, then answers
the uploader's requests on it until SIGTERM or SIGINT (or a hang-up fault).

Device:
  --baud RATE          pace both directions as an 8N1 line at RATE: every byte
                       takes 10/RATE s; without it, answer as fast as possible
  --whole              with --baud, hand each reply frame and each piece of
                       text over in one write once its last byte has crossed
                       the line, as a USB adapter passes on what it collected
  --flash-ms MS        time each block write takes before its reply
  --flash-size BYTES   emulated flash size (default 1048576); a block past it
                       is answered with error 21
  --banner TEXT        line printed on entering the loader
                       (default "ZARN boot loader 2.1\r\n")
  --accept-text TEXT   line printed when verify succeeds
                       (default "Firmware accepted, restarting\r\n")
  --after-verify silent  after a successful verify the board runs its
                       firmware: nothing is answered until SIGUSR1 (a new
                       board on the pins: flash erased, the loader answering)
  --dump FILE          on exit, write the flash as written (address 0 up to the
                       end of the highest block written); on SIGUSR1 too,
                       the board taken off
  --trace FILE         record every request received and every byte sent,
                       time-stamped, in hex
  --link PATH          also make a symbolic link PATH to the slave (removed on exit)
  --seed N             seed of the random faults (default 1)
  --help               this text
  --version            print the version

Requests are numbered from 1 over the simulator's lifetime: every valid request
frame counts (retries, out-of-order commands, later uploads). SEL selects
requests:
  N | N-M              request number N, requests N to M
  all                  every request
  cmd=C[#I[-J]]        requests with command code C (1 enter, 2 descriptor,
                       3 block, 4 verify); #I-J: only its I-th to J-th
  addr=A[#I[-J]]       block writes to address A (decimal or 0x hex)

Faults (each may be given several times; all combine):
  --silent             never answer anything
  --late SEL:MS        send the reply MS ms late (the device is busy meanwhile)
  --drop SEL           process the request but send no reply frame;
                       K:M is accepted for requests K to M
  --error SEL:E        answer with error code E (1..255, or "nocode" for an
                       error reply without a code byte); not processed
  --error-cmd C:E      the same as --error cmd=C:E
  --error-addr A:E     the same as --error addr=A:E
  --reject-descriptor E  the same as --error cmd=2:E
  --flip SEL[:BIT]     flip bit BIT of the reply frame (bit 0 = lowest bit of
                       its first byte; default 24, the reply code's lowest bit)
  --duplicate SEL      send the reply frame twice, back to back
  --text SEL:PLACE:TEXT  print TEXT (escapes \r \n \t \\ \xHH; put a line end
                       in TEXT or leave it out) with the reply:
                       between  on its own, 20 ms before the reply burst
                       before   in the burst, just before the reply frame
                       after    in the burst, just after the reply frame
                       inside   a line the reply frame interrupts: its first
                                half before the frame, the rest after it
                       after-ms=N  on its own, N ms (0..60000) after the
                                reply burst; the device is busy till then
  --noise [SEL:]N      N random bytes (always including 0xCB, never a frame
                       header) before the reply frame; SEL defaults to all
  --false-start SEL    a valid reply header announcing 64 data bytes, with no
                       body, before the reply frame
  --stall SEL:MS       send half the reply frame, pause MS ms, send the rest
  --hangup-after SEL   after the reply to SEL has been read, close the line
                       (as a pulled-out adapter) and exit
  --hangup-on SEL      on receiving SEL, close the line without answering and exit
)";

std::string Required(int &i, int argc, char **argv)
{
    if (i + 1 >= argc)
        throw std::invalid_argument(std::string(argv[i]) + " needs a value");
    return argv[++i];
}

long Number(const std::string &option, const std::string &text, long min, long max)
{
    char *end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || value < min || value > max)
        throw std::invalid_argument(option + ": bad number '" + text + "' (" + std::to_string(min)
                                    + ".." + std::to_string(max) + ")");
    return value;
}

// "SEL:VALUE" split at the first colon; the selector has none.
void SplitPair(const std::string &option, const std::string &text, std::string &sel,
               std::string &value)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        throw std::invalid_argument(option + ": expected SEL:VALUE, got '" + text + "'");
    sel = text.substr(0, colon);
    value = text.substr(colon + 1);
}

TSelector Sel(const std::string &option, const std::string &text)
{
    try {
        return TSelector::Parse(text);
    } catch (const std::invalid_argument &e) {
        throw std::invalid_argument(option + ": " + e.what());
    }
}

int ErrorCode(const std::string &option, const std::string &text)
{
    if (text == "nocode")
        return -1;
    return int(Number(option, text, 1, 255));
}

int Hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

const char *HelpText()
{
    return Help;
}

const char *VersionText()
{
    return "zarnsim " ZARN_VERSION "\n";
}

std::string Unescape(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'r') {
            out += '\r';
        } else if (c == 'n') {
            out += '\n';
        } else if (c == 't') {
            out += '\t';
        } else if (c == '\\') {
            out += '\\';
        } else if (c == 'x' && i + 2 < text.size() && Hex(text[i + 1]) >= 0
                   && Hex(text[i + 2]) >= 0) {
            out += char(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
            i += 2;
        } else {
            out += '\\';
            out += c;
        }
    }
    return out;
}

TSimOptions ParseOptions(int argc, char **argv)
{
    TSimOptions o;
    TFaultPlan &f = o.Faults;
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        std::string sel, value;
        if (opt == "--help" || opt == "-h") {
            o.Help = true;
        } else if (opt == "--version") {
            o.Version = true;
        } else if (opt == "--baud") {
            o.Baud = Number(opt, Required(i, argc, argv), 1, 100000000);
        } else if (opt == "--whole") {
            o.Whole = true;
        } else if (opt == "--flash-ms") {
            o.FlashMs = int(Number(opt, Required(i, argc, argv), 0, 3600000));
        } else if (opt == "--flash-size") {
            o.FlashSize = std::size_t(Number(opt, Required(i, argc, argv), 0, 1 << 24));
        } else if (opt == "--banner") {
            o.Banner = Unescape(Required(i, argc, argv));
        } else if (opt == "--accept-text") {
            o.AcceptText = Unescape(Required(i, argc, argv));
        } else if (opt == "--dump") {
            o.DumpPath = Required(i, argc, argv);
        } else if (opt == "--trace") {
            o.TracePath = Required(i, argc, argv);
        } else if (opt == "--after-verify") {
            const std::string what = Required(i, argc, argv);
            if (what != "silent")
                throw std::invalid_argument(opt + ": expected 'silent', got '" + what + "'");
            o.SilentAfterVerify = true;
        } else if (opt == "--link") {
            o.LinkPath = Required(i, argc, argv);
        } else if (opt == "--seed") {
            f.Seed = std::uint32_t(Number(opt, Required(i, argc, argv), 0, 0x7FFFFFFF));
        } else if (opt == "--silent") {
            f.Silent = true;
        } else if (opt == "--late") {
            SplitPair(opt, Required(i, argc, argv), sel, value);
            f.Late.push_back({Sel(opt, sel), int(Number(opt, value, 0, 3600000))});
        } else if (opt == "--drop") {
            std::string text = Required(i, argc, argv);
            const std::size_t colon = text.find(':');
            if (colon != std::string::npos)
                text[colon] = '-';
            f.Drop.push_back(Sel(opt, text));
        } else if (opt == "--error") {
            SplitPair(opt, Required(i, argc, argv), sel, value);
            f.Errors.push_back({Sel(opt, sel), ErrorCode(opt, value)});
        } else if (opt == "--error-cmd") {
            SplitPair(opt, Required(i, argc, argv), sel, value);
            f.Errors.push_back({Sel(opt, "cmd=" + sel), ErrorCode(opt, value)});
        } else if (opt == "--error-addr") {
            SplitPair(opt, Required(i, argc, argv), sel, value);
            f.Errors.push_back({Sel(opt, "addr=" + sel), ErrorCode(opt, value)});
        } else if (opt == "--reject-descriptor") {
            f.Errors.push_back({Sel(opt, "cmd=2"), ErrorCode(opt, Required(i, argc, argv))});
        } else if (opt == "--flip") {
            const std::string text = Required(i, argc, argv);
            const std::size_t colon = text.find(':');
            const int bit = colon == std::string::npos
                                ? 24
                                : int(Number(opt, text.substr(colon + 1), 0, 8 * 69 - 1));
            f.Flip.push_back({Sel(opt, text.substr(0, colon)), bit});
        } else if (opt == "--duplicate") {
            f.Duplicate.push_back(Sel(opt, Required(i, argc, argv)));
        } else if (opt == "--text") {
            const std::string text = Required(i, argc, argv);
            const std::size_t first = text.find(':');
            const std::size_t second =
                first == std::string::npos ? std::string::npos : text.find(':', first + 1);
            if (second == std::string::npos)
                throw std::invalid_argument(opt + ": expected SEL:PLACE:TEXT, got '" + text + "'");
            const std::string place = text.substr(first + 1, second - first - 1);
            TTextPlace where;
            int delayMs = 0;
            if (place.rfind("after-ms=", 0) == 0) {
                where = TTextPlace::Later;
                delayMs = int(Number(opt + " after-ms", place.substr(9), 0, 60000));
            } else if (place == "between")
                where = TTextPlace::Between;
            else if (place == "before")
                where = TTextPlace::Before;
            else if (place == "after")
                where = TTextPlace::After;
            else if (place == "inside")
                where = TTextPlace::Inside;
            else
                throw std::invalid_argument(opt + ": unknown place '" + place
                                            + "' (between, before, after, inside, after-ms=N)");
            f.Texts.push_back({Sel(opt, text.substr(0, first)), where,
                               Unescape(text.substr(second + 1)), delayMs});
        } else if (opt == "--noise") {
            const std::string text = Required(i, argc, argv);
            const std::size_t colon = text.find(':');
            if (colon == std::string::npos)
                f.Noise.push_back({TSelector(), int(Number(opt, text, 1, 4096))});
            else
                f.Noise.push_back({Sel(opt, text.substr(0, colon)),
                                   int(Number(opt, text.substr(colon + 1), 1, 4096))});
        } else if (opt == "--false-start") {
            f.FalseStart.push_back(Sel(opt, Required(i, argc, argv)));
        } else if (opt == "--stall") {
            SplitPair(opt, Required(i, argc, argv), sel, value);
            f.Stall.push_back({Sel(opt, sel), int(Number(opt, value, 0, 3600000))});
        } else if (opt == "--hangup-after") {
            f.HangUpAfter.push_back(Sel(opt, Required(i, argc, argv)));
        } else if (opt == "--hangup-on") {
            f.HangUpOn.push_back(Sel(opt, Required(i, argc, argv)));
        } else {
            throw std::invalid_argument("unknown option '" + opt + "' (see --help)");
        }
    }
    return o;
}
