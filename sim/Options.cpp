/*
 * Turns the simulator's argument strings into one TSimOptions, with the injected faults gathered
 * in its Faults member. ParseOptions walks the arguments once, and the small helpers fetch an
 * option's value, split it, check its number or hand its selector to TSelector::Parse. Bad input
 * leaves as std::invalid_argument with a message made by SimText::Tr, so the language has to be
 * installed before parsing for that message to come out in it. The language option has to be gone
 * by then too, since here it would be an unknown option.
 */
#include "Options.h"

#include "SimLanguage.h"
#include "zarn_version.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

// Moves the caller's index onto the value, so the loop's own ++i then steps to the next option.
// The next argument is taken whatever it looks like: "--dump --trace" gives the dump path
// "--trace".
std::string Required(std::size_t &i, const std::vector<std::string> &args)
{
    if (i + 1 >= args.size())
        throw std::invalid_argument(SimText::Tr(QT_TRANSLATE_NOOP("Sim", "%1: нужно значение"), {args[i]}));
    return args[++i];
}

long Number(const std::string &option, const std::string &text, long min, long max)
{
    // Base 0 lets the text choose its notation: "64" and "0x40" are both 64, while a leading zero
    // means octal, so "010" is 8.
    char *end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 0);
    // Empty text needs its own test: strtol gives 0 for it with end at the terminating zero, which
    // would pass as a number wherever 0 is in range. The test of *end refuses trailing characters,
    // as in "12ms".
    if (text.empty() || *end != '\0' || value < min || value > max)
        throw std::invalid_argument(
            SimText::Tr(QT_TRANSLATE_NOOP("Sim", "%1: неверное число «%2» (допустимо %3..%4)"),
                        {option, text, std::to_string(min), std::to_string(max)}));
    return value;
}

// "SEL:VALUE" split at the first colon; the selector has none.
void SplitPair(const std::string &option, const std::string &text, std::string &sel,
               std::string &value)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        throw std::invalid_argument(
            SimText::Tr(QT_TRANSLATE_NOOP("Sim", "%1: ожидается SEL:VALUE, получено «%2»"), {option, text}));
    sel = text.substr(0, colon);
    value = text.substr(colon + 1);
}

// Parse knows only the selector text, so its reason is thrown again with the option's name in
// front.
TSelector Sel(const std::string &option, const std::string &text)
{
    try {
        return TSelector::Parse(text);
    } catch (const std::invalid_argument &e) {
        throw std::invalid_argument(option + ": " + e.what());
    }
}

// The word "nocode" becomes -1, which ErrorFrame takes as an error reply without a code byte. A
// typed -1 or 0 is refused, since numbers must lie in 1..255.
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

const char *VersionText()
{
    // The literals are joined at compile time, so ZARN_VERSION must itself be a string literal,
    // and the returned pointer stays valid for the whole run.
    return "zarnsim " ZARN_VERSION "\n";
}

