#include "Common/wire/ReceiveParser.h"

#include "Common/wire/ZarnProtocol.h"
#include "Common/base/Crc.h"
#include "Common/base/HotPath.h"

#include <algorithm>
#include <utility>

namespace {

// True if the first n (1..3) bytes at p may begin a reply frame: the start
// byte, a length within bounds, the header's CRC.
HOT_PATH bool CouldBeginFrame(const std::uint8_t *p, int n)
{
    if (p[0] != DEVICE_START)
        return false;
    if (n >= 2 && (p[1] == 0 || p[1] > MAX_REPLY_LENGTH))
        return false;
    return n < 3 || Crc8(p, 2) == p[2];
}

} // namespace

HOT_PATH void TReceiveParser::Expect(std::uint8_t expectedReply)
{
    FReplySize = 0;
    FExpectedReply = expectedReply;
    FWaiting = true;
}

HOT_PATH void TReceiveParser::ProcessInput(const QByteArray &data, bool final)
{
    // Copied in, never shared: the line reuses the buffer it hands out.
    FRxBuffer.insert(FRxBuffer.end(), data.constData(), data.constData() + data.size());
    // A reply the waiting transaction has not taken yet holds the scan.
    if (FWaiting && FReplySize > 0)
        return;

    const int length = int(FRxBuffer.size());
    const std::uint8_t *const bytes = reinterpret_cast<const std::uint8_t *>(FRxBuffer.data());
    int i = FRxStart;
    while (i < length) {
        const std::uint8_t *p = bytes + i;
        if (!CouldBeginFrame(p, std::min(length - i, 3))) {
            ++i;
            continue;
        }
        // The last few bytes are held back only while they may still begin
        // a frame; anything else is text and is handed on at once.
        if (length < i + 5)
            break;
        const int l = p[1];
        if (l > length - i - FRAME_OVERHEAD) {
            if (!final)
                break; // may still be completed by the next bytes
            ++i;
            continue;
        }
        if (Crc8(p + 3, std::uint8_t(l)) != p[3 + l]) {
            ++i;
            continue;
        }
        ConsumeInput(i - FRxStart, true);
        const int size = l + FRAME_OVERHEAD;
        const QByteArrayView frame(FRxBuffer.data() + FRxStart, size);
        const std::uint8_t code = p[3];
        const std::uint64_t start = FBase + std::uint64_t(FRxStart);
        const bool accepted =
            FWaiting && start >= FAnswerFrom && (code == FExpectedReply || code == REPLY_ERROR);
        ConsumeInput(size, false);
        // The frame's bytes stay where they are until the scan ends: a
        // handler can neither move nor change the buffer.
        if (OnFrame)
            OnFrame(frame, accepted, start);
        if (accepted) {
            std::copy_n(frame.data(), size, FReply);
            FReplySize = size;
            return;
        }
        i = FRxStart;
    }
    ConsumeInput(i - FRxStart, true);
    FRxBuffer.erase(FRxBuffer.begin(), FRxBuffer.begin() + FRxStart);
    FBase += std::uint64_t(FRxStart);
    FRxStart = 0;
}

QByteArray TReceiveParser::RxBuffer() const
{
    return QByteArray(FRxBuffer.data() + FRxStart, Held());
}

HOT_PATH int TReceiveParser::BytesAwaited() const
{
    constexpr int shortest = FRAME_OVERHEAD + 1;
    const int held = int(FRxBuffer.size()) - FRxStart;
    if (held < 3)
        return shortest - held;
    // A scan stops only at a start whose header is whole and valid; bytes
    // not scanned yet (behind a held reply) may need no more at all.
    const std::uint8_t *p = reinterpret_cast<const std::uint8_t *>(FRxBuffer.data()) + FRxStart;
    if (!CouldBeginFrame(p, 3))
        return 1;
    return std::max(1, p[1] + FRAME_OVERHEAD - held);
}

void TReceiveParser::Finish()
{
    FWaiting = false;
    // Nothing more comes: a frame start whose frame never completed is
    // stepped over, so that a frame inside its span is still found, not
    // logged as text.
    ProcessInput(QByteArray(), true);
    ConsumeInput(int(FRxBuffer.size()) - FRxStart, true);
    const QByteArray rest = FTextLine.mid(FTextStart);
    FTextLine.clear();
    FTextStart = 0;
    FTextScanned = 0;
    FTextCut = false;
    if (!rest.isEmpty() && OnLine)
        OnLine(rest);
}

HOT_PATH void TReceiveParser::ConsumeInput(int count, bool asText)
{
    const int n = std::min(count, int(FRxBuffer.size()) - FRxStart);
    if (n <= 0)
        return;
    const int from = FRxStart;
    FRxStart += n; // consumed first, so a failing line handler cannot duplicate text
    if (!asText)
        return;
    FTextLine.append(FRxBuffer.data() + from, n);
    FlushTextLines();
}

void TReceiveParser::FlushTextLines()
{
    // A device that prints without line feeds must not fill the memory: a
    // line longer than the line limit is handed on in pieces of that length,
    // the same pieces whichever way the bytes were split on the line (a
    // line feed right behind a piece ends nothing more).
    int lf = int(FTextLine.indexOf('\n', std::max(FTextStart, FTextScanned)));
    for (;;) {
        const int length = (lf >= 0 ? lf : int(FTextLine.size())) - FTextStart;
        if (length > FLineLimit || (lf < 0 && length == FLineLimit)) {
            const QByteArray piece = FTextLine.mid(FTextStart, FLineLimit);
            FTextStart += FLineLimit;
            FTextCut = true;
            if (OnLine)
                OnLine(piece);
            continue;
        }
        if (lf < 0)
            break;
        const QByteArray line = FTextLine.mid(FTextStart, lf - FTextStart);
        FTextStart = lf + 1; // handed on before the handler runs: a failing log keeps it itself
        const bool cutBefore = std::exchange(FTextCut, false);
        if ((!line.isEmpty() || !cutBefore) && OnLine)
            OnLine(line);
        lf = int(FTextLine.indexOf('\n', FTextStart));
    }
    FTextLine.remove(0, FTextStart);
    FTextStart = 0;
    FTextScanned = int(FTextLine.size());
}
