#pragma once
// TZarn: the link to the device's boot loader. Builds request frames and
// runs request/reply transactions with retries on a line (TLine, chosen by
// the port name), feeding what arrives to the receive parser
// (TReceiveParser), whose text lines go to the device log (TDeviceLog).
// Which frames can answer the request in flight is told by their timing
// (TReplyTiming) and which request a refusal answers by their count
// (TReplyLedger).
//
// Protocol failures are reported through the Boolean result and the result
// code, never thrown. Line failures throw TPortError and log failures
// TLogError, each naming the port or the log file and the reason.

#include "Common/link/DeviceLog.h"
#include "Common/link/LinkObserver.h"
#include "Common/link/LinkPolicy.h"
#include "Common/link/WaitMode.h"
#include "Common/line/LineSettings.h"
#include "Common/wire/ReceiveParser.h"
#include "Common/link/ReplyLedger.h"
#include "Common/link/ReplyTiming.h"
#include "Common/line/Wakeup.h"
#include "Common/wire/ZarnProtocol.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <exception>

class QTimer;
class TLine;

class TZarn : public QObject
{
    Q_OBJECT

public:
    explicit TZarn(QObject *owner = nullptr);
    ~TZarn() override;

    // What the next Open uses. The port name is kept exactly as set.
    const TLineSettings &LineSettings() const { return FSettings; }
    void SetLineSettings(const TLineSettings &settings) { FSettings = settings; }
    void SetPortName(const QString &name) { FSettings.PortName = name; }
    QString PortName() const { return FSettings.PortName; }
    void SetBaudRate(int rate) { FSettings.BaudRate = rate; }
    int BaudRate() const { return FSettings.BaudRate; }

    // How many sends a request gets, how long each waits, how long the line
    // is let go quiet (TLinkPolicy); the system's own unless set. Set it
    // between transactions.
    void SetPolicy(const TLinkPolicy &policy) { FPolicy = policy; }
    const TLinkPolicy &Policy() const { return FPolicy; }

    // How the link waits (WaitMode.h); a wait in events first sleeps on the
    // line for at most EVENT_WAIT_ON_LINE_NS.
    using TWaitMode = ::TWaitMode;
    void SetWaitMode(TWaitMode mode) { FWaitMode = mode; }
    TWaitMode WaitMode() const { return FWaitMode; }

    // Who hears of the link's work (nobody by default): repeated requests,
    // the device's lines, the line's warnings. Not owned; called on the
    // link's thread.
    void SetObserver(TLinkObserver *observer) { FObserver = observer ? observer : &TLinkObserver::Nobody(); }

    // The device log: its file name (empty disables it) and entry prefix.
    TDeviceLog &Log() { return FLog; }
    const TDeviceLog &Log() const { return FLog; }

    // Opens the line with the settings. Throws TPortError with the port
    // name and the system's reason.
    void Open();
    // Keeps reading until the line has been quiet for a few character
    // times (at most the policy's CloseQuietLimitMs), so that what the device says
    // after its last reply reaches the log; logs a line left without its
    // line feed; then closes the line.
    void Close();
    bool IsOpen() const;

    // One transaction: up to the policy's Attempts sends, each waiting its
    // ReplyTimeoutMs for a reply whose code is expectedReply or REPLY_ERROR. replyLength is the
    // capacity of replyData on entry and the number of bytes copied on return.
    bool Request(std::uint8_t command, std::uint8_t expectedReply, const std::uint8_t *payload,
                 std::uint8_t payloadLength, std::uint8_t *replyData, std::uint8_t &replyLength,
                 int &errorCode);
    bool Command(std::uint8_t command, std::uint8_t expectedReply, const std::uint8_t *payload,
                 std::uint8_t payloadLength, int &errorCode);

    // Before a request whose answer must be its own whatever happened
    // before (the verify): lets the line go quiet for the longest time an
    // earlier reply can still be on its way, and drops what comes. The next
    // request then takes the first reply that begins after it was sent.
    void Settle();

    // Which requests had a reply tied to them beyond doubt. The protocol has
    // no sequence numbers: a reply is its request's only where the count
    // leaves no other choice. Transactions up to ProvenThrough are proven:
    // each ended with as many replies as requests since the line last went
    // quiet and no loss or copy shown on the way, or a Settle found every
    // reply come (a late one too), or it was sent alone (CommandAlone).
    int ProvenThrough() const { return FProvenThrough; }
    bool AllProven() const { return FProvenThrough == Transactions(); }

    // One command alone on the line: the line goes quiet before it
    // (Settle), the command runs as Command does, and the line goes quiet
    // behind it again, long enough that no reply of its attempts is still on
    // its way. Every reply in between is then one of its own. It is proven
    // (ProvenThrough reaches it) when it was answered OK with at most one
    // reply a send, copies aside; a command answered but not proven is best
    // sent again.
    bool CommandAlone(std::uint8_t command, std::uint8_t expectedReply, const std::uint8_t *payload,
                      std::uint8_t payloadLength, int &errorCode);

