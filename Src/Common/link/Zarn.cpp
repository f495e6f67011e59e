#include "Common/link/Zarn.h"
#include "Common/link/ZarnWaits.h"

#include "Common/line/Line.h"
#include "Common/line/LineFactory.h"
#include "Common/base/MonoClock.h"
#include "Common/base/Bytes.h"
#include "Common/base/Errors.h"
#include "Common/base/HotPath.h"

#include <QMetaMethod>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <utility>

TZarn::TZarn(QObject *owner) : QObject(owner), FDeadline(new QTimer(this))
{
    FParser.OnFrame = [this](QByteArrayView frame, bool accepted, std::uint64_t start) {
        FrameFound(frame, accepted, start);
    };
    // A log that fails (a full disk) never stops a transaction: the device
    // is not left half-written for its text; the failure is reported when
    // the upload ends (TDeviceLog::TakeFailure).
    FParser.OnLine = [this](const QByteArray &line) { FLog.Record(line); };
    FLog.OnWritten = [this](const QByteArray &line, const QByteArray &entry) { FObserver->DeviceLine(line, entry); };
    // One reply deadline, reused by every attempt; precise, since a coarse
    // timer may fire before its time and cut a reply's wait short.
    FDeadline->setTimerType(Qt::PreciseTimer);
    FDeadline->setSingleShot(true);
}

TZarn::~TZarn()
{
    if (FLine)
        FLine->disconnect(this);
    // Nothing the device printed is lost: bytes still on the line, a line
    // without its line feed and the scan's last few bytes become entries.
    try {
        FParser.EndWait();
        if (IsOpen())
            ProcessInput(FLine->Read(), false);
        FParser.Finish();
        FLog.Flush();
    } catch (...) {
        // A destructor cannot report; the log's own failure was already
        // reported to the user when it first happened.
    }
    if (FLine)
        FLine->Close();
}

void TZarn::Open()
{
    if (IsOpen())
        return;
    // A fresh line for every opening: the port name may now ask for another
    // kind of line.
    delete FLine;
    FQuiet = false;
    FLine = CreateLine(FSettings.PortName, this);
    connect(FLine, &TLine::ReadyRead, this, &TZarn::LineReadyRead);
    connect(FLine, &TLine::Failed, this, &TZarn::LineFailed);
    // What the line notices and does not stop for (a server that set its
    // port otherwise than asked) is the observer's to tell.
    connect(FLine, &TLine::Warning, this, [this](const QString &text) { FObserver->LineWarning(text); });
    // A cancel ends an open that waits on the network too, not only a
    // transaction.
    FLine->SetOpenCancel(&FWakeup);
    FLine->Open(FSettings);
    FTiming.Reset(FSettings.BaudRate > 0 ? 10 * 1000000000LL / FSettings.BaudRate : 0, FLine->CarriesRate());
    FLedger.Reset();
    FAnswerError = {};
    FStrayError = {};
    FRefusal = {};
    FProvenThrough = 0;
    FConfirmedThrough = 0;
    FPinnedAt = 0;
    FAloneClosed = false;
    FCopies = 0;
    FPreviousFrame = {};
    FTurnaroundEvidence = 0;
    FTurnaroundRefuted = !FLine->CarriesRate();
    FOwedSinceNs = 0;
    FLongestOwedSilenceNs = 0;
}

void TZarn::Close()
{
    if (!IsOpen()) {
        // A line that was lost: what came before the loss is the session's
        // last text.
        FParser.Finish();
        return;
    }
    // The device's last words may still be on their way behind its last
    // reply: read until the line is quiet.
    try {
        FParser.EndWait();
        const qint64 quiet =
            std::max<qint64>(FPolicy.CloseQuietChars * FTiming.ByteNs(), FPolicy.CloseQuietMinMs * 1000000LL);
        WaitQuiet(0, quiet, MonotonicNs() + FPolicy.CloseQuietLimitMs * 1000000LL, FLastInputNs,
                  [this] { return FParser.Received(); });
        // Waiting on the line, the bytes are read from the driver itself.
        if (IsOpen())
            Feed(FWaitMode == TWaitMode::Line ? FLine->ReadPending() : FLine->Read());
        // The session's last text, a line without its line feed among it,
        // is logged now: the next opening starts a new one.
        FParser.Finish();
    } catch (...) {
        if (FLine->IsOpen())
            FLine->Close();
        throw;
    }
    if (FLine->IsOpen())
        FLine->Close();
}

