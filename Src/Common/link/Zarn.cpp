#include "Common/link/Zarn.h"

#include "Common/line/Line.h"
#include "Common/line/LineFactory.h"
#include "Common/base/MonoClock.h"
#include "Common/wire/ResultText.h"
#include "Common/base/Bytes.h"
#include "Common/base/Errors.h"
#include "Common/base/HotPath.h"

#include <QEventLoop>
#include <QMetaMethod>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <cstring>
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

void TZarn::WaitOutEarlierReplies(int target, qint64 untilNs)
{
    Wait(untilNs, [this, target] { return FLedger.Replies() >= target; });
    RaiseFailure();
}

void TZarn::FinishBegunFrame(qint64 untilNs)
{
    if (FParser.Held() == 0 || !IsOpen())
        return;
    // The frame may be the reply, which then counts as ever: the device has
    // done what it was asked. The wakeup is lowered for this short wait, so
    // that it sleeps, and raised again after it, as the cancel still holds.
    const QScopedValueRollback<bool> finishing(FFinishingFrame, true);
    const qint64 marginNs = FPolicy.SettleMarginMs * 1000000LL;
    const qint64 limitNs = std::min(untilNs, MonotonicNs() + MAX_FRAME_SIZE * FTiming.ByteNs() + marginNs);
    while (FParser.Held() > 0 && FParser.Reply().isEmpty() && !WaitEnded()) {
        const qint64 restNs = FLastInputNs + FParser.BytesAwaited() * FTiming.ByteNs() + marginNs;
        const qint64 until = std::min(limitNs, restNs);
        if (MonotonicNs() >= until)
            break;
        const std::uint64_t received = FParser.Received();
        FWakeup.Lower(); // again after a second cancel
        Wait(until, [this, received] { return FParser.Received() != received; }, TWake::WholeFrame);
    }
    FWakeup.Raise();
}

void TZarn::Settle()
{
    if (!IsOpen())
        return;
    // The last request's reply may be on its way: it needs the line time of
    // the requests still queued before it and its own, the reply's, and the
    // device some time for its work. And while the device still answers
    // requests that queued up (each reply a request's line time after the
    // one before), the wait goes on until no reply frame has come for longer
    // than that; the device's text does not count. Waited for even on a line
    // that has shown its pacing: the next request then rests on causality
    // alone, and a wrong belief in the pacing can never cost it its own reply.
    WaitForRepliesOnTheirWay();
    RaiseFailure();
    FTiming.Settled();
    // Every reply of the requests so far has come: the next one's is counted
    // from here. A refusal seen meanwhile keeps what it needs to be placed.
    // As many replies as requests since the last pin, and never more, with
    // everything before the pin confirmed: each request had its own reply (a
    // late one has come), and the proof holds for good. A copy shown since
    // leaves standing only what was confirmed.
    if (!FStrayError.Seen) {
        if (FLedger.Whole() && FConfirmedThrough >= FPinnedAt)
            FProvenThrough = FConfirmedThrough = FLedger.Transactions();
        else if (FLedger.ExcessShown())
            FProvenThrough = FConfirmedThrough;
        Pin();
    }
}