    // An error reply is never dropped: wherever it is found (as the answer,
    // behind it, among the replies of earlier attempts, before the verify),
    // it proves that the device refused a request, and the next Request (or
    // the one in progress) returns its code. Which request it refused:
    // transactions are numbered from 1 at Open, one for each Request.
    struct TRefusal
    {
        int Code = ERR_SUCCESS; // the device's error code, ERR_UNKNOWN without one
        // The transactions it may answer; the same one when the link can
        // tell, 0 for a refusal before any request.
        int First = 0;
        int Last = 0;
    };
    // The refusal behind the last Request that returned a device error code.
    const TRefusal &Refusal() const { return FRefusal; }

    // A refusal found after the last transaction ended: behind the verify's
    // answer, or while Close let the line go quiet. Code ERR_SUCCESS when
    // there was none; taken once.
    TRefusal TakeLateRefusal();
    // Requests begun since Open; the next one gets the number after.
    int Transactions() const { return FLedger.Transactions(); }
    // Request frames written and reply frames found since Open, and whether
    // the line has shown that it duplicates replies.
    int RequestsSent() const { return FLedger.Requests(); }
    int RepliesFound() const { return FLedger.Replies(); }
    bool LineDuplicates() const { return FLedger.Duplicates(); }

    // Ends the wait in progress at once and makes every later Request return
    // ERR_CANCELLED without sending, until ClearCancel. Safe from any thread.
    void Cancel();
    // The same for a wait on the line (TWaitMode::Line) alone, and safe from
    // a signal handler too: it only sets the request and raises the line's
    // wakeup. An event-loop wait sees it at its next event.
    void CancelFromSignal();
    void ClearCancel();
    bool CancelRequested() const { return FCancelRequested.load(); }

    // Builds one request frame and writes it; the request is outstanding
    // from here. A payload over MAX_PAYLOAD throws before anything changes.
    void SendFrame(std::uint8_t command, std::uint8_t expectedReply, const std::uint8_t *payload,
                   std::uint8_t n);

    // The parser's state, for diagnostics and tests.
    const TReceiveParser &Parser() const { return FParser; }
    bool Waiting() const { return FParser.Waiting(); }

Q_SIGNALS:
    // Every request frame written and every valid reply frame found on the
    // line (accepted answers and dropped ones alike). The observer hears of
    // them, and of BackgroundError, too.
    void FrameSent(const QByteArray &frame);
    void FrameReceived(const QByteArray &frame, bool accepted);
    // An error raised while no transaction was waiting (for example, the log
    // could not be written during an idle receive notification).
    void BackgroundError(const QString &message);

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    // How many connections FrameSent and FrameReceived have, counted as
    // they come and go: asking Qt for every frame costs more than the
    // frame's own work. Qt calls the notifications with its own locks held,
    // so they may only count, never ask Qt. A disconnection of every signal
    // at once names none and counts nothing: the frames are then emitted
    // as if someone listened, which costs time, never a frame.
    std::atomic<int> FSentWatchers{0};
    std::atomic<int> FReceivedWatchers{0};

    // The steps of a Request: the line cleared of what came before it, one
    // attempt (a send and its wait), and the transaction's end, where a
    // refusal seen anywhere in it fails it.
    enum class TAttemptEnd { Unanswered, Answered, Cancelled };
    void ClearLineBeforeRequest();
    TAttemptEnd Attempt(std::uint8_t command, std::uint8_t expectedReply, const std::uint8_t *payload,
                        std::uint8_t payloadLength, int attempt, std::uint8_t *replyData, std::uint8_t &replyLength,
                        bool &accepted);
    bool EndTransaction(bool accepted, int attempt, int framesBefore, int &errorCode);
    void LineReadyRead();
    void Feed(const QByteArray &data);
    void FrameFound(QByteArrayView frame, bool accepted, std::uint64_t start);
    // Waits until target frames have been found in all (or until untilNs).
    void WaitOutEarlierReplies(int target, qint64 untilNs);
    // After a cancel, reads the rest of a frame whose first bytes are held,
    // for no longer than its line time and the Settle margin (nor past
    // untilNs), so that its start never reaches the log as text.
    void FinishBegunFrame(qint64 untilNs);
    // Lets the line go quiet for the longest time a reply to the requests
    // sent can still take (Settle); a cancel or a failure ends it sooner.
    void WaitForRepliesOnTheirWay();
    // Behind a command sent alone, answered after sends with replies: lets
    // the line go quiet until no reply of its attempts can still come.
    void WaitBehindAlone(int sends, int replies);
    // Sleeps until notBeforeNs has passed and the activity that lastNs
    // stamps (its count read by activity()) has paused for quietNs, at most
    // until limitNs (all on MonotonicNs); a cancel or a failure ends it too.
    template <typename Activity>
    void WaitQuiet(qint64 notBeforeNs, qint64 quietNs, qint64 limitNs, const qint64 &lastNs, Activity activity);
    void LineFailed();
    void ProcessInput(const QByteArray &data, bool final) { FParser.ProcessInput(data, final); }
    void ScanIdle() { ProcessInput(QByteArray(), false); }
    void WriteFrame(const std::uint8_t *bytes, std::uint8_t count);
    void DrainLine();
    bool LineLost() const;
    void RaiseFailure();
    // How a wait on the line (TWaitMode::Line) may sleep: until any byte
    // comes, or, waiting for a reply on a line that runs at its rate,
    // through the line time of the rest of a frame that has begun.
    enum class TWake { EachByte, WholeFrame };
    // Sleeps until done() holds, the deadline (on MonotonicNs) has passed, a
    // cancel or a failure; the one place where the link waits, in one of
    // the two ways of TWaitMode. Every byte read goes through Feed.
    template <typename Done> void Wait(qint64 deadlineNs, Done done, TWake wake = TWake::EachByte);
    template <typename Done> void WaitInEvents(qint64 deadlineNs, Done done);
    // How long a wait in events first sleeps on a line that can wait so.
    static constexpr qint64 EVENT_WAIT_ON_LINE_NS = 20 * 1000000LL;
    // How often such waits handle the thread's events at the least.
    static constexpr qint64 EVENTS_HANDLED_EVERY_NS = 50 * 1000000LL;
    qint64 FEventsHandledNs = 0; // a wait in events last handled the thread's events
    template <typename Done> void WaitOnLine(qint64 deadlineNs, Done done, TWake wake);
    bool WaitEnded() const;
    bool LineQuiet() const;

