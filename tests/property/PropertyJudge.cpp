/*
 * Checks one upload's reported outcome against what the simulated device recorded, and returns a
 * sentence on the first contradiction found or an empty string when there is none. Judge reads the
 * trace for the first passed verify and the first refusal, then takes one of two paths: a success
 * must be backed by the device's replies, flash and text, a failure must be explained by a
 * refusal, a lost reply or a doubtful block. NamesRefusal and InDoubt answer the two harder
 * questions on the failure path. Messages are compared with text built by the same wording
 * functions the uploader's headers offer, so the comparison is by exact wording. Nothing is kept
 * between calls.
 */
#include "PropertyJudge.h"

#include "Refusal.h"

#include "Common/upload/OutcomeText.h"
#include "Common/wire/ResultText.h"

#include <QSet>

namespace {

// A reply sent this long after its request arrived may have come after the
// uploader's wait for it (TLinkPolicy::ReplyTimeoutMs) ended.
constexpr double LATE_S = 0.9;
// A reply on the line this long before the upload returned was there for
// the uploader to read.
constexpr double HEARD_S = 0.15;

// A message is matched by its full text, so this must give the stage exactly as the wording
// functions do, spacing included. A command other than 1, 2 or 3 is worded as the verify.
QString StageOf(const TSimRequest &request)
{
    switch (request.Command) {
    case 1: return EnterLoaderStage();
    case 2: return DescriptorStage();
    case 3: return BlockStage(request.Address);
    default: return VerifyStage();
    }
}

QString RequestText(const TSimRequest &request)
{
    return QStringLiteral("request #%1 (%2)").arg(request.Number).arg(StageOf(request).trimmed());
}

} // namespace

// The exact stage and code are tried first. Failing that, the request becomes a place in the
// upload's order and the overload from Refusal.h looks for a range around it.
bool NamesRefusal(const QString &message, const TSimRequest &request, int code)
{
    const QString reason = ErrorText(code);
    if (message == StageOf(request) + reason)
        return true;
    // A block's place is its address; the other stages have no address and use constants of their
    // own.
    const int place = request.Command == 1   ? PLACE_ENTER
                      : request.Command == 2 ? PLACE_DESCRIPTOR
                      : request.Command == 4 ? PLACE_VERIFY
                                             : request.Address;
    return NamesRefusal(message, place, reason);
}

bool InDoubt(const SimTrace &trace, int address, const QByteArray &body, const QByteArray &flash)
{
    // Where the dump ends before this block, mid() gives fewer bytes than the body has there, so
    // an unwritten tail counts as doubt too.
    if (flash.mid(address, 64) != body.mid(address, 64))
        return true;
    for (const TSimRequest &attempt : trace.Requests) {
        if (attempt.Command != 3 || attempt.Address != address)
            continue;
        int own = 0;
        double answeredAt = attempt.At + LATE_S;
        for (const TSimReply &reply : trace.Replies)
            if (reply.Request == attempt.Number) {
                ++own;
                // Measured from the attempt's own arrival: a request at 0.1 s answered at 1.2 s
                // waited 1.1 s, past the 0.9 s limit.
                if (!reply.Ok || reply.At - attempt.At >= LATE_S)
                    return true;
                answeredAt = reply.At;
            }
        // None means the reply was lost; two or more mean a spare one could be taken for the
        // answer to another request.
        if (own != 1)
            return true;
        // Both ends count. With this attempt at 0.1 s and its OK at 0.15 s, a reply to another
        // request at 0.12 s could have been taken for this one's.
        for (const TSimReply &reply : trace.Replies)
            if (reply.Request != attempt.Number && reply.At >= attempt.At && reply.At <= answeredAt)
                return true;
    }
    return false;
}

