// The Telnet / COM Port Control codec (TTelnetCodec) on arbitrary bytes from
// the server, in memory: no socket.
//
// Input layout: byte 0 holds flags (bit 0: the client said its Start first,
// as on every real connection; bit 1: the round trip of Encode runs with
// binary transmission agreed both ways), bytes 1 and 2 pick two cut points
// (each taken modulo the stream's length plus one), then the stream.
//
// The stream is decoded three times, each by a codec of its own: whole in
// one call, in the three pieces the cut points make (an empty piece
// included), and one byte at a time, which is every cut at once. The answers
// are taken after each call, as the network line does. All three must give
// the same device bytes, the same answers and the same state (COM Port
// Control agreed or refused, Telnet spoken, the server's reports and rate).
// The device bytes, Telnet spoken and the reports are also checked against a
// reference tokenizer written here from the Telnet framing, over the whole
// stream at once; the answers must be well formed, at most one per option
// command received, and never agree to an option the client does not speak
// (the server's echo above all: the device's bytes come only from the
// device). Then the greeting check of a raw TCP line, fed the same pieces,
// must settle on what the stream's first three bytes say, and the stream
// itself, encoded and decoded by a second codec, must come back unchanged.

#include "Common/line/TelnetCodec.h"

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using C = TTelnetCodec;

void Fail(const char *what, const char *detail = "")
{
    std::fprintf(stderr, "fuzz_telnet: %s%s\n", what, detail);
    std::abort();
}

void Check(const char *what, QByteArrayView got, QByteArrayView expected)
{
    if (got.size() == expected.size()
        && (got.isEmpty() || std::memcmp(got.data(), expected.data(), std::size_t(got.size())) == 0))
        return;
    std::fprintf(stderr, "fuzz_telnet: %s\n  got      %s\n  expected %s\n", what,
                 got.toByteArray().toHex(' ').constData(), expected.toByteArray().toHex(' ').constData());
    std::abort();
}

void CheckValue(const char *what, long long got, long long expected)
{
    if (got == expected)
        return;
    std::fprintf(stderr, "fuzz_telnet: %s: got %lld, expected %lld\n", what, got, expected);
    std::abort();
}

// What a decoding came to.
struct TRun
{
    QByteArray Data;
    QByteArray Answers;
    bool Agreed = false;
    bool Refused = false;
    bool Spoke = false;
    bool BaudReported = false;
    std::uint32_t Baud = 0;
    int Reports = 0;
};

class TDecoding
{
public:
    explicit TDecoding(bool start)
    {
        if (start)
            FCodec.Start();
    }

    void Feed(const char *bytes, int count)
    {
        const QByteArray data = FCodec.Decode(bytes, count);
        if (data.size() > count)
            Fail("more device bytes than were received");
        FRun.Data += data;
        FRun.Answers += FCodec.TakeAnswers();
    }

    const TRun &Result()
    {
        FRun.Agreed = FCodec.ComPortAgreed();
        FRun.Refused = FCodec.ComPortRefused();
        FRun.Spoke = FCodec.SpokeTelnet();
        FRun.BaudReported = FCodec.ServerBaudReported();
        FRun.Baud = FCodec.ServerBaudRate();
        FRun.Reports = FCodec.ServerReports();
        return FRun;
    }

private:
    TTelnetCodec FCodec;
    TRun FRun;
};

void Compare(const char *how, const TRun &got, const TRun &whole)
{
    char what[96];
    const auto name = [&](const char *field) {
        std::snprintf(what, sizeof what, "%s, %s", how, field);
        return what;
    };
    Check(name("device bytes"), got.Data, whole.Data);
    Check(name("answers"), got.Answers, whole.Answers);
    CheckValue(name("COM Port Control agreed"), got.Agreed, whole.Agreed);
    CheckValue(name("COM Port Control refused"), got.Refused, whole.Refused);
    CheckValue(name("Telnet spoken"), got.Spoke, whole.Spoke);
    CheckValue(name("rate reported"), got.BaudReported, whole.BaudReported);
    CheckValue(name("rate"), got.Baud, whole.Baud);
    CheckValue(name("reports"), got.Reports, whole.Reports);
}