bool TZarn::CommandAlone(std::uint8_t command, std::uint8_t expectedReply, const std::uint8_t *payload,
                         std::uint8_t payloadLength, int &errorCode)
{
    // Behind a command sent alone the line has gone quiet already: unless
    // something came or went since, it need not again.
    const bool quietBehindAlone =
        FAloneClosed && FLedger.Requests() == FAloneRequests && FLedger.Replies() == FAloneReplies;
    if (quietBehindAlone)
        FTiming.Settled();
    else if (IsOpen() && !FCancelRequested.load())
        Settle();
    const int sendsBefore = FLedger.Requests();
    const int repliesBefore = FLedger.Replies();
    const int copiesBefore = FCopies;
    const auto replies = [this, repliesBefore] { return FLedger.Replies() - repliesBefore; };
    // A refusal is its own only where nothing but its replies came: a reply
    // later than any reply can be may have come in its place, and then the
    // refusal answers one of the requests since the count last held.
    const auto placeRefusal = [&] {
        if (replies() != FLedger.Requests() - sendsBefore)
            FRefusal.First = std::min(FRefusal.First, FConfirmedThrough + 1);
        return false;
    };
    if (!Command(command, expectedReply, payload, payloadLength, errorCode))
        return errorCode > 0 || errorCode == ERR_UNKNOWN ? placeRefusal() : false;
    const int sends = FLedger.Requests() - sendsBefore;
    if (sends == 1 && FTurnaroundNs * 2 < FRequestLineNs)
        FTurnaroundRefuted = true;
    // Behind the answer: one send answered, or every send answered on a line
    // that makes no copies, leaves only copies to come, back to back; else
    // a reply of another attempt may still be on its way, as late as a
    // reply can be.
    const qint64 marginNs = FPolicy.SettleMarginMs * 1000000LL;
    const qint64 limitNs = MonotonicNs() + FPolicy.SettleLimitMs * 1000000LL;
    const bool onlyCopiesLeft = (sends == 1 && replies() >= 1) || (!FLedger.Duplicates() && replies() >= sends);
    const qint64 quietNs = onlyCopiesLeft ? FTiming.ExchangeNs() + FPolicy.CopyQuietMs * 1000000LL
                                          : LateReplyLimitNs();
    WaitQuiet(onlyCopiesLeft ? 0 : FTiming.LastReplyDueNs() + marginNs, quietNs, limitNs, FTiming.LastFrameNs(),
              [this] { return FLedger.Replies(); });
    RaiseFailure();
    if (FCancelRequested.load()) {
        errorCode = ERR_CANCELLED;
        return false;
    }
    if (FStrayError.Seen) {
        Refused(FStrayError, errorCode);
        return placeRefusal();
    }
    // Nothing came between the quiet before and the quiet behind but its
    // own replies and their copies: at most one reply a send, copies aside.
    // More show a reply that came later than any may, or a device that
    // answers more than it was asked: the count ties nothing then.
    const int distinct = replies() - (FCopies - copiesBefore);
    if (distinct >= 1 && distinct <= sends)
        FProvenThrough = FConfirmedThrough = FLedger.Transactions();
    Pin();
    FAloneClosed = true;
    FAloneRequests = FLedger.Requests();
    FAloneReplies = FLedger.Replies();
    return true;
}

void TZarn::Pin()
{
    FLedger.Pin();
    FPinnedAt = FLedger.Transactions();
}

TZarn::TRefusal TZarn::TakeLateRefusal()
{
    if (!FStrayError.Seen)
        return {};
    const TReplyLedger::TRange range = FLedger.Attribute(FStrayError.Frame, FStrayError.Start);
    const TRefusal refusal{FStrayError.Code, range.First, range.Last};
    FStrayError = {};
    return refusal;
}

void TZarn::WaitForRepliesOnTheirWay()
{
    const qint64 marginNs = FPolicy.SettleMarginMs * 1000000LL;
    const qint64 notBefore = FTiming.LastReplyDueNs() + marginNs;
    const qint64 quietNs = FTiming.ExchangeNs() + marginNs;
    const qint64 limitNs = MonotonicNs() + FPolicy.SettleLimitMs * 1000000LL;
    const auto frames = [this] { return FLedger.Replies(); };
    WaitQuiet(notBefore, quietNs, limitNs, FTiming.LastFrameNs(), frames);
    if (FLedger.Accounted())
        return;
    // A request still without its reply, or copies on the line, which hide
    // how many are still to come: a device busier than the reply deadline
    // (or a copy standing in for its reply, so that no retry waited for it)
    // answers later still. The line must stay silent for LateReplyLimitMs
    // before such a reply counts as lost; one that comes is counted, and
    // whatever comes right behind it too.
    const qint64 lateNs = LateReplyLimitNs();
    while (!FLedger.Accounted() && !WaitEnded()) {
        const qint64 until = std::min(limitNs, std::max(FTiming.LastFrameNs(), FTiming.SentAtNs()) + lateNs);
        if (MonotonicNs() >= until)
            return;
        const int seen = FLedger.Replies();
        Wait(until, [this, seen] { return FLedger.Replies() != seen; });
    }
    WaitQuiet(notBefore, quietNs, limitNs, FTiming.LastFrameNs(), frames);
}

