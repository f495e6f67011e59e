#include "FaultPlan.h"

#include "SimLanguage.h"
#include "Wire.h"

#include <cstdlib>
#include <stdexcept>

using namespace Wire;

namespace {

// What a number in a selector stands for, in whole sentences: the words
// around it agree with it differently in each language.
struct TNumberTexts
{
    const char *Missing;
    const char *Bad;      // %1: the text given
    const char *BadRange; // %1: the text given; only for what takes a range
};

const TNumberTexts RequestNumber = {
    QT_TRANSLATE_NOOP("Sim", "не указан номер запроса"), QT_TRANSLATE_NOOP("Sim", "неверный номер запроса «%1»"),
    QT_TRANSLATE_NOOP("Sim", "неверный диапазон номеров запросов «%1» (счёт с 1)")};
const TNumberTexts Occurrence = {
    QT_TRANSLATE_NOOP("Sim", "не указан номер повторения"), QT_TRANSLATE_NOOP("Sim", "неверный номер повторения «%1»"),
    QT_TRANSLATE_NOOP("Sim", "неверный диапазон повторений «%1» (счёт с 1)")};
const TNumberTexts CommandCode = {QT_TRANSLATE_NOOP("Sim", "не указан код команды"),
                                  QT_TRANSLATE_NOOP("Sim", "неверный код команды «%1»"), nullptr};
const TNumberTexts BlockAddress = {QT_TRANSLATE_NOOP("Sim", "не указан адрес блока"),
                                   QT_TRANSLATE_NOOP("Sim", "неверный адрес блока «%1»"), nullptr};

std::uint32_t ParseNumber(const std::string &text, const TNumberTexts &what)
{
    if (text.empty())
        throw std::invalid_argument(SimText::Tr(what.Missing));
    char *end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (*end != '\0' || text[0] == '-' || value > UINT32_MAX)
        throw std::invalid_argument(SimText::Tr(what.Bad, {text}));
    return std::uint32_t(value);
}

// "A" or "A-B" into from/to.
void ParseRange(const std::string &text, const TNumberTexts &what, std::uint32_t &from, std::uint32_t &to)
{
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos) {
        from = to = ParseNumber(text, what);
    } else {
        from = ParseNumber(text.substr(0, dash), what);
        to = ParseNumber(text.substr(dash + 1), what);
    }
    if (from == 0 || to < from)
        throw std::invalid_argument(SimText::Tr(what.BadRange, {text}));
}

void Append(std::vector<std::uint8_t> &to, const std::string &text)
{
    to.insert(to.end(), text.begin(), text.end());
}

template <typename T>
const T *FirstMatch(const std::vector<T> &faults, const TRequestInfo &request)
{
    for (const T &fault : faults)
        if (fault.Sel.Matches(request))
            return &fault;
    return nullptr;
}

bool AnyMatch(const std::vector<TSelector> &selectors, const TRequestInfo &request)
{
    for (const TSelector &sel : selectors)
        if (sel.Matches(request))
            return true;
    return false;
}

// Would the reply parser see a frame header (0xCB, L in 1..65, valid Crc8)
// starting at data[i]?
bool HeaderAt(const std::vector<std::uint8_t> &data, std::size_t i)
{
    if (i + 3 > data.size() || data[i] != DEVICE_START)
        return false;
    const std::uint8_t length = data[i + 1];
    return length >= 1 && length <= MAX_REPLY_LENGTH && Crc8(&data[i], 2) == data[i + 2];
}

} // namespace

bool TSelector::Matches(const TRequestInfo &request) const
{
    switch (Kind) {
    case TKind::All:
        return true;
    case TKind::Numbers:
        return request.Number >= From && request.Number <= To;
    case TKind::Command:
        return request.Command == Value && request.CommandCount >= OccFrom
               && request.CommandCount <= OccTo;
    case TKind::Address:
        return request.IsBlock && request.Address == Value && request.AddressCount >= OccFrom
               && request.AddressCount <= OccTo;
    }
    return false;
}

