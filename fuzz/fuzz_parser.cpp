// The receive parser (TReceiveParser) on arbitrary bytes with arbitrary
// chunking, in memory: no port, no file.
//
// Input layout: byte 0 holds flags (bit 0: a request is outstanding while the
// bytes arrive; bit 1: a final scan follows the last chunk, as after a reply
// deadline; bit 2: a second request follows, which takes what was held
// behind a first reply; bit 3: frames that begin in the first chunk answer
// nothing), byte 1 the reply code the requests expect, then
// chunks, each a length byte followed by that many bytes (the last one may
// be short).
//
// The outcome is checked against a reference scan written here from the
// frame format, run over the whole stream at once: where the stream is cut
// into chunks must not matter. Checked: the frames reported (and which one
// was accepted), the reply held, the text lines handed on, byte for byte and
// in order (a long line in pieces of 4096 bytes), the unfinished text line,
// the bytes the scan keeps back (only what may still begin a frame), and
// that at the end of the stream every byte not in a frame has been handed on
// as text.

#include "Common/ReceiveParser.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::uint8_t ReferenceCrc8(const std::uint8_t *data, int count)
{
    std::uint8_t crc = 0;
    for (int i = 0; i < count; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? std::uint8_t((crc >> 1) ^ 0x8C) : std::uint8_t(crc >> 1);
    }
    return crc;
}

struct TFrame
{
    QByteArray Bytes;
    bool Accepted;
    bool operator==(const TFrame &other) const
    {
        return Bytes == other.Bytes && Accepted == other.Accepted;
    }
};

struct TOutcome
{
    QByteArray Text;          // everything taken as text, line feeds included
    std::vector<TFrame> Frames;
    QByteArray Reply;
    QByteArray Rest;          // bytes not consumed
};

// The scan over the whole stream at once.
TOutcome ReferenceScan(const QByteArray &stream, bool waiting, std::uint8_t expected, bool final,
                       int answerFrom = 0)
{
    TOutcome out;
    const auto *s = reinterpret_cast<const std::uint8_t *>(stream.constData());
    const int n = int(stream.size());
    int start = 0;
    int i = 0;
    while (i < n) {
        const std::uint8_t *p = s + i;
        if (n - i < 5) {
            // The last bytes are kept back only while they may still begin
            // a frame: a start byte, a valid length, a matching header CRC.
            const int k = n - i;
            const bool mayBegin = p[0] == 0xCB && (k < 2 || (p[1] >= 1 && p[1] <= 65))
                                  && (k < 3 || ReferenceCrc8(p, 2) == p[2]);
            if (mayBegin)
                break;
            ++i;
            continue;
        }
        if (p[0] != 0xCB || p[1] == 0 || p[1] > 65 || ReferenceCrc8(p, 2) != p[2]) {
            ++i;
            continue;
        }
        const int l = p[1];
        if (l + 4 > n - i) {
            if (!final)
                break;
            ++i;
            continue;
        }
        if (ReferenceCrc8(p + 3, l) != p[3 + l]) {
            ++i;
            continue;
        }
        out.Text.append(stream.constData() + start, i - start);
        const QByteArray frame = stream.mid(i, l + 4);
        const bool accepted = waiting && i >= answerFrom && (p[3] == expected || p[3] == 0x32);
        out.Frames.push_back({frame, accepted});
        i += l + 4;
        start = i;
        if (accepted) {
            out.Reply = frame;
            out.Rest = stream.mid(i);
            return out;
        }
    }
    out.Text.append(stream.constData() + start, i - start);
    out.Rest = stream.mid(i);
    return out;
}

// The lines text is handed on as: one at each line feed, and a line
// longer than 4096 bytes in pieces of 4096 (a line feed right behind a piece
// ends no empty line). With pending, the tail after the last line feed is
// unfinished: its whole pieces are handed on, the rest is stored there;
// without, the tail's rest is a last line.
QList<QByteArray> TextLines(const QByteArray &text, QByteArray *pending)
{
    constexpr qsizetype limit = 4096;
    QList<QByteArray> lines;
    QList<QByteArray> parts = text.split('\n');
    const QByteArray tail = parts.takeLast();
    for (const QByteArray &part : parts) {
        if (part.isEmpty())
            lines << part;
        for (qsizetype at = 0; at < part.size(); at += limit)
            lines << part.mid(at, limit);
    }
    qsizetype at = 0;
    for (; tail.size() - at >= limit; at += limit)
        lines << tail.mid(at, limit);
    if (pending)
        *pending = tail.mid(at);
    else if (at < tail.size())
        lines << tail.mid(at);
    return lines;
}