    TLineSettings FSettings;
    TLinkPolicy FPolicy;
    TLine *FLine = nullptr; // made by Open for the port name; closed between uploads
    QTimer *FDeadline;
    TReceiveParser FParser;
    TDeviceLog FLog;
    TLinkObserver *FObserver = &TLinkObserver::Nobody();

    // Which frames can answer the request in flight, by their timing.
    TReplyTiming FTiming;
    qint64 FLastInputNs = 0; // the last bytes were read

    // Which request a refusal answers (TRefusal).
    TReplyLedger FLedger;
    struct TSeenError
    {
        bool Seen = false;
        int Code = ERR_UNKNOWN;
        int Frame = 0;          // its number in the ledger
        std::uint64_t Start = 0;
    };
    TSeenError FAnswerError; // the error reply taken as the answer
    TSeenError FStrayError;  // the first error reply that was not
    TRefusal FRefusal;
    // Proven at a transaction's end by the count alone, and confirmed where
    // the line went quiet with every reply come and none more: copies that
    // come after the next request was sent show only then, and a count that
    // showed them proves nothing since the last confirmation.
    int FProvenThrough = 0;
    int FConfirmedThrough = 0;
    int FPinnedAt = 0; // the transactions begun when the ledger was last pinned
    // A command sent alone has closed its window, with these counts.
    bool FAloneClosed = false;
    int FAloneRequests = 0;
    int FAloneReplies = 0;
    void Pin();
    // Frames that repeat the one before them at once, as a line's copies do.
    int FCopies = 0;
    struct TPreviousFrame
    {
        std::uint8_t Bytes[MAX_FRAME_SIZE] = {};
        std::size_t Size = 0;
    };
    TPreviousFrame FPreviousFrame;
    // The notes of a frame found at atNs, taken before the timing hears of
    // it (its LastFrameNs is then the frame before).
    void NoteCopy(QByteArrayView frame, qint64 atNs);
    // Whether answers come as late as the line's rate makes them
    // (NoteTurnaround).
    static constexpr int TURNAROUND_EVIDENCE = 2;
    int FAttemptInFlight = 0;
    qint64 FRequestLineNs = 0; // the last request's line time at the rate
    qint64 FTurnaroundNs = 0;  // from the last send to the last answer
    int FTurnaroundEvidence = 0;
    bool FTurnaroundRefuted = false;
    void NoteTurnaround(int frameSize, qint64 atNs);
    // The longest the line was silent while a reply was owed, from the
    // first owed send or the last frame; it lengthens the wait for late
    // replies beyond the policy's limit (LateReplyLimitNs).
    qint64 FOwedSinceNs = 0;
    qint64 FLongestOwedSilenceNs = 0;
    void NoteOwedSilence(qint64 atNs);
    qint64 LateReplyLimitNs() const;
    // Fails the transaction with the error seen: once the line has gone
    // quiet, so that every reply on its way is counted, the ledger says which
    // request it answers.
    bool Refused(const TSeenError &seen, int &errorCode);

    TWaitMode FWaitMode = TWaitMode::Events;
    TWakeup FWakeup; // raised by Cancel while a wait on the line sleeps
    bool FInRequest = false;
    std::atomic<bool> FCancelRequested{false};
    bool FFinishingFrame = false; // a cancel does not end this wait (FinishBegunFrame)
    // The last transaction ended cleanly: answered at its first attempt, and
    // nothing came behind the reply (FQuietSinceNs: when).
    bool FQuiet = false;
    qint64 FQuietSinceNs = 0;
    std::exception_ptr FPendingError; // raised in a receive notification during a wait
};