TSelector TSelector::Parse(const std::string &text)
{
    TSelector sel;
    if (text == "all" || text == "*")
        return sel;
    const bool isCommand = text.rfind("cmd=", 0) == 0;
    const bool isAddress = text.rfind("addr=", 0) == 0;
    if (isCommand || isAddress) {
        sel.Kind = isCommand ? TKind::Command : TKind::Address;
        std::string rest = text.substr(isCommand ? 4 : 5);
        const std::size_t hash = rest.find('#');
        if (hash != std::string::npos) {
            ParseRange(rest.substr(hash + 1), Occurrence, sel.OccFrom, sel.OccTo);
            rest.resize(hash);
        }
        sel.Value = ParseNumber(rest, isCommand ? CommandCode : BlockAddress);
        if (isCommand && sel.Value > 255)
            throw std::invalid_argument(
                SimText::Tr(QT_TRANSLATE_NOOP("Sim", "код команды %1 не умещается в байт"), {rest}));
        return sel;
    }
    sel.Kind = TKind::Numbers;
    ParseRange(text, RequestNumber, sel.From, sel.To);
    return sel;
}

std::vector<std::uint8_t> OkFrame()
{
    return Frame(DEVICE_START, REPLY_OK);
}

std::vector<std::uint8_t> ErrorFrame(int code)
{
    const std::uint8_t byte = std::uint8_t(code);
    const std::uint8_t n = code < 0 ? 0 : 1;
    return Frame(DEVICE_START, REPLY_ERROR, &byte, n);
}

bool TFaultPlan::InjectedError(const TRequestInfo &request, int &code) const
{
    if (const TError *fault = FirstMatch(Errors, request)) {
        code = fault->Code;
        return true;
    }
    return false;
}

bool TFaultPlan::HangsUpOn(const TRequestInfo &request) const
{
    return AnyMatch(HangUpOn, request);
}

std::vector<std::uint8_t> TFaultPlan::MakeNoise(int count)
{
    if (!FSeeded) {
        FRandom.seed(Seed);
        FSeeded = true;
    }
    std::vector<std::uint8_t> noise(static_cast<std::size_t>(count));
    for (std::uint8_t &byte : noise)
        byte = std::uint8_t(FRandom() & 0xFF);
    // Every burst of noise holds the reply start byte, so the host's parser
    // meets false starts; the rest is random. It is placed where the bytes
    // after it are noise too, so that BreakHeaders keeps it.
    const unsigned room = count >= 3 ? unsigned(count) - 2 : 1;
    noise[FRandom() % room] = DEVICE_START;
    return noise;
}

namespace {

void BreakHeaders(std::vector<std::uint8_t> &bytes, std::size_t from, std::size_t to)
{
    // Noise never holds a frame header: the parser would wait for a body that
    // is not coming (that is what --false-start is for) or, worse, accept a
    // random reply. An accidental header is broken at its checksum byte when
    // that is noise, else its start byte is replaced. Bytes past the end of
    // what is known count as a possible header.
    for (std::size_t i = from; i < to; ++i) {
        if (bytes[i] != DEVICE_START)
            continue;
        if (i + 3 > bytes.size()) {
            bytes[i] = 0x00;
        } else if (HeaderAt(bytes, i)) {
            if (i + 2 < to)
                bytes[i + 2] ^= 0x01;
            else
                bytes[i] = 0x00;
        }
    }
}

} // namespace