[[noreturn]] void Fail(const char *what, const QByteArray &got, const QByteArray &expected)
{
    std::fprintf(stderr, "fuzz_parser: %s\n  got      %s\n  expected %s\n", what,
                 got.toHex(' ').constData(), expected.toHex(' ').constData());
    std::abort();
}

void CheckFrames(const char *what, const std::vector<TFrame> &got, const std::vector<TFrame> &expected)
{
    if (got == expected)
        return;
    QByteArray gotText, expectedText;
    for (const TFrame &f : got)
        gotText += f.Bytes.toHex() + (f.Accepted ? "+ " : "- ");
    for (const TFrame &f : expected)
        expectedText += f.Bytes.toHex() + (f.Accepted ? "+ " : "- ");
    std::fprintf(stderr, "fuzz_parser: %s\n  got      %s\n  expected %s\n", what, gotText.constData(),
                 expectedText.constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const bool waiting = data[0] & 1;
    const bool final = data[0] & 2;
    const bool second = data[0] & 4;
    const bool answerLate = data[0] & 8;
    const std::uint8_t expected = data[1];

    // The chunks point into the input: copies would cost more than the scan.
    std::vector<QByteArray> chunks;
    QByteArray stream;
    stream.reserve(qsizetype(size));
    for (std::size_t pos = 2; pos < size;) {
        const std::size_t n = std::min<std::size_t>(data[pos], size - pos - 1);
        chunks.push_back(QByteArray::fromRawData(reinterpret_cast<const char *>(data + pos + 1), qsizetype(n)));
        stream += chunks.back();
        pos += 1 + n;
    }

    TReceiveParser parser;
    QList<QByteArray> lines;
    std::vector<TFrame> frames;
    lines.reserve(64);
    frames.reserve(64);
    parser.OnLine = [&](const QByteArray &line) { lines << line; };
    parser.OnFrame = [&](const QByteArray &frame, bool accepted, std::uint64_t start) {
        if (start + std::uint64_t(frame.size()) > std::uint64_t(stream.size()) || stream.mid(qsizetype(start), frame.size()) != frame)
            Fail("frame position", frame, stream.mid(qsizetype(start), frame.size()));
        frames.push_back({frame, accepted});
    };

    if (waiting)
        parser.Expect(expected);
    // Frames that began in the first chunk answer nothing, as for bytes that
    // were on their way before the request went out.
    const std::uint64_t answerFrom = answerLate && !chunks.empty() ? std::uint64_t(chunks.front().size()) : 0;
    parser.SetAnswerFrom(answerFrom);
    for (const QByteArray &chunk : chunks)
        parser.ProcessInput(chunk, false);
    if (final)
        parser.ProcessInput(QByteArray(), true);

    TOutcome reference = ReferenceScan(stream, waiting, expected, final, int(answerFrom));
    if (second) {
        // The next request empties the held reply; the bytes held behind it
        // are scanned for that request.
        parser.Expect(expected);
        parser.ProcessInput(QByteArray(), false);
        const TOutcome next = ReferenceScan(reference.Rest, true, expected, false);
        reference.Text += next.Text;
        reference.Frames.insert(reference.Frames.end(), next.Frames.begin(), next.Frames.end());
        reference.Reply = next.Reply;
        reference.Rest = next.Rest;
    }

    CheckFrames("frames found", frames, reference.Frames);
    if (parser.Reply() != reference.Reply)
        Fail("reply held", parser.Reply(), reference.Reply);
    if (parser.RxBuffer() != reference.Rest)
        Fail("bytes kept back", parser.RxBuffer(), reference.Rest);
    QByteArray pending;
    const QList<QByteArray> expectedLines = TextLines(reference.Text, &pending);
    if (lines != expectedLines)
        Fail("lines handed on", lines.join('\n'), expectedLines.join('\n'));
    if (parser.TextLine() != pending)
        Fail("unfinished line", parser.TextLine(), pending);

    // The end of the stream: a last scan with no request outstanding, then
    // every byte still held becomes text and the unfinished line goes out.
    parser.Finish();
    const TOutcome last = ReferenceScan(reference.Rest, false, 0, false);
    reference.Frames.insert(reference.Frames.end(), last.Frames.begin(), last.Frames.end());
    // An unfinished line is a line of its own.
    const QList<QByteArray> entries = TextLines(reference.Text + last.Text + last.Rest, nullptr);
    CheckFrames("frames found at the end", frames, reference.Frames);
    if (lines != entries)
        Fail("lines handed on at the end", lines.join('\n'), entries.join('\n'));
    if (!parser.RxBuffer().isEmpty() || !parser.TextLine().isEmpty())
        Fail("bytes left at the end", parser.RxBuffer() + parser.TextLine(), QByteArray());
    return 0;
}
