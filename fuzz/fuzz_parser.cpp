// The receive parser (TReceiveParser) on arbitrary bytes with arbitrary
// chunking, in memory: no port, no file.
//
// Input layout: byte 0 holds flags (bit 0: a request is outstanding while the
// bytes arrive; bit 1: a final scan follows the last chunk, as after a reply
// deadline; bit 2: a second request follows, which takes what was held
// behind a first reply; bit 3: frames that begin in the first chunk answer
// nothing; bits 4..7: the text line limit, 0 for the link's own 4096,
// otherwise that many bytes, so that long lines cost the fuzzer short
// inputs), byte 1 the reply code the requests expect, then
// chunks, each a length byte followed by that many bytes (the last one may
// be short).
//
// The outcome is checked against a reference scan written here from the
// frame format, run over the whole stream at once: where the stream is cut
// into chunks must not matter. Checked: the frames reported (and which one
// was accepted), the reply held, the text lines handed on, byte for byte and
// in order (a long line in pieces of the line limit), the unfinished text line,
// the bytes the scan keeps back (only what may still begin a frame), and
// that at the end of the stream every byte not in a frame has been handed on
// as text.

#include "Common/wire/ReceiveParser.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// What a scan produced. Frames are kept as one byte string, each frame
// followed by '+' (accepted) or '-' (dropped): a frame's length byte
// delimits it. Lines likewise, each followed by a line feed (a line holds
// none). A few growing buffers instead of a list of small arrays keep the
// harness cheap beside the parser it checks.
struct TOutcome
{
    QByteArray Text;          // everything taken as text, line feeds included
    QByteArray Frames;
    qsizetype ReplyAt = -1;   // stream position of the reply held, -1 for none
    qsizetype ReplyLength = 0;
    qsizetype RestAt = 0;     // first byte not consumed
};