std::string Unescape(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept as it is.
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
            // Here i stands on the 'x', so both digits must exist at i + 1 and i + 2. "\x41" gives
            // 4 * 16 + 1 = 65, the letter A. With fewer than two hex digits the sequence falls to
            // the last branch and stays as typed.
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

// A repeated single-valued option overwrites the earlier value, while each fault option adds one
// more entry to its list, in command-line order. --help and --version only set a flag and parsing
// goes on, so a bad argument after them still throws.
TSimOptions ParseOptions(const std::vector<std::string> &args)
{
    TSimOptions o;
    TFaultPlan &f = o.Faults;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string opt = args[i];
        std::string sel, value;
        if (opt == "--help" || opt == "-h") {
            o.Help = true;
        } else if (opt == "--version" || opt == "-V") {
            o.Version = true;
        } else if (opt == "--baud") {
            // The minimum of 1 means that the unpaced default, 0, is had only by leaving the
            // option out.
            o.Baud = Number(opt, Required(i, args), 1, 100000000);
        } else if (opt == "--whole") {
            o.Whole = true;
        } else if (opt == "--flash-ms") {
            o.FlashMs = int(Number(opt, Required(i, args), 0, 3600000));
        } else if (opt == "--flash-size") {
            // The upper limit, 1 << 24 = 16777216 bytes, is as far as the three address bytes of a
            // write-block request can reach.
            o.FlashSize = std::size_t(Number(opt, Required(i, args), 0, 1 << 24));
        } else if (opt == "--banner") {
            o.Banner = Unescape(Required(i, args));
        } else if (opt == "--accept-text") {
            o.AcceptText = Unescape(Required(i, args));
        } else if (opt == "--dump") {
            o.DumpPath = Required(i, args);
        } else if (opt == "--trace") {
            o.TracePath = Required(i, args);
        } else if (opt == "--after-verify") {
            const std::string what = Required(i, args);
            if (what != "silent")
                throw std::invalid_argument(
                    SimText::Tr(QT_TRANSLATE_NOOP("Sim", "%1: ожидается «silent», получено «%2»"), {opt, what}));
            o.SilentAfterVerify = true;
        } else if (opt == "--link") {
            o.LinkPath = Required(i, args);
        } else if (opt == "--seed") {
            f.Seed = std::uint32_t(Number(opt, Required(i, args), 0, 0x7FFFFFFF));
        } else if (opt == "--silent") {
            f.Silent = true;
        } else if (opt == "--late") {
            SplitPair(opt, Required(i, args), sel, value);
            f.Late.push_back({Sel(opt, sel), int(Number(opt, value, 0, 3600000))});
        } else if (opt == "--drop") {
            std::string text = Required(i, args);
            // A range may also be written with a colon: "3:5" becomes "3-5", requests 3 to 5. This
            // option has no value after its selector, so the colon is free for that use.
            const std::size_t colon = text.find(':');
            if (colon != std::string::npos)
                text[colon] = '-';
            f.Drop.push_back(Sel(opt, text));
        } else if (opt == "--error") {
            SplitPair(opt, Required(i, args), sel, value);
            f.Errors.push_back({Sel(opt, sel), ErrorCode(opt, value)});
        } else if (opt == "--error-cmd") {
            SplitPair(opt, Required(i, args), sel, value);
            // The user gives the command code without "cmd=", and an occurrence range still works:
            // "4#1:7" becomes the selector "cmd=4#1" with error code 7.
            f.Errors.push_back({Sel(opt, "cmd=" + sel), ErrorCode(opt, value)});
        } else if (opt == "--error-addr") {
            SplitPair(opt, Required(i, args), sel, value);
            f.Errors.push_back({Sel(opt, "addr=" + sel), ErrorCode(opt, value)});
        } else if (opt == "--reject-descriptor") {
            f.Errors.push_back({Sel(opt, "cmd=2"), ErrorCode(opt, Required(i, args))});
        } else if (opt == "--flip") {
            const std::string text = Required(i, args);
            const std::size_t colon = text.find(':');
            // The bit is optional here, so SplitPair, which insists on a colon, is not used.
            // Without a colon, substr(0, npos) below takes the whole text as the selector and the
            // bit is 24. The highest bit accepted is 8 * 69 - 1 = 551.
            const int bit = colon == std::string::npos
                                ? 24
                                : int(Number(opt, text.substr(colon + 1), 0, 8 * 69 - 1));
            f.Flip.push_back({Sel(opt, text.substr(0, colon)), bit});
        } else if (opt == "--duplicate") {
            f.Duplicate.push_back(Sel(opt, Required(i, args)));
        } else if (opt == "--text") {
            const std::string text = Required(i, args);
            const std::size_t first = text.find(':');
            // Only the first two colons separate, so the text itself may contain more. In
            // "3:after:a:b" they stand at 1 and 7, which gives the selector "3", the place "after"
            // (7 - 1 - 1 = 5 characters) and the text "a:b".
            const std::size_t second =
                first == std::string::npos ? std::string::npos : text.find(':', first + 1);
            if (second == std::string::npos)
                throw std::invalid_argument(
                    SimText::Tr(QT_TRANSLATE_NOOP("Sim", "%1: ожидается SEL:PLACE:TEXT, получено «%2»"), {opt, text}));
            const std::string place = text.substr(first + 1, second - first - 1);
            TTextPlace where;
            int delayMs = 0;
            // rfind with position 0 can match only at the start, which makes it a prefix test. The
            // prefix has 9 characters, so substr(9) is the number: "after-ms=250" gives 250. The
            // other places keep a delay of 0.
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
                throw std::invalid_argument(SimText::Tr(
                    QT_TRANSLATE_NOOP("Sim",
                                      "%1: неизвестное место «%2» (есть between, before, after, inside, after-ms=N)"),
                    {opt, place}));
            f.Texts.push_back({Sel(opt, text.substr(0, first)), where,
                               Unescape(text.substr(second + 1)), delayMs});
        } else if (opt == "--noise") {
            const std::string text = Required(i, args);
            const std::size_t colon = text.find(':');
            // A lone value is the count, not the selector as with --flip: "--noise 5" pairs 5 with
            // a default TSelector, whose kind All picks every request.
            if (colon == std::string::npos)
                f.Noise.push_back({TSelector(), int(Number(opt, text, 1, 4096))});
            else
                f.Noise.push_back({Sel(opt, text.substr(0, colon)),
                                   int(Number(opt, text.substr(colon + 1), 1, 4096))});
        } else if (opt == "--false-start") {
            f.FalseStart.push_back(Sel(opt, Required(i, args)));
        } else if (opt == "--stall") {
            SplitPair(opt, Required(i, args), sel, value);
            f.Stall.push_back({Sel(opt, sel), int(Number(opt, value, 0, 3600000))});
        } else if (opt == "--hangup-after") {
            f.HangUpAfter.push_back(Sel(opt, Required(i, args)));
        } else if (opt == "--hangup-on") {
            f.HangUpOn.push_back(Sel(opt, Required(i, args)));
        } else {
            throw std::invalid_argument(
                SimText::Tr(QT_TRANSLATE_NOOP("Sim", "неизвестный параметр «%1» (см. --help)"), {opt}));
        }
    }
    return o;
}