bool TZarn::IsOpen() const
{
    return FLine && FLine->IsOpen();
}

HOT_PATH bool TZarn::Command(std::uint8_t command, std::uint8_t expectedReply, const std::uint8_t *payload,
                             std::uint8_t payloadLength, int &errorCode)
{
    std::uint8_t replyLength = 0;
    return Request(command, expectedReply, payload, payloadLength, nullptr, replyLength, errorCode);
}

HOT_PATH bool TZarn::Request(std::uint8_t command, std::uint8_t expectedReply, const std::uint8_t *payload,
                             std::uint8_t payloadLength, std::uint8_t *replyData, std::uint8_t &replyLength,
                             int &errorCode)
{
    errorCode = ERR_SUCCESS;
    FLedger.BeginTransaction();
    FAnswerError = {};
    const QScopedValueRollback<bool> inRequest(FInRequest, true);
    if (FCancelRequested.load()) {
        errorCode = ERR_CANCELLED;
        return false;
    }
    ClearLineBeforeRequest();
    // A refusal seen since the last transaction (behind its reply, while the
    // line settled) ends the upload before anything more is written.
    if (FStrayError.Seen)
        return Refused(FStrayError, errorCode);
    // A Settle made for this request holds for this request only.
    const auto settled = qScopeGuard([this] { FTiming.TransactionEnded(); });
    const int framesBefore = FLedger.Replies();

    bool accepted = false;
    int attempt = 1;
    const int attempts = FPolicy.Attempts;
    for (; attempt <= attempts; ++attempt) {
        if (attempt > 1)
            FObserver->Retrying(attempt, attempts);
        const TAttemptEnd end =
            Attempt(command, expectedReply, payload, payloadLength, attempt, replyData, replyLength, accepted);
        if (end == TAttemptEnd::Cancelled) {
            errorCode = ERR_CANCELLED;
            return false;
        }
        if (end == TAttemptEnd::Answered) {
            if (attempt > 1)
                FObserver->RetryAnswered();
            break;
        }
    }
    return EndTransaction(accepted, attempt, framesBefore, errorCode);
}

HOT_PATH void TZarn::ClearLineBeforeRequest()
{
    // Whatever the line already holds answers no request of this
    // transaction: frames are dropped, text is logged. Right behind a
    // transaction that ended cleanly the line holds nothing older, and the
    // system is not asked.
    if (LineQuiet())
        RaiseFailure();
    else
        DrainLine();
    FQuiet = false;
}

HOT_PATH TZarn::TAttemptEnd TZarn::Attempt(std::uint8_t command, std::uint8_t expectedReply,
                                           const std::uint8_t *payload, std::uint8_t payloadLength, int attempt,
                                           std::uint8_t *replyData, std::uint8_t &replyLength, bool &accepted)
{
    FAttemptInFlight = attempt;
    SendFrame(command, expectedReply, payload, payloadLength);
    const qint64 deadline = FTiming.SentAtNs() + FPolicy.ReplyTimeoutMs * 1000000LL;
    Wait(deadline, [this] { return !FParser.Reply().isEmpty(); }, TWake::WholeFrame);
    if (FParser.Reply().isEmpty() && FCancelRequested.load())
        FinishBegunFrame(deadline);

    if (FPendingError || LineLost()) {
        FParser.EndWait();
        RaiseFailure();
    }
    if (FParser.Reply().isEmpty() && FCancelRequested.load()) {
        FParser.EndWait();
        ScanIdle();
        return TAttemptEnd::Cancelled;
    }
    if (FParser.Reply().isEmpty())
        ProcessInput(QByteArray(), true);
    FParser.EndWait();
    const QByteArrayView reply = FParser.Reply();
    if (reply.isEmpty()) {
        FTiming.Unanswered();
        return TAttemptEnd::Unanswered;
    }

    // An error reply is recorded as the answer (FAnswerError) when it is
    // found; any other is the request's result.
    if (std::uint8_t(reply[3]) != REPLY_ERROR) {
        accepted = true;
        // The reply's data follow its code: all of the frame but its
        // header, code and CRC.
        replyLength = std::uint8_t(std::min<qsizetype>(replyLength, reply.size() - FRAME_OVERHEAD - 1));
        std::copy_n(reply.constData() + 4, replyLength, replyData);
    }
    // Bytes that came behind the reply are scanned now, not at the next
    // request, so they can never answer it.
    const bool nothingBehind = FParser.Held() == 0;
    ScanIdle();
    FQuiet = attempt == 1 && nothingBehind && FLine->Drained();
    if (FQuiet)
        FQuietSinceNs = FLastInputNs;
    return TAttemptEnd::Answered;
}