// The scan over the stream from position from at once, appended to out.
void ReferenceScan(const QByteArray &stream, qsizetype from, bool waiting, std::uint8_t expected, bool final,
                   qsizetype answerFrom, TOutcome &out)
{
    const auto *s = reinterpret_cast<const std::uint8_t *>(stream.constData());
    const qsizetype n = stream.size();
    qsizetype start = from;
    qsizetype i = from;
    out.ReplyAt = -1;
    out.ReplyLength = 0;
    while (i < n) {
        const std::uint8_t *p = s + i;
        if (n - i < 5) {
            // The last bytes are kept back only while they may still begin
            // a frame: a start byte, a valid length, a matching header CRC.
            const qsizetype k = n - i;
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
        const bool accepted = waiting && i >= answerFrom && (p[3] == expected || p[3] == 0x32);
        out.Frames.append(stream.constData() + i, l + 4).append(accepted ? '+' : '-');
        i += l + 4;
        start = i;
        if (accepted) {
            out.ReplyAt = i - (l + 4);
            out.ReplyLength = l + 4;
            out.RestAt = i;
            return;
        }
    }
    out.Text.append(stream.constData() + start, i - start);
    out.RestAt = i;
}

// The lines text is handed on as, each followed by a line feed, into lines:
// one at each line feed, and a line longer than the limit in pieces of the
// limit (a line feed right behind a piece ends no empty line). With
// tailPending, the tail after the last line feed is unfinished: its whole
// pieces are handed on, and the rest is returned; without, the tail's rest is
// a last line.
QByteArrayView TextLines(QByteArrayView text, qsizetype limit, bool tailPending, QByteArray &lines)
{
    lines.resize(0);
    const char *t = text.data();
    qsizetype from = 0;
    for (qsizetype lf; (lf = text.indexOf('\n', from)) >= 0; from = lf + 1) {
        if (lf == from)
            lines.append('\n');
        for (qsizetype at = from; at < lf; at += limit)
            lines.append(t + at, std::min(limit, lf - at)).append('\n');
    }
    for (; text.size() - from >= limit; from += limit)
        lines.append(t + from, limit).append('\n');
    if (!tailPending && from < text.size()) {
        lines.append(t + from, text.size() - from).append('\n');
        from = text.size();
    }
    return text.sliced(from);
}

void Check(const char *what, QByteArrayView got, QByteArrayView expected)
{
    if (got.size() == expected.size()
        && (got.isEmpty() || std::memcmp(got.data(), expected.data(), std::size_t(got.size())) == 0))
        return;
    std::fprintf(stderr, "fuzz_parser: %s\n  got      %s\n  expected %s\n", what,
                 got.toByteArray().toHex(' ').constData(), expected.toByteArray().toHex(' ').constData());
    std::abort();
}

// Buffers kept from one input to the next: allocations cost more under the
// sanitizers than the parser's whole scan.
struct TScratch
{
    QByteArray Stream;
    QByteArray Lines;
    QByteArray Frames;
    QByteArray ExpectedLines;
    TOutcome Reference;

    void Reset()
    {
        for (QByteArray *buffer : {&Stream, &Lines, &Frames, &ExpectedLines, &Reference.Text, &Reference.Frames})
            buffer->resize(0);
        Reference.ReplyAt = -1;
        Reference.ReplyLength = 0;
        Reference.RestAt = 0;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const bool waiting = data[0] & 1;
    const bool final = data[0] & 2;
    const bool second = data[0] & 4;
    const bool answerLate = data[0] & 8;
    const int lineLimit = (data[0] >> 4) ? data[0] >> 4 : TReceiveParser::LINE_PIECE;
    const std::uint8_t expected = data[1];

    // The chunks are walked twice, in place: once for the whole stream,
    // once to feed the parser.
    const auto forEachChunk = [&](auto &&handle) {
        for (std::size_t pos = 2; pos < size;) {
            const std::size_t n = std::min<std::size_t>(data[pos], size - pos - 1);
            handle(reinterpret_cast<const char *>(data + pos + 1), qsizetype(n));
            pos += 1 + n;
        }
    };
    static TScratch scratch;
    scratch.Reset();
    QByteArray &stream = scratch.Stream;
    qsizetype firstChunk = -1;
    forEachChunk([&](const char *chunk, qsizetype n) {
        if (firstChunk < 0)
            firstChunk = n;
        stream.append(chunk, n);
    });

    TReceiveParser parser(lineLimit);
    QByteArray &lines = scratch.Lines;
    QByteArray &frames = scratch.Frames;
    parser.OnLine = [&](const QByteArray &line) { lines.append(line).append('\n'); };
    parser.OnFrame = [&](QByteArrayView frame, bool accepted, std::uint64_t start) {
        // The stream's bytes at the position reported, as many as it has there.
        const qsizetype at = std::min(qsizetype(start), stream.size());
        Check("frame position", frame, QByteArrayView(stream).sliced(at).first(std::min(frame.size(), stream.size() - at)));
        frames.append(frame).append(accepted ? '+' : '-');
    };

    if (waiting)
        parser.Expect(expected);
    // Frames that began in the first chunk answer nothing, as for bytes that
    // were on their way before the request went out.
    const std::uint64_t answerFrom = answerLate && firstChunk > 0 ? std::uint64_t(firstChunk) : 0;
    parser.SetAnswerFrom(answerFrom);
    forEachChunk([&](const char *chunk, qsizetype n) { parser.ProcessInput(QByteArray::fromRawData(chunk, n), false); });
    if (final)
        parser.ProcessInput(QByteArray(), true);

    TOutcome &reference = scratch.Reference;
    const QByteArrayView whole(stream);
    ReferenceScan(stream, 0, waiting, expected, final, qsizetype(answerFrom), reference);
    if (second) {
        // The next request empties the held reply; the bytes held behind it
        // are scanned for that request.
        parser.Expect(expected);
        parser.ProcessInput(QByteArray(), false);
        ReferenceScan(stream, reference.RestAt, true, expected, false, 0, reference);
    }

    Check("frames found", frames, reference.Frames);
    Check("reply held", parser.Reply(),
          reference.ReplyAt < 0 ? QByteArrayView() : whole.sliced(reference.ReplyAt, reference.ReplyLength));
    Check("bytes kept back", parser.RxBuffer(), whole.sliced(reference.RestAt));
    const QByteArrayView pending = TextLines(reference.Text, lineLimit, true, scratch.ExpectedLines);
    Check("lines handed on", lines, scratch.ExpectedLines);
    Check("unfinished line", parser.TextLine(), pending);

    // The end of the stream: a last, final scan with no request
    // outstanding, then every byte still held becomes text and the
    // unfinished line goes out.
    parser.Finish();
    ReferenceScan(stream, reference.RestAt, false, 0, true, 0, reference);
    reference.Text.append(whole.sliced(reference.RestAt));
    Check("frames found at the end", frames, reference.Frames);
    // An unfinished line is a line of its own.
    TextLines(reference.Text, lineLimit, false, scratch.ExpectedLines);
    Check("lines handed on at the end", lines, scratch.ExpectedLines);
    Check("bytes left at the end", parser.RxBuffer(), QByteArrayView());
    Check("unfinished line at the end", parser.TextLine(), QByteArrayView());
    return 0;
}