template <typename Activity>
void TZarn::WaitQuiet(qint64 notBeforeNs, qint64 quietNs, qint64 limitNs, const qint64 &lastNs, Activity activity)
{
    for (;;) {
        const qint64 until = std::min(limitNs, std::max(notBeforeNs, lastNs + quietNs));
        if (MonotonicNs() >= until || WaitEnded())
            return;
        const auto seen = activity();
        Wait(until, [&activity, seen] { return activity() != seen; });
    }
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

template <typename Done> HOT_PATH void TZarn::Wait(qint64 deadlineNs, Done done, TWake wake)
{
    if (deadlineNs <= MonotonicNs() || done() || WaitEnded())
        return;
    if (!FLine->CanWaitBlocking()) {
        WaitInEvents(deadlineNs, done);
        return;
    }
    if (FWaitMode == TWaitMode::Line) {
        WaitOnLine(deadlineNs, done, wake);
        return;
    }
    // Waiting in events, the first stretch is slept on the line all the
    // same: most replies come within it, and each one that does spares the
    // event loop's round (a notification, a signal, a pass of the loop) for
    // every piece of it. The thread's events are still handled at least
    // once a stretch, whatever comes: a click on Cancel, a close, the
    // repaint of the progress are never held longer than a person would
    // notice.
    const qint64 nowNs = MonotonicNs();
    if (nowNs - FEventsHandledNs >= EVENTS_HANDLED_EVERY_NS) {
        FEventsHandledNs = nowNs;
        QEventLoop loop;
        loop.processEvents(QEventLoop::AllEvents);
        if (done() || WaitEnded())
            return;
    }
    WaitOnLine(std::min(deadlineNs, MonotonicNs() + EVENT_WAIT_ON_LINE_NS), done, wake);
    if (deadlineNs > MonotonicNs() && !done() && !WaitEnded()) {
        WaitInEvents(deadlineNs, done);
        FEventsHandledNs = MonotonicNs();
    }
}

template <typename Done> HOT_PATH void TZarn::WaitOnLine(qint64 deadlineNs, Done done, TWake wake)
{
    // The line sleeps until bytes have come (the rest of a reply frame at
    // once, where the line can and the wait allows), the deadline, a cancel
    // or a failure; what came goes through Feed at once.
    for (;;) {
        if (done() || WaitEnded() || MonotonicNs() >= deadlineNs)
            return;
        // On a line that runs at its rate, the rest of a reply frame whose
        // first bytes have come needs a known line time: the line sleeps
        // through it instead of waking for every byte, less a byte, since
        // the read of the first bytes came some time after them. Until a
        // frame has begun every byte is taken as it comes: a duplicated
        // reply is told from the answer by the time its first bytes arrive
        // (Feed). Anywhere else every read is taken as it comes too: until
        // the line has shown whether it runs at its rate, the times at which
        // a frame's bytes arrive tell it (TReplyTiming), and a line faster
        // than its rate hands a frame over whole.
        qint64 notBeforeNs = 0; // long past
        if (wake == TWake::WholeFrame && FTiming.Paced() && FParser.Held() > 0 && FParser.Reply().isEmpty())
            notBeforeNs = FLastInputNs + qint64(FParser.BytesAwaited() - 1) * FTiming.ByteNs();
        const QByteArray data = FLine->WaitRead(deadlineNs, FWakeup, notBeforeNs);
        try {
            Feed(data);
        } catch (...) {
            // Raised by the waiting transaction, as in the event-driven wait.
            if (!FPendingError)
                FPendingError = std::current_exception();
        }
    }
}

template <typename Done> void TZarn::WaitInEvents(qint64 deadlineNs, Done done)
{
    // Each pass sleeps until an event comes (a receive notification, a
    // click, the deadline, a cancel) and handles it; the wait ends in the
    // pass that brought what it waits for, the deadline, a cancel or a
    // failure, with no wake-up of its own.
    const qint64 remainingNs = deadlineNs - MonotonicNs();
    // Whole milliseconds, rounded up: the deadline is never cut short.
    FDeadline->start(int((remainingNs + 999999) / 1000000));
    QEventLoop loop;
    while (FDeadline->isActive() && !done() && !WaitEnded())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    FDeadline->stop();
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

QString TZarn::ErrorMessage(int code)
{
    return ResultMessage(code);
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

HOT_PATH void TZarn::FrameFound(QByteArrayView frame, bool accepted, std::uint64_t start)
{
    const int number = FLedger.FrameFound();
    if (std::uint8_t(frame[3]) == REPLY_ERROR) {
        // An error reply without a code byte, or with 0 (which would read as
        // success), is an unknown error.
        const int code = std::uint8_t(frame[1]) >= 2 ? std::uint8_t(frame[4]) : 0;
        const TSeenError seen{true, code != 0 ? code : ERR_UNKNOWN, number, start};
        if (accepted)
            FAnswerError = seen;
        else if (!FStrayError.Seen)
            FStrayError = seen;
    }
    // Found in what was just read, the frame came when that was read; held
    // back from an earlier read, it comes now. The notes below read the
    // time of the frame before it from the timing, which this one updates.
    const qint64 atNs = FTiming.InRead() ? FLastInputNs : MonotonicNs();
    NoteOwedSilence(atNs);
    NoteCopy(frame, atNs);
    if (accepted)
        NoteTurnaround(int(frame.size()), atNs);
    const std::uint8_t code = std::uint8_t(frame[3]);
    const bool refusedFit = !accepted && FParser.Waiting() && (code == FParser.ExpectedReply() || code == REPLY_ERROR);
    FTiming.FrameFound(int(frame.size()), start, refusedFit, atNs);
    FObserver->ReplyFound(frame, accepted);
    // The frame lies in the parser's buffer: its listeners get their own copy.
    if (FReceivedWatchers.load(std::memory_order_relaxed) > 0)
        Q_EMIT FrameReceived(frame.toByteArray(), accepted);
}

HOT_PATH void TZarn::NoteOwedSilence(qint64 atNs)
{
    // How long the line stayed silent while a reply was owed: a device that
    // took longer than the policy's late-reply limit to answer may take as
    // long again, and every wait for late replies allows it.
    if (FLedger.Owed() + 1 <= 0)
        return;
    FLongestOwedSilenceNs = std::max(FLongestOwedSilenceNs, atNs - std::max(FTiming.LastFrameNs(), FOwedSinceNs));
}

qint64 TZarn::LateReplyLimitNs() const
{
    return std::max(FPolicy.LateReplyLimitMs * 1000000LL, FLongestOwedSilenceNs / 4 * 5);
}

HOT_PATH void TZarn::NoteTurnaround(int frameSize, qint64 atNs)
{
    // On a line that carries its rate, an answer comes no sooner than its
    // request and itself take to cross it. Answers that kept to that show
    // such a line (a frame handed over whole shows nothing else of it); one
    // that came in less than half its request's line time there is a copy,
    // or a late reply, standing in for the answer. A line faster than its
    // rate shows itself in an answer as fast to a command sent alone.
    FTurnaroundNs = atNs - FTiming.SentAtNs();
    if (FTurnaroundRefuted || FAttemptInFlight != 1 || FTiming.ByteNs() == 0)
        return;
    if (FTurnaroundNs >= FRequestLineNs + qint64(frameSize) * FTiming.ByteNs())
        ++FTurnaroundEvidence;
    else if (FTurnaroundNs * 2 < FRequestLineNs && FTurnaroundEvidence >= TURNAROUND_EVIDENCE)
        FLedger.StoodIn();
}

HOT_PATH void TZarn::NoteCopy(QByteArrayView frame, qint64 atNs)
{
    // A copy the line made comes right behind the frame it copies: within
    // its own line time, and the time the reads in between may take.
    const qint64 slackNs = FPolicy.CopyQuietMs * 1000000LL;
    const std::size_t size = std::size_t(frame.size());
    if (size == FPreviousFrame.Size && std::memcmp(frame.data(), FPreviousFrame.Bytes, size) == 0
        && atNs - FTiming.LastFrameNs() <= qint64(size) * FTiming.ByteNs() + slackNs)
        ++FCopies;
    FPreviousFrame.Size = std::min(size, sizeof FPreviousFrame.Bytes);
    std::memcpy(FPreviousFrame.Bytes, frame.data(), FPreviousFrame.Size);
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