HOT_PATH bool TZarn::EndTransaction(bool accepted, int attempt, int framesBefore, int &errorCode)
{
    // Every send may still be answered: after a retry, the replies to the
    // other attempts are waited for and dropped, so that none of them
    // answers the next request.
    if (attempt > 1 && attempt <= FPolicy.Attempts)
        WaitOutEarlierReplies(framesBefore + attempt, FTiming.SentAtNs() + FPolicy.ReplyTimeoutMs * 1000000LL);
    FLedger.TransactionEnded();
    // Answered, with every request since the line last went quiet answered
    // once and nothing lost or copied on the way: its reply is its own.
    if (accepted && !FStrayError.Seen && !FAnswerError.Seen && FLedger.Balanced() && FProvenThrough >= FPinnedAt)
        FProvenThrough = FLedger.Transactions();
    // A refusal anywhere in the transaction, the answer or not, fails it;
    // the first in the stream is the one told.
    const TSeenError *refusal = FStrayError.Seen ? &FStrayError : nullptr;
    if (FAnswerError.Seen && (!refusal || FAnswerError.Frame < refusal->Frame))
        refusal = &FAnswerError;
    if (refusal)
        return Refused(*refusal, errorCode);
    if (!accepted && errorCode == ERR_SUCCESS)
        errorCode = ERR_NO_REPLY;
    return accepted;
}

bool TZarn::Refused(const TSeenError &seen, int &errorCode)
{
    const TSeenError refusal = seen;
    FQuiet = false;
    // The upload ends here; what the line still carries is counted first, as
    // Settle waits for it. A failing line or a cancel only cuts the count
    // short: the refusal is what is reported.
    if (IsOpen())
        WaitForRepliesOnTheirWay();
    const TReplyLedger::TRange range = FLedger.Attribute(refusal.Frame, refusal.Start);
    FRefusal = {refusal.Code, range.First, range.Last};
    FAnswerError = {};
    FStrayError = {};
    errorCode = refusal.Code;
    return false;
}

void TZarn::DrainLine()
{
    if (!IsOpen())
        return;
    Feed(FLine->ReadPending());
    RaiseFailure();
}

HOT_PATH bool TZarn::LineLost() const
{
    return FLine && FLine->HasFailed();
}

HOT_PATH void TZarn::RaiseFailure()
{
    if (FPendingError)
        std::rethrow_exception(std::exchange(FPendingError, nullptr));
    if (LineLost())
        throw TPortError(FLine->Failure());
}

HOT_PATH bool TZarn::WaitEnded() const
{
    return (FCancelRequested.load() && !FFinishingFrame) || LineLost() || FPendingError;
}

// A stale reply can only be on the line before a request if the device sent
// more than its answers; a transaction that ended cleanly a moment ago (far
// less than any request's turnaround) leaves no time for that.
HOT_PATH bool TZarn::LineQuiet() const
{
    constexpr qint64 quietNs = 1000000;
    return FQuiet && MonotonicNs() - FQuietSinceNs < quietNs;
}