// The reference: the Telnet framing read with look-ahead over the whole
// stream, no state machine. A command cut off by the stream's end is
// pending and yields nothing.
struct TReference
{
    QByteArray Data;
    bool Spoke = false;
    int Options = 0; // option commands (WILL, WONT, DO, DONT and an option)
    int Reports = 0;
    bool BaudReported = false;
    std::uint32_t Baud = 0;
};

// A subnegotiation's contents, unescaped, between IAC SB and IAC SE.
void ReferenceSubnegotiation(const QByteArray &sub, TReference &out)
{
    // Longer than 64 bytes is no COM Port Control report.
    if (sub.size() > 64 || sub.size() < 2 || std::uint8_t(sub[0]) != C::OPT_COM_PORT)
        return;
    const std::uint8_t command = std::uint8_t(sub[1]);
    if (command < C::CPC_SERVER_OFFSET)
        return;
    ++out.Reports;
    if (command == C::CPC_SERVER_OFFSET + C::CPC_SET_BAUDRATE && sub.size() >= 6) {
        const auto *v = reinterpret_cast<const std::uint8_t *>(sub.constData()) + 2;
        out.BaudReported = true;
        out.Baud = std::uint32_t(v[0]) << 24 | std::uint32_t(v[1]) << 16 | std::uint32_t(v[2]) << 8 | v[3];
    }
}

void ReferenceDecode(const std::uint8_t *s, qsizetype n, TReference &out)
{
    // Whether the server sends binary: its last WILL or WONT BINARY says.
    bool serverBinary = false;
    QByteArray sub;
    qsizetype i = 0;
    while (i < n) {
        if (s[i] != C::IAC) {
            out.Data.append(char(s[i]));
            // CR NUL is a bare CR until the server sends binary.
            i += s[i] == '\r' && !serverBinary && i + 1 < n && s[i + 1] == 0 ? 2 : 1;
            continue;
        }
        if (i + 1 >= n)
            return;
        const std::uint8_t verb = s[i + 1];
        if (verb == C::IAC) {
            out.Data.append(char(C::IAC));
            i += 2;
            continue;
        }
        out.Spoke = true;
        if (verb >= C::WILL) {
            if (i + 2 >= n)
                return;
            ++out.Options;
            if (s[i + 2] == C::OPT_BINARY && (verb == C::WILL || verb == C::WONT))
                serverBinary = verb == C::WILL;
            i += 3;
            continue;
        }
        if (verb != C::SB) {
            i += 2; // NOP, go-ahead, a stray SE...
            continue;
        }
        // To IAC SE; an IAC with any other command ends the subnegotiation
        // unfinished, and that command is read as one.
        sub.resize(0);
        qsizetype j = i + 2;
        for (;;) {
            if (j >= n)
                return;
            if (s[j] != C::IAC) {
                sub.append(char(s[j++]));
                continue;
            }
            if (j + 1 >= n)
                return;
            if (s[j + 1] == C::IAC) {
                sub.append(char(C::IAC));
                j += 2;
                continue;
            }
            if (s[j + 1] == C::SE) {
                ReferenceSubnegotiation(sub, out);
                j += 2;
            }
            break;
        }
        i = j;
    }
}

// Answers are option commands, and the client agrees only to what it speaks:
// BINARY and SGA from the server; BINARY, SGA and COM Port Control itself.
void CheckAnswers(const QByteArray &answers, int options)
{
    if (answers.size() % 3 != 0)
        Fail("answers are not whole option commands");
    if (answers.size() / 3 > options)
        Fail("more answers than option commands received");
    for (qsizetype i = 0; i < answers.size(); i += 3) {
        const auto verb = std::uint8_t(answers[i + 1]);
        const auto option = std::uint8_t(answers[i + 2]);
        if (std::uint8_t(answers[i]) != C::IAC || verb < C::WILL)
            Fail("an answer that is no option command: ", answers.mid(i, 3).toHex(' ').constData());
        const bool serverMay = option == C::OPT_BINARY || option == C::OPT_SGA;
        if ((verb == C::DO && !serverMay) || (verb == C::WILL && !serverMay && option != C::OPT_COM_PORT))
            Fail("agreed to an option the client does not speak: ", answers.mid(i, 3).toHex(' ').constData());
    }
}