TBurst TFaultPlan::Shape(const TRequestInfo &request, const std::string &deviceText,
                         const std::vector<std::uint8_t> &replyFrame)
{
    TBurst burst;
    burst.HangUpAfter = AnyMatch(HangUpAfter, request);

    std::vector<std::uint8_t> frame = replyFrame;
    if (const TFlip *flip = FirstMatch(Flip, request)) {
        const std::size_t bit = std::size_t(flip->Bit) % (frame.size() * 8);
        frame[bit / 8] ^= std::uint8_t(1u << (bit % 8));
    }
    burst.Answered = !AnyMatch(Drop, request);

    // Text of the same burst around the frame, and the text lines the frame
    // interrupts (Inside: the first half of the line before, the rest after).
    std::string before = deviceText, after, insideTail;
    std::vector<TBurstPart> between, later;
    for (const TText &text : Texts) {
        if (!text.Sel.Matches(request))
            continue;
        switch (text.Place) {
        case TTextPlace::Between:
            between.push_back({std::vector<std::uint8_t>(text.Text.begin(), text.Text.end()), 0,
                               "text"});
            break;
        case TTextPlace::Before:
            before += text.Text;
            break;
        case TTextPlace::After:
            after += text.Text;
            break;
        case TTextPlace::Later:
            later.push_back({std::vector<std::uint8_t>(text.Text.begin(), text.Text.end()), text.DelayMs,
                             "text"});
            break;
        case TTextPlace::Inside: {
            const std::size_t half = text.Text.size() / 2;
            before += text.Text.substr(0, half);
            insideTail += text.Text.substr(half);
            break;
        }
        }
    }
    after = insideTail + after;

    int delay = 0;
    if (const TLate *late = FirstMatch(Late, request))
        delay = late->Ms;

    // Text "between bursts" goes out on its own, then the line is quiet for a
    // moment before the reply burst.
    constexpr int GapMs = 20;
    for (TBurstPart &part : between) {
        part.DelayMs = delay;
        delay = GapMs;
        burst.Parts.push_back(std::move(part));
    }

    TBurstPart head{{}, delay, "reply"};
    if (const TNoise *noise = FirstMatch(Noise, request)) {
        const std::vector<std::uint8_t> bytes = MakeNoise(noise->Count);
        head.Bytes.insert(head.Bytes.end(), bytes.begin(), bytes.end());
    }
    const std::size_t noiseEnd = head.Bytes.size();
    if (AnyMatch(FalseStart, request)) {
        // A valid header announcing the longest reply, with no body behind it.
        const std::uint8_t header[2] = {DEVICE_START, MAX_REPLY_LENGTH};
        head.Bytes.insert(head.Bytes.end(), header, header + 2);
        head.Bytes.push_back(Crc8(header, 2));
    }
    Append(head.Bytes, before);

    const TStall *stall = FirstMatch(Stall, request);
    if (!burst.Answered) {
        Append(head.Bytes, after);
        BreakHeaders(head.Bytes, 0, noiseEnd);
        if (!head.Bytes.empty() || head.DelayMs > 0)
            burst.Parts.push_back(std::move(head));
        for (TBurstPart &part : later)
            burst.Parts.push_back(std::move(part));
        return burst;
    }
    if (stall) {
        const std::size_t half = frame.size() / 2;
        head.Bytes.insert(head.Bytes.end(), frame.begin(), frame.begin() + std::ptrdiff_t(half));
        BreakHeaders(head.Bytes, 0, noiseEnd);
        burst.Parts.push_back(std::move(head));
        TBurstPart rest{std::vector<std::uint8_t>(frame.begin() + std::ptrdiff_t(half), frame.end()),
                        stall->Ms, "reply"};
        Append(rest.Bytes, after);
        burst.Parts.push_back(std::move(rest));
    } else {
        head.Bytes.insert(head.Bytes.end(), frame.begin(), frame.end());
        Append(head.Bytes, after);
        BreakHeaders(head.Bytes, 0, noiseEnd);
        burst.Parts.push_back(std::move(head));
    }
    // The copy follows back to back, as a piece of its own: a line that
    // hands pieces over whole (--whole) then delivers it apart.
    if (AnyMatch(Duplicate, request))
        burst.Parts.push_back(TBurstPart{std::vector<std::uint8_t>(frame.begin(), frame.end()), 0, "reply"});
    // Text the device prints a while after it has answered; the device is
    // busy until it is out.
    for (TBurstPart &part : later)
        burst.Parts.push_back(std::move(part));
    return burst;
}
