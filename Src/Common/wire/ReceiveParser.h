#pragma once
// The receive parser: the device's byte stream in, reply frames and device
// text lines out. The line carries both mixed; a valid reply frame that
// answers the outstanding request is held as the reply, other frames are
// dropped, and every byte outside a frame becomes text, split into lines at
// line feeds (a carriage return stays in the line).
//
// A plain class: no port, no event loop. The link feeds it what the line
// delivers and tells it which reply it waits for.
//
// Rules:
// - While a reply is held and the request is still outstanding, bytes only
//   accumulate; they are scanned when the next request is sent or the wait
//   has ended.
// - The last bytes of the stream are kept back only while they may still
//   begin a frame (start byte, a valid length, a matching header CRC); a
//   frame start whose frame has not fully arrived stops the scan, except in
//   the final scan after a reply deadline, which steps over it.

#include "Common/wire/ZarnProtocol.h"
#include "Common/base/Callback.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <vector>

class TReceiveParser
{
public:
    // The longest text line kept waiting for its line feed.
    static constexpr int LINE_PIECE = 4096;

    // lineLimit: the length of the pieces a long text line is handed on in.
    explicit TReceiveParser(int lineLimit = LINE_PIECE) : FLineLimit(lineLimit > 0 ? lineLimit : LINE_PIECE) {}

    // A request is outstanding from here: it accepts a frame whose code is
    // expectedReply or REPLY_ERROR. Empties the held reply.
    void Expect(std::uint8_t expectedReply);
    // The request is no longer outstanding; the held reply stays.
    void EndWait() { FWaiting = false; }
    // Frames whose first byte lies before this stream position (counted
    // from the first byte ever received) answer no request: the link knows
    // they were on their way before the request could have been answered.
    void SetAnswerFrom(std::uint64_t position) { FAnswerFrom = position; }
    // Bytes received so far: the stream position of the next byte.
    std::uint64_t Received() const { return FBase + std::uint64_t(FRxBuffer.size()); }

    // Appends data to the stream (copied, never kept) and scans. final: the
    // last scan after a reply deadline (see above). A failure of OnLine
    // propagates; no byte is then lost or taken twice.
    void ProcessInput(const QByteArray &data, bool final);
    // End of the stream: no request outstanding, a last scan that steps
    // over an incomplete frame start (as the final scan does), and every
    // byte still held, the unfinished line among them, goes out as text.
    void Finish();

    bool Waiting() const { return FWaiting; }
    std::uint8_t ExpectedReply() const { return FExpectedReply; }
    // The accepted reply frame, whole; empty while none is held. It lies in
    // the parser, valid until the next Expect; a caller that keeps it
    // copies it (toByteArray).
    QByteArrayView Reply() const { return QByteArrayView(FReply, FReplySize); }
    // Bytes received and not consumed yet, and how many.
    QByteArray RxBuffer() const;
    qsizetype Held() const { return qsizetype(FRxBuffer.size()) - FRxStart; }
    // Text received since the last line feed.
    QByteArray TextLine() const { return FTextLine.mid(FTextStart); }
    // How many more bytes must come before a scan can find a frame: the rest
    // of the frame whose start is held back (of the shortest frame while its
    // header is incomplete), or a shortest frame when nothing is held. No
    // frame can complete sooner; a reader may sleep until then.
    int BytesAwaited() const;

    // Every valid reply frame found, accepted as the reply or dropped, with
    // the stream position of its first byte. The frame lies in the parser's
    // buffer for the call only: a handler that keeps it copies it.
    TCallback<void(QByteArrayView frame, bool accepted, std::uint64_t start)> OnFrame;
    // Every complete text line, without its line feed; at Finish also the
    // unfinished one. A line longer than the line limit (LINE_PIECE unless
    // set otherwise) comes in pieces of that length, each as soon as it is
    // complete, so a device that never sends a line feed costs no more
    // memory than that.
    TCallback<void(const QByteArray &line)> OnLine;

private:
    void ConsumeInput(int count, bool asText);
    void FlushTextLines();

    int FLineLimit;
    // A plain byte vector, not a QByteArray: a transaction appends a reply,
    // takes it and empties the buffer, all in place, with no allocation and
    // nothing beyond this code touched between two reads of the line.
    std::vector<char> FRxBuffer; // bytes before FRxStart are consumed already
    int FRxStart = 0;
    std::uint64_t FBase = 0; // stream position of FRxBuffer[0]
    std::uint64_t FAnswerFrom = 0;
    char FReply[MAX_REPLY_LENGTH + FRAME_OVERHEAD] = {};
    int FReplySize = 0;
    bool FWaiting = false;
    std::uint8_t FExpectedReply = 0;
    QByteArray FTextLine; // bytes before FTextStart are handed on already
    int FTextStart = 0;
    int FTextScanned = 0; // FTextLine holds no line feed before this index
    bool FTextCut = false; // the last piece handed on ended at the length limit, not at a line feed
};