QString Judge(const TDraw &draw, const TDrawOutcome &outcome, const SimTrace &trace, const QByteArray &body,
              const QByteArray &flash, const QByteArray &log)
{
    // The first verify the device passed, and the refusals before it.
    quint32 verified = 0;
    // Request number 0 stands for no passed verify, which the success path tests first.
    for (const TSimReply &reply : trace.Replies) {
        const TSimRequest *request = trace.request(reply.Request);
        if (reply.Ok && request && request->Command == 4) {
            verified = reply.Request;
            break;
        }
    }
    const TSimReply *firstRefusal = nullptr;
    // A reply whose request the trace does not hold is passed over, since there would be no stage
    // to name for it.
    for (const TSimReply &reply : trace.Replies)
        if (!reply.Ok && trace.request(reply.Request)) {
            firstRefusal = &reply;
            break;
        }
    const TSimRequest *refused = firstRefusal ? trace.request(firstRefusal->Request) : nullptr;

    if (outcome.Success) {
        if (!verified || !trace.Text.contains(ACCEPT_TEXT))
            return QStringLiteral("success reported, but the device never passed a verify");
        // Compared by request number, not by time: with verify #7 passed, a refusal of #5
        // contradicts the success, one of #9 does not.
        if (refused && refused->Number < verified)
            return QStringLiteral("success reported, but the device refused %1 with code %2")
                .arg(RequestText(*refused))
                .arg(firstRefusal->Code);
        if (flash != body) {
            // Ends at the first differing byte, or at the shorter length when one is the start of
            // the other: 64 right bytes of a 128-byte body give 0x40.
            int at = 0;
            while (at < qMin(flash.size(), body.size()) && flash[at] == body[at])
                ++at;
            return QStringLiteral("success reported, but the device's flash (%1 bytes) differs from the body "
                                  "(%2 bytes) from offset 0x%3")
                .arg(flash.size())
                .arg(body.size())
                .arg(at, 0, 16);
        }
        // Right flash bytes are not enough: a block may be written while its OK is lost, and then
        // the uploader had no ground to report success.
        QSet<int> answered;
        for (const TSimReply &reply : trace.Replies) {
            const TSimRequest *request = trace.request(reply.Request);
            if (reply.Ok && request && request->Command == 3 && request->Number < verified)
                answered.insert(request->Address);
        }
        for (int address = 0; address < draw.Blocks * 64; address += 64)
            if (!answered.contains(address))
                return QStringLiteral("success reported, but the device never answered the block at 0x%1 OK")
                    .arg(address, 6, 16, QLatin1Char('0'));
        // The caller joins log entries with line feeds between them and none at the end, so one
        // final line feed is dropped here. A carriage return before it stays and is compared.
        QByteArray text = trace.Text;
        if (text.endsWith('\n'))
            text.chop(1);
        if (log != text)
            return QStringLiteral("the log differs from the device's text:\n   log:    %1\n   device: %2")
                .arg(QString::fromLatin1(log.toPercentEncoding(" :")), QString::fromLatin1(text.toPercentEncoding(" :")));
        return {};
    }

    if (outcome.Message.isEmpty())
        return QStringLiteral("a failure without a message (code %1)").arg(outcome.ErrorCode);
    if (outcome.LineFailed)
        return QStringLiteral("the line failed, though the plan never hangs up: %1").arg(outcome.Message);
    const TSimRequest *last = trace.Requests.isEmpty() ? nullptr : &trace.Requests.last();
    // Holds only for the exact no-reply wording at the last request; a no-reply named for a range
    // goes to UnprovenBlocks below.
    const bool noReply = last && outcome.Message == StageOf(*last) + ErrorText(ERR_NO_REPLY);
    if (refused && NamesRefusal(outcome.Message, *refused, firstRefusal->Code))
        return {};
    // Reached only when the message did not match the first refusal, so a failure that claims a
    // refusal is wrong here whatever the timing.
    if (outcome.Outcome.Cause == TCause::Refused)
        return refused ? QStringLiteral("the failure \"%1\" does not name the device's first refusal: %2 with code %3")
                             .arg(outcome.Message.simplified(), RequestText(*refused))
                             .arg(firstRefusal->Code)
                       : QStringLiteral("a refusal reported, but the device refused nothing: %1")
                             .arg(outcome.Message.simplified());
    if (refused) {
        // A refusal may go unheard only where it came as the upload ended,
        // or answered the last attempt after the uploader stopped waiting.
        const bool heard = firstRefusal->At + HEARD_S <= outcome.ReturnedAt;
        // With the last request at 5.00 s and its refusal at 5.95 s, the 0.95 s gap excuses a
        // no-reply message even if the upload returned at 6.20 s.
        const bool afterTheWait = noReply && refused == last && firstRefusal->At - last->At >= LATE_S;
        if (heard && !afterTheWait)
            return QStringLiteral("the device's refusal of %1 with code %2 was on the line %3 s before the "
                                  "upload ended, yet the failure does not name it: %4")
                .arg(RequestText(*refused))
                .arg(firstRefusal->Code)
                .arg(outcome.ReturnedAt - firstRefusal->At, 0, 'f', 2)
                .arg(outcome.Message.simplified());
    }
    // Stands before the checks for doubt, so a doubtful block or a lost reply cannot excuse a
    // failure the plan should have let a retry overcome.
    if (draw.Recoverable && !refused)
        return QStringLiteral("a retry gets over every fault of the plan and the device refused nothing, "
                              "yet: %1")
            .arg(outcome.Message.simplified());
    int first = 0, lastBlock = 0;
    if (UnprovenBlocks(outcome.Outcome, outcome.Message, first, lastBlock)) {
        // One doubtful block justifies the whole range: for 0xFFC0-0x10000 the blocks at 0xFFC0
        // and 0x10000 are tried in turn.
        for (int address = first; address <= lastBlock && address < draw.Blocks * 64; address += 64)
            if (InDoubt(trace, address, body, flash))
                return {};
        return QStringLiteral("the failure says blocks 0x%1-0x%2 cannot be proven written, but the device "
                              "answered each attempt of them once, alone and in time, and holds them: %3")
            .arg(first, 6, 16, QLatin1Char('0'))
            .arg(lastBlock, 6, 16, QLatin1Char('0'))
            .arg(outcome.Message.simplified());
    }
    // Past this point noReply is true, which implies a last request, so last is not null below.
    if (!noReply)
        return QStringLiteral("the device refused nothing the uploader heard, yet the failure is neither a lost "
                              "reply at its last request (%1) nor blocks it cannot prove: %2")
            .arg(last ? RequestText(*last) : QStringLiteral("none"), outcome.Message.simplified());
    // The last transaction's attempts: the trailing requests of its stage.
    // At least one of them must have gone without a timely valid reply.
    for (int i = int(trace.Requests.size()) - 1; i >= 0; --i) {
        const TSimRequest &attempt = trace.Requests[i];
        // Walks back over repeats of the last request and stops at the first that differs, so lost
        // replies at earlier stages do not count.
        if (attempt.Command != last->Command || attempt.Address != last->Address)
            break;
        bool timely = false;
        for (const TSimReply &reply : trace.Replies)
            if (reply.Request == attempt.Number && reply.At - attempt.At < LATE_S)
                timely = true;
        if (!timely)
            return {};
    }
    return QStringLiteral("no reply reported, but the device answered every attempt of %1 in time")
        .arg(RequestText(*last));
}