// The greeting check of a raw TCP line: the first three bytes gathered
// piece by piece, as the network line does, and asked after each piece.
void CheckGreeting(const std::uint8_t *s, qsizetype n, const qsizetype *cuts, int cutCount)
{
    using G = C::TGreeting;
    G expected = G::Unknown;
    if (n >= 1 && s[0] != C::IAC)
        expected = G::NotTelnet;
    else if (n >= 2)
        expected = s[1] >= C::WILL && s[1] <= C::DONT ? (n >= 3 ? G::Telnet : G::Unknown) : G::NotTelnet;
    QByteArray first;
    G greeting = G::Unknown;
    qsizetype from = 0;
    for (int k = 0; k <= cutCount; ++k) {
        const qsizetype to = k < cutCount ? cuts[k] : n;
        if (greeting == G::Unknown) {
            first += QByteArray::fromRawData(reinterpret_cast<const char *>(s + from), to - from)
                         .left(3 - first.size());
            greeting = C::Greeting(first);
        }
        from = to;
    }
    CheckValue("greeting", int(greeting), int(expected));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    const bool start = data[0] & 1;
    const bool binary = data[0] & 2;
    const std::uint8_t *s = data + 3;
    const qsizetype n = qsizetype(size - 3);
    const auto *bytes = reinterpret_cast<const char *>(s);
    qsizetype cuts[2] = {data[1] % (n + 1), data[2] % (n + 1)};
    std::sort(cuts, cuts + 2);

    TDecoding whole(start);
    whole.Feed(bytes, int(n));
    const TRun &expected = whole.Result();

    TDecoding pieces(start);
    pieces.Feed(bytes, int(cuts[0]));
    pieces.Feed(bytes + cuts[0], int(cuts[1] - cuts[0]));
    pieces.Feed(bytes + cuts[1], int(n - cuts[1]));
    Compare("in three pieces", pieces.Result(), expected);

    TDecoding single(start);
    for (qsizetype i = 0; i < n; ++i)
        single.Feed(bytes + i, 1);
    Compare("byte by byte", single.Result(), expected);

    TReference reference;
    ReferenceDecode(s, n, reference);
    Check("device bytes against the reference", expected.Data, reference.Data);
    CheckValue("Telnet spoken against the reference", expected.Spoke, reference.Spoke);
    CheckValue("reports against the reference", expected.Reports, reference.Reports);
    CheckValue("rate reported against the reference", expected.BaudReported, reference.BaudReported);
    CheckValue("rate against the reference", expected.Baud, reference.Baud);
    CheckAnswers(expected.Answers, reference.Options);

    CheckGreeting(s, n, cuts, 2);

    // The stream as the device's bytes: escaped by one codec, read by
    // another in the same mode, it comes back byte for byte and says
    // nothing of Telnet.
    TTelnetCodec sender;
    TTelnetCodec receiver;
    if (binary) {
        sender.Start();
        receiver.Start();
        const char agree[] = {char(C::IAC), char(C::DO), char(C::OPT_BINARY)};
        sender.Decode(agree, 3);
        const char offer[] = {char(C::IAC), char(C::WILL), char(C::OPT_BINARY)};
        receiver.Decode(offer, 3);
        receiver.TakeAnswers();
    }
    const QByteArray encoded = sender.Encode(s, int(n));
    if (encoded.size() < n || encoded.size() > 2 * n)
        Fail("encoded size out of bounds");
    const bool spokeBefore = receiver.SpokeTelnet();
    Check("encoded and decoded again", receiver.Decode(encoded.constData(), int(encoded.size())),
          QByteArrayView(s, n));
    Check("answers to the device's bytes", receiver.TakeAnswers(), QByteArrayView());
    CheckValue("Telnet spoken in the device's bytes", receiver.SpokeTelnet(), spokeBefore);
    return 0;
}
