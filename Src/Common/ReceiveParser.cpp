#include "Common/ReceiveParser.h"

#include "Common/ZarnProtocol.h"
#include "Common/bytes.h"
#include "Common/crc.h"

#include <algorithm>

namespace {

// True if the first n (1..3) bytes at p may begin a reply frame: the start
// byte, a length within bounds, the header's CRC.
bool CouldBeginFrame(const std::uint8_t *p, int n)
{
    if (p[0] != DEVICE_START)
        return false;
    if (n >= 2 && (p[1] == 0 || p[1] > MAX_REPLY_LENGTH))
        return false;
    return n < 3 || Crc8(p, 2) == p[2];
}

} // namespace

void TReceiveParser::Expect(std::uint8_t expectedReply)
{
    FReply.clear();
    FExpectedReply = expectedReply;
    FWaiting = true;
}

void TReceiveParser::ProcessInput(const QByteArray &data, bool final)
{
    FRxBuffer.append(data);
    // A reply the waiting transaction has not taken yet holds the scan.
    if (FWaiting && !FReply.isEmpty())
        return;

    const int length = int(FRxBuffer.size());
    int i = FRxStart;
    while (i < length) {
        const std::uint8_t *p = Bytes(FRxBuffer, i);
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
        const QByteArray frame = FRxBuffer.mid(FRxStart, l + FRAME_OVERHEAD);
        const std::uint8_t code = std::uint8_t(frame[3]);
        const bool accepted = FWaiting && (code == FExpectedReply || code == REPLY_ERROR);
        ConsumeInput(l + FRAME_OVERHEAD, false);
        if (OnFrame)
            OnFrame(frame, accepted);
        if (accepted) {
            FReply = frame;
            return;
        }
        i = FRxStart;
    }
    ConsumeInput(i - FRxStart, true);
    FRxBuffer.remove(0, FRxStart);
    FRxStart = 0;
}

void TReceiveParser::Finish()
{
    FWaiting = false;
    ProcessInput(QByteArray(), false);
    ConsumeInput(int(FRxBuffer.size()) - FRxStart, true);
    const QByteArray rest = FTextLine.mid(FTextStart);
    FTextLine.clear();
    FTextStart = 0;
    FTextScanned = 0;
    if (!rest.isEmpty() && OnLine)
        OnLine(rest);
}

void TReceiveParser::ConsumeInput(int count, bool asText)
{
    const int n = std::min(count, int(FRxBuffer.size()) - FRxStart);
    if (n <= 0)
        return;
    const int from = FRxStart;
    FRxStart += n; // consumed first, so a failing line handler cannot duplicate text
    if (!asText)
        return;
    FTextLine.append(FRxBuffer.constData() + from, n);
    FlushTextLines();
}

void TReceiveParser::FlushTextLines()
{
    int lf;
    while ((lf = int(FTextLine.indexOf('\n', std::max(FTextStart, FTextScanned)))) >= 0) {
        const QByteArray line = FTextLine.mid(FTextStart, lf - FTextStart);
        FTextStart = lf + 1; // handed on before the handler runs: a failing log keeps it itself
        if (OnLine)
            OnLine(line);
    }
    FTextLine.remove(0, FTextStart);
    FTextStart = 0;
    FTextScanned = int(FTextLine.size());
}