void TZarn::Cancel()
{
    // A wait in progress wakes, in whichever way it sleeps, and then sees
    // the request: the line's wakeup, and an event for the link's thread.
    CancelFromSignal();
    QMetaObject::invokeMethod(this, [] {}, Qt::QueuedConnection);
}

void TZarn::CancelFromSignal()
{
    FCancelRequested.store(true);
    FWakeup.Raise();
}

void TZarn::ClearCancel()
{
    FCancelRequested.store(false);
    FWakeup.Lower();
}

HOT_PATH void TZarn::SendFrame(std::uint8_t command, std::uint8_t expectedReply, const std::uint8_t *payload,
                               std::uint8_t n)
{
    if (n > MAX_PAYLOAD)
        throw TZarnError(QStringLiteral("Assertion failure"));
    std::uint8_t frame[MAX_FRAME_SIZE];
    const std::size_t size = BuildFrame(HOST_START, command, payload, n, frame);
    FParser.Expect(expectedReply);
    const std::uint64_t position = FParser.Received();
    FTiming.Sent(position, int(size), MonotonicNs());
    FParser.SetAnswerFrom(FTiming.AnswerFrom());
    if (FLedger.Owed() <= 0)
        FOwedSinceNs = MonotonicNs();
    FLedger.Sent(position);
    FRequestLineNs = qint64(size) * FTiming.ByteNs();

    WriteFrame(frame, std::uint8_t(size));
    FObserver->RequestWritten(QByteArrayView(frame, qsizetype(size)));
    if (FSentWatchers.load(std::memory_order_relaxed) > 0)
        Q_EMIT FrameSent(QByteArray(reinterpret_cast<const char *>(frame), int(size)));
}

HOT_PATH void TZarn::WriteFrame(const std::uint8_t *bytes, std::uint8_t count)
{
    if (!FLine)
        throw TPortError({TPortFailureKind::NotOpen, FSettings.PortName});
    FLine->Write(bytes, count);
}

HOT_PATH void TZarn::Feed(const QByteArray &data)
{
    if (data.isEmpty())
        return;
    const qint64 now = MonotonicNs();
    FLastInputNs = now;
    FQuiet = false;
    FTiming.Arrived(FParser.Received() + std::uint64_t(data.size()), now, FParser.Waiting());
    FParser.SetAnswerFrom(FTiming.AnswerFrom());
    const auto scanned = qScopeGuard([this] { FTiming.Scanned(); });
    ProcessInput(data, false);
}

namespace {

std::atomic<int> *FrameWatchers(const QMetaMethod &signal, std::atomic<int> &sent, std::atomic<int> &received)
{
    static const QMetaMethod frameSent = QMetaMethod::fromSignal(&TZarn::FrameSent);
    static const QMetaMethod frameReceived = QMetaMethod::fromSignal(&TZarn::FrameReceived);
    if (signal == frameSent)
        return &sent;
    if (signal == frameReceived)
        return &received;
    return nullptr;
}

} // namespace

void TZarn::connectNotify(const QMetaMethod &signal)
{
    if (std::atomic<int> *count = FrameWatchers(signal, FSentWatchers, FReceivedWatchers))
        count->fetch_add(1);
}

void TZarn::disconnectNotify(const QMetaMethod &signal)
{
    if (std::atomic<int> *count = FrameWatchers(signal, FSentWatchers, FReceivedWatchers))
        count->fetch_sub(1);
}

void TZarn::LineReadyRead()
{
    try {
        Feed(FLine->Read());
    } catch (const std::exception &e) {
        // No exception may leave a receive notification: a waiting
        // transaction raises it, otherwise it is reported as it stands.
        if (FInRequest) {
            FPendingError = std::current_exception();
        } else {
            const auto *zarnError = dynamic_cast<const TZarnError *>(&e);
            const QString message = zarnError ? zarnError->Message() : QString::fromLocal8Bit(e.what());
            FObserver->BackgroundError(message);
            Q_EMIT BackgroundError(message);
        }
    }
}

void TZarn::LineFailed()
{
    // The line is closed already; what came before the loss is still read.
    try {
        Feed(FLine->Read());
    } catch (...) {
        if (!FPendingError)
            FPendingError = std::current_exception();
    }
}
