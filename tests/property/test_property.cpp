// Uploads against fault plans drawn at random from a fixed seed, each
// outcome judged against the simulated device's own trace and flash dump:
//
// - success only when the device answered every block OK, passed the
//   verify (its OK reply to a verify request and its accept text) and its
//   flash holds the body; and never after the device refused a request
//   before that verify: an error reply proves that something was not done;
// - a failure names the first request the device refused (its stage and
//   code, or a range of blocks that holds the refused one) whenever that
//   refusal was on the line before the upload ended; a failure reported as
//   a refusal always does. Else it is a no-reply at the stage the uploader
//   was last at, where the trace shows a reply lost, garbled or late, or
//   the link's word that it cannot prove blocks written, for a range that
//   holds a block the trace shows in doubt (an attempt without exactly one
//   timely OK of its own, another request's reply in its wait, or its
//   bytes not in the flash);
// - a plan whose faults a retry must get over (duplicates, text, noise, one
//   lost or late reply at a stage) ends in success unless the device
//   refused something;
// - after a success the log holds every byte of the device's text.
//
// The draws are stratified: draw i is of the kind i mod the number of kinds,
// so every run holds each kind, and the rest is random. Images are small but
// for the kinds that hide a block beyond 64 KiB, where the verify's 16-bit
// count covers only the first size mod 65536 bytes and cannot see a block
// lost behind them: a refused block among copies, and a block refused with
// its reply lost behind a reply later than the reply deadline (or than the
// link's wait for late replies) by the 64 KiB boundary or the end. A kind of
// its own puts copies, whole frames and such a late reply at the last block
// or the verify of a short image, with a refusal there.
//
// ZARN_PROPERTY_SEED (default 1), ZARN_PROPERTY_DRAWS (default 50) and
// ZARN_PROPERTY_DRAW (one draw only) choose the draws; scripts/property sets
// them. ZARN_PROPERTY_PART=K/N runs only the K-th of N equal runs of
// consecutive draws, so CTest runs the suite's draws in parallel. A failing
// draw prints its seed, its number and its zarnsim command.

#include "LogFile.h"
#include "Refusal.h"
#include "SimProcess.h"
#include "SimTrace.h"
#include "TestImages.h"

#include "FaultPlan.h"

#include "Common/upload/OutcomeText.h"
#include "Common/wire/ResultText.h"
#include "Common/upload/Upload.h"
#include "Common/link/Zarn.h"
#include "Common/base/Errors.h"
#include "Common/image/Image.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray ACCEPT_TEXT = "verify passed, restarting\r\n";
// A reply sent this long after its request arrived may have come after the
// uploader's wait for it (TLinkPolicy::ReplyTimeoutMs) ended.
constexpr double LATE_S = 0.9;
// A reply on the line this long before the upload returned was there for
// the uploader to read.
constexpr double HEARD_S = 0.15;

struct TDraw
{
    int Index = 0;
    quint32 Seed = 0;    // of this draw
    QString Kind;
    int Blocks = 1;
    int Baud = 0;        // 0: unpaced
    TZarn::TWaitMode Wait = TZarn::TWaitMode::Events;
    QStringList Faults;  // zarnsim options, --whole and --seed among them
    // Every fault is one a retry gets over: the upload must succeed unless
    // the device refused a request.
    bool Recoverable = true;

    QString Describe(quint32 runSeed) const
    {
        QStringList sim{QStringLiteral("zarnsim")};
        if (Baud > 0)
            sim << QStringLiteral("--baud") << QString::number(Baud);
        for (const QString &f : Faults)
            sim << (f.contains(QLatin1Char(' ')) || f.contains(QLatin1Char('\\')) ? QLatin1Char('\'') + f + QLatin1Char('\'') : f);
        return QStringLiteral("seed %1 draw %2 (%3): %4; image of %5 blocks; wait %6; %7; "
                              "again: scripts/property --seed %1 --draw %2")
            .arg(runSeed)
            .arg(Index)
            .arg(Kind, sim.join(QLatin1Char(' ')))
            .arg(Blocks)
            .arg(Wait == TZarn::TWaitMode::Line ? QStringLiteral("on the line") : QStringLiteral("in events"),
                 Recoverable ? QStringLiteral("a retry gets over every fault") : QStringLiteral("outcome open"));
    }
};

// Draws the parts of one plan from its own generator.
class TPlanner
{
public:
    TPlanner(TDraw &draw) : FDraw(draw), FRandom(draw.Seed) {}

    int Below(int n) { return int(FRandom.bounded(n)); }
    bool Chance(int percent) { return Below(100) < percent; }
    template <typename T> T Pick(std::initializer_list<T> items) { return items.begin()[Below(int(items.size()))]; }

    int BlockAddress() { return Below(FDraw.Blocks) * 64; }
    static QString Address(int address) { return QStringLiteral("addr=0x%1").arg(QString::number(address, 16).toUpper()); }

    // A selector of one stage's requests: every request of it (every block
    // for cmd=3), or only its first occurrence(s); once: a single request.
    QString Stage(bool once, bool verifyToo = true)
    {
        QString sel;
        switch (Below(verifyToo ? 6 : 5)) {
        case 0: sel = QStringLiteral("cmd=1"); break;
        case 1: sel = QStringLiteral("cmd=2"); break;
        case 2: sel = Address(BlockAddress()); break;
        case 3: sel = Address(BlockAddress()); break;
        case 4: sel = once ? Address(BlockAddress()) : QStringLiteral("cmd=3"); break;
        default: sel = QStringLiteral("cmd=4"); break;
        }
        if (once)
            return sel + QStringLiteral("#1");
        return sel + Pick<const char *>({"", "", "#1", "#1-2", "#2"});
    }
    // Any selector at all: a stage's, a request number or a range of them.
    QString AnySelector()
    {
        const int last = FDraw.Blocks + 3; // the verify, without retries
        switch (Below(4)) {
        case 0: return QString::number(1 + Below(last + 2));
        case 1: {
            const int from = 1 + Below(last);
            return QStringLiteral("%1-%2").arg(from).arg(from + Below(6));
        }
        default: return Stage(false);
        }
    }

    void Add(const QString &option, const QString &value) { FDraw.Faults << option << value; }
    void Add(const QString &option) { FDraw.Faults << option; }

    void Text(const QString &sel)
    {
        const QString place = Pick<const char *>({"between", "before", "after", "inside"});
        const QString text = Pick<const char *>({"status: busy\\r\\n", "page written\\n", "no line end ",
                                                  "crc 0x1D0F ok\\r\\n", "\\xCB\\x01 almost a frame\\r\\n"});
        Add(QStringLiteral("--text"), QStringLiteral("%1:%2:%3").arg(sel, place, text));
    }
    // Faults a retry never has to get over.
    void Harmless()
    {
        for (int n = Below(3); n > 0; --n) {
            switch (Below(3)) {
            case 0: Add(QStringLiteral("--duplicate"), Chance(30) ? QStringLiteral("all") : Stage(false)); break;
            case 1: Text(Chance(30) ? QStringLiteral("all") : Stage(false)); break;
            default: Add(QStringLiteral("--noise"), QStringLiteral("%1:%2").arg(Stage(false)).arg(1 + Below(48))); break;
            }
        }
    }
    // One reply of a stage lost, garbled or late once.
    void LostOnce()
    {
        const QString sel = Stage(true);
        switch (Below(4)) {
        case 0: Add(QStringLiteral("--drop"), sel); break;
        case 1: Add(QStringLiteral("--flip"), QStringLiteral("%1:%2").arg(sel).arg(Below(40))); break;
        case 2: Add(QStringLiteral("--late"), QStringLiteral("%1:%2").arg(sel).arg(Pick({1200, 1500, 1900}))); break;
        default: Add(QStringLiteral("--stall"), QStringLiteral("%1:%2").arg(sel).arg(Pick({50, 300}))); break;
        }
    }
    QString ErrorCode() { return Pick<const char *>({"17", "18", "19", "20", "21", "22", "24", "27", "99", "nocode"}); }
    // Later than the reply deadline (TLinkPolicy::ReplyTimeoutMs), and
    // mostly than the wait for late replies too (LateReplyLimitMs).
    int PastDeadline() { return Pick({1100, 1200, 1500, 2050, 2100, 2500, 2600}); }

    void Line(std::initializer_list<int> bauds)
    {
        FDraw.Baud = Pick(bauds);
        if (FDraw.Baud > 0 && Chance(50))
            Add(QStringLiteral("--whole"));
    }

private:
    TDraw &FDraw;
    QRandomGenerator FRandom;
};

const char *const Kinds[] = {
    "duplicates hide a refusal beyond 64 KiB", "duplicates around a refusal", "one reply lost",
    "a refusal at a random stage", "harmless faults only", "any faults", "any faults", "lost replies and a refusal",
    "a late reply by 64 KiB, a refused block's reply lost", "copies and a late reply at the end, a refusal there",
};
constexpr int KINDS = int(sizeof Kinds / sizeof *Kinds);

TDraw MakeDraw(quint32 runSeed, int index)
{
    TDraw draw;
    draw.Index = index;
    draw.Seed = runSeed * 1000003u + quint32(index) * 7919u + 17u;
    draw.Kind = QLatin1String(Kinds[index % KINDS]);
    TPlanner plan(draw);
    draw.Wait = plan.Chance(50) ? TZarn::TWaitMode::Line : TZarn::TWaitMode::Events;
    draw.Blocks = plan.Chance(80) ? 1 + plan.Below(8) : 9 + plan.Below(40);
    switch (index % KINDS) {
    case 0: // every block past the first 64 KiB unseen by the verify
        draw.Blocks = 1025 + plan.Below(16);
        plan.Line({0, 115200, 115200, 921600});
        plan.Add(QStringLiteral("--duplicate"), plan.Pick<const char *>({"all", "cmd=3"}));
        plan.Add(QStringLiteral("--error"), QStringLiteral("%1:%2")
                                                .arg(plan.Address(64 * (2 + plan.Below(draw.Blocks - 2))))
                                                .arg(plan.Pick({17, 18, 21})));
        draw.Recoverable = false;
        break;
    case 1:
        plan.Line({9600, 19200, 57600, 115200});
        plan.Add(QStringLiteral("--duplicate"), plan.Chance(50) ? QStringLiteral("all") : plan.Stage(false));
        if (plan.Chance(50))
            plan.Add(QStringLiteral("--late"), QStringLiteral("%1:%2").arg(plan.Stage(true)).arg(plan.Pick({300, 1239})));
        plan.Add(QStringLiteral("--error"), QStringLiteral("%1:%2").arg(plan.Stage(false), plan.ErrorCode()));
        draw.Recoverable = false;
        break;
    case 2:
        plan.Line({0, 0, 9600, 19200, 115200, 921600});
        plan.LostOnce();
        plan.Harmless();
        break;
    case 3:
        plan.Line({0, 0, 19200, 115200});
        plan.Add(QStringLiteral("--error"), QStringLiteral("%1:%2").arg(plan.Stage(false), plan.ErrorCode()));
        plan.Harmless();
        draw.Recoverable = false;
        break;
    case 4:
        plan.Line({0, 9600, 19200, 115200, 921600});
        plan.Harmless();
        plan.Harmless();
        break;
    case 7:
        plan.Line({0, 19200, 115200});
        plan.LostOnce();
        plan.Add(QStringLiteral("--error"), QStringLiteral("%1:%2").arg(plan.AnySelector(), plan.ErrorCode()));
        draw.Recoverable = false;
        break;
    case 8: {
        // Over 64 KiB: a reply later than the deadline by the 64 KiB boundary
        // or at the end, and at or right behind it a block the device
        // refuses with its reply lost (every time, or the first time only),
        // so that a count of replies pairs the late one with the wrong
        // request and the verify's count of the body cannot tell.
        draw.Blocks = 1025 + plan.Below(100);
        plan.Line({0, 0, 0, 115200});
        const int lastBlock = 64 * (draw.Blocks - 1);
        const int site = plan.Chance(60) ? 0x10000 + 64 * (plan.Below(6) - 3) : lastBlock - 64 * plan.Below(3);
        const int late = site - 64 * plan.Below(2);
        plan.Add(QStringLiteral("--late"), QStringLiteral("%1%2:%3")
                                               .arg(plan.Address(late), plan.Chance(25) ? QStringLiteral("#1") : QString())
                                               .arg(plan.PastDeadline()));
        if (plan.Chance(85)) {
            const QString lost = plan.Address(qMin(site + 64 * plan.Below(2), lastBlock));
            plan.Add(QStringLiteral("--error"), QStringLiteral("%1:%2").arg(lost).arg(plan.Pick({17, 18, 21})));
            plan.Add(QStringLiteral("--drop"), lost + plan.Pick<const char *>({"", "", "#1"}));
        }
        if (plan.Chance(50))
            plan.Add(QStringLiteral("--duplicate"), plan.Chance(70) ? plan.Pick<const char *>({"all", "cmd=3"})
                                                                    : plan.Address(late - 64));
        if (plan.Chance(30))
            plan.Add(QStringLiteral("--error"), QStringLiteral("cmd=4:20"));
        draw.Recoverable = false;
        break;
    }
    case 9: {
        // Copies, on whole frames half the time, and a reply later than the
        // deadline or the late-reply wait at the end of a short image (the
        // last block, the verify) or at its only block; the device refuses
        // the verify, the late request's block, or one near the end, that
        // one with its reply lost half the time.
        plan.Line({0, 19200, 57600, 115200, 115200});
        if (draw.Baud > 0 && draw.Baud < 115200)
            draw.Blocks = qMin(draw.Blocks, 12);
        const int lastBlock = 64 * (draw.Blocks - 1);
        plan.Add(QStringLiteral("--duplicate"), plan.Chance(70) ? plan.Pick<const char *>({"all", "cmd=3"})
                                                                : plan.Stage(false));
        QString late, refuse;
        switch (plan.Below(4)) {
        case 0: late = QStringLiteral("cmd=3#%1").arg(draw.Blocks); refuse = plan.Address(lastBlock); break;
        case 1: late = plan.Address(lastBlock) + QStringLiteral("#1"); refuse = plan.Address(lastBlock); break;
        case 2: late = QStringLiteral("3"); refuse = plan.Address(0); break; // the first block's first write
        default: late = QStringLiteral("cmd=4#1"); refuse = QStringLiteral("cmd=4"); break;
        }
        plan.Add(QStringLiteral("--late"), QStringLiteral("%1:%2").arg(late).arg(plan.PastDeadline()));
        switch (plan.Below(3)) {
        case 0: plan.Add(QStringLiteral("--error"), QStringLiteral("cmd=4:20")); break;
        case 1: plan.Add(QStringLiteral("--error"), QStringLiteral("%1:%2").arg(refuse, plan.ErrorCode())); break;
        default: {
            const QString near = plan.Address(qMax(0, lastBlock - 64 * plan.Below(3)));
            plan.Add(QStringLiteral("--error"), QStringLiteral("%1:%2").arg(near, plan.ErrorCode()));
            if (plan.Chance(50))
                plan.Add(QStringLiteral("--drop"), near);
            break;
        }
        }
        draw.Recoverable = false;
        break;
    }
    default: // anything zarnsim can do short of hanging up, on any selector
        plan.Line({0, 0, 9600, 19200, 115200, 921600});
        for (int n = 1 + plan.Below(3); n > 0; --n) {
            const QString sel = plan.AnySelector();
            switch (plan.Below(8)) {
            case 0: plan.Add(QStringLiteral("--drop"), sel); break;
            case 1: plan.Add(QStringLiteral("--flip"), QStringLiteral("%1:%2").arg(sel).arg(plan.Below(48))); break;
            case 2: plan.Add(QStringLiteral("--late"), QStringLiteral("%1:%2").arg(sel).arg(plan.Pick({200, 1100, 1500}))); break;
            case 3: plan.Add(QStringLiteral("--error"), QStringLiteral("%1:%2").arg(sel, plan.ErrorCode())); break;
            case 4: plan.Add(QStringLiteral("--duplicate"), sel); break;
            case 5: plan.Text(sel); break;
            case 6: plan.Add(QStringLiteral("--noise"), QStringLiteral("%1:%2").arg(sel).arg(1 + plan.Below(64))); break;
            default: plan.Add(QStringLiteral("--false-start"), sel); break;
            }
        }
        draw.Recoverable = false;
        break;
    }
    // Paced lines slower than 115200 take a block in 6 to 80 ms: keep
    // their images short.
    if (draw.Baud > 0 && draw.Baud < 115200)
        draw.Blocks = qMin(draw.Blocks, 12);
    draw.Faults << QStringLiteral("--seed") << QString::number(draw.Seed);
    return draw;
}

quint32 EnvNumber(const char *name, quint32 fallback)
{
    bool ok = false;
    const quint32 value = qEnvironmentVariable(name).toUInt(&ok);
    return ok ? value : fallback;
}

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

// Whether a failure's message reports the device's refusal of request
// with code: the stage's own message and the code's text, or, where the
// link cannot tell the request from others in flight, a range of requests
// that holds it, followed by the code's text.
bool NamesRefusal(const QString &message, const TSimRequest &request, int code)
{
    const QString reason = ErrorText(code);
    if (message == StageOf(request) + reason)
        return true;
    const int place = request.Command == 1   ? PLACE_ENTER
                      : request.Command == 2 ? PLACE_DESCRIPTOR
                      : request.Command == 4 ? PLACE_VERIFY
                                             : request.Address;
    return NamesRefusal(message, place, reason);
}

struct TRunResult
{
    bool Success = false;
    int ErrorCode = ERR_UNKNOWN;
    QString Message;
    bool LineFailed = false; // a TPortError
    TOutcome Outcome;        // the upload's, when it got that far
    // When the upload returned, in the trace's seconds: no later than that
    // (the simulator's clock starts before the test sees it running).
    double ReturnedAt = 1e9;
};

// Whether the trace shows the block at address in doubt: an attempt without
// exactly one OK reply of its own within the deadline, another request's
// reply while the attempt waited for its own, or the block's bytes not in
// the flash. Where the trace shows none of these, every attempt was
// answered once, alone and in time.
bool InDoubt(const SimTrace &trace, int address, const QByteArray &body, const QByteArray &flash)
{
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
                if (!reply.Ok || reply.At - attempt.At >= LATE_S)
                    return true;
                answeredAt = reply.At;
            }
        if (own != 1)
            return true;
        for (const TSimReply &reply : trace.Replies)
            if (reply.Request != attempt.Number && reply.At >= attempt.At && reply.At <= answeredAt)
                return true;
    }
    return false;
}

// What is wrong with the outcome by the device's own record; empty when
// nothing is.
QString Judge(const TDraw &draw, const TRunResult &outcome, const SimTrace &trace, const QByteArray &body,
              const QByteArray &flash, const QByteArray &log)
{
    // The first verify the device passed, and the refusals before it.
    quint32 verified = 0;
    for (const TSimReply &reply : trace.Replies) {
        const TSimRequest *request = trace.request(reply.Request);
        if (reply.Ok && request && request->Command == 4) {
            verified = reply.Request;
            break;
        }
    }
    const TSimReply *firstRefusal = nullptr;
    for (const TSimReply &reply : trace.Replies)
        if (!reply.Ok && trace.request(reply.Request)) {
            firstRefusal = &reply;
            break;
        }
    const TSimRequest *refused = firstRefusal ? trace.request(firstRefusal->Request) : nullptr;

    if (outcome.Success) {
        if (!verified || !trace.Text.contains(ACCEPT_TEXT))
            return QStringLiteral("success reported, but the device never passed a verify");
        if (refused && refused->Number < verified)
            return QStringLiteral("success reported, but the device refused %1 with code %2")
                .arg(RequestText(*refused))
                .arg(firstRefusal->Code);
        if (flash != body) {
            int at = 0;
            while (at < qMin(flash.size(), body.size()) && flash[at] == body[at])
                ++at;
            return QStringLiteral("success reported, but the device's flash (%1 bytes) differs from the body "
                                  "(%2 bytes) from offset 0x%3")
                .arg(flash.size())
                .arg(body.size())
                .arg(at, 0, 16);
        }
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
    const bool noReply = last && outcome.Message == StageOf(*last) + ErrorText(ERR_NO_REPLY);
    if (refused && NamesRefusal(outcome.Message, *refused, firstRefusal->Code))
        return {};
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
        const bool afterTheWait = noReply && refused == last && firstRefusal->At - last->At >= LATE_S;
        if (heard && !afterTheWait)
            return QStringLiteral("the device's refusal of %1 with code %2 was on the line %3 s before the "
                                  "upload ended, yet the failure does not name it: %4")
                .arg(RequestText(*refused))
                .arg(firstRefusal->Code)
                .arg(outcome.ReturnedAt - firstRefusal->At, 0, 'f', 2)
                .arg(outcome.Message.simplified());
    }
    if (draw.Recoverable && !refused)
        return QStringLiteral("a retry gets over every fault of the plan and the device refused nothing, "
                              "yet: %1")
            .arg(outcome.Message.simplified());
    int first = 0, lastBlock = 0;
    if (UnprovenBlocks(outcome.Outcome, outcome.Message, first, lastBlock)) {
        for (int address = first; address <= lastBlock && address < draw.Blocks * 64; address += 64)
            if (InDoubt(trace, address, body, flash))
                return {};
        return QStringLiteral("the failure says blocks 0x%1-0x%2 cannot be proven written, but the device "
                              "answered each attempt of them once, alone and in time, and holds them: %3")
            .arg(first, 6, 16, QLatin1Char('0'))
            .arg(lastBlock, 6, 16, QLatin1Char('0'))
            .arg(outcome.Message.simplified());
    }
    if (!noReply)
        return QStringLiteral("the device refused nothing the uploader heard, yet the failure is neither a lost "
                              "reply at its last request (%1) nor blocks it cannot prove: %2")
            .arg(last ? RequestText(*last) : QStringLiteral("none"), outcome.Message.simplified());
    // The last transaction's attempts: the trailing requests of its stage.
    // At least one of them must have gone without a timely valid reply.
    for (int i = int(trace.Requests.size()) - 1; i >= 0; --i) {
        const TSimRequest &attempt = trace.Requests[i];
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

} // namespace

class TestProperty : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;
    quint32 FSeed = 1;

private Q_SLOTS:
    void initTestCase()
    {
        if (SimProcess::programPath().isEmpty())
            QSKIP("zarnsim is not built");
        QVERIFY(FDir.isValid());
        FSeed = EnvNumber("ZARN_PROPERTY_SEED", 1);
        qInfo("fault plans from seed %u", FSeed);
    }

    // The wordings the judge takes for a refusal: the stage's own message,
    // or a range of blocks that holds the refused one, with the code's text.
    void refusalWording_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("names");
        const QString flash = ErrorText(DEV_ERR_FLASH_WRITE);
        const auto range = [](int first, int last) { return UnplacedRefusalStage({}, {}, first, last, 0, 0); };
        const auto stages = [](const char *first, const char *last) {
            return UnplacedRefusalStage(QString::fromUtf8(first), QString::fromUtf8(last), 0, 0, 9, 5);
        };
        QTest::newRow("the block itself") << 3 << 0xF000 << BlockStage(0xF000) + flash << true;
        QTest::newRow("the next block") << 3 << 0xF000 << BlockStage(0xF040) + flash << false;
        QTest::newRow("another code") << 3 << 0xF000 << BlockStage(0xF000) + ErrorText(DEV_ERR_ADDRESS) << false;
        QTest::newRow("the descriptor") << 2 << -1 << DescriptorStage() + flash << true;
        QTest::newRow("the verify for the descriptor") << 2 << -1 << VerifyStage() + flash << false;
        QTest::newRow("a range from the block") << 3 << 0xF000 << range(0xF000, 0xF0C0) + flash << true;
        QTest::newRow("a range to the block") << 3 << 0xF000 << range(0xEF00, 0xF000) + flash << true;
        QTest::newRow("a range past the block") << 3 << 0xF000 << range(0xF040, 0xF0C0) + flash << false;
        QTest::newRow("a range, another code") << 3 << 0xF000 << range(0xEF00, 0xF0C0) + ErrorText(DEV_ERR_ADDRESS)
                                               << false;
        QTest::newRow("stages from the descriptor") << 2 << -1 << stages("дескриптор", "блок 0x000040") + flash << true;
        QTest::newRow("stages from the enter, a block") << 3 << 0x40 << stages("вход в режим загрузки", "блок 0x000040") + flash
                                                        << true;
        QTest::newRow("stages past the enter") << 1 << -1 << stages("дескриптор", "блок 0x000040") + flash << false;
        QTest::newRow("stages to the verify") << 4 << -1 << stages("блок 0x000040", "проверка") + flash << true;
    }

    void refusalWording()
    {
        QFETCH(int, command);
        QFETCH(int, address);
        QFETCH(QString, message);
        QFETCH(bool, names);
        TSimRequest request;
        request.Command = command;
        request.Address = address;
        QCOMPARE(NamesRefusal(message, request, DEV_ERR_FLASH_WRITE), names);
    }

    // The failures the judge takes for blocks the link cannot prove
    // written, and the range it reads: by a cause other than the known
    // ones, a lost reply named for a range, or the words; never a refusal,
    // a lost reply at one request, the port's failure, or one that does not
    // name its blocks.
    void unprovenWording_data()
    {
        QTest::addColumn<int>("cause");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("lastAddress");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("first"); // -1: not taken for one
        QTest::addColumn<int>("last");
        const int other = int(TCause::Log) + 1;
        const int noReply = int(TCause::NoReply);
        const int refused = int(TCause::Refused);
        const QString words = QStringLiteral("Ошибка при загрузке прошивки: по линии не подтвердить запись блоков "
                                             "0x00FFC0–0x010000");
        QTest::newRow("another cause, its range") << other << 0xFFC0 << 0x10000 << words << 0xFFC0 << 0x10000;
        QTest::newRow("another cause, one block") << other << 0x10000 << 0x10000 << BlockStage(0x10000) + QStringLiteral("?")
                                                  << 0x10000 << 0x10000;
        QTest::newRow("another cause, the range unnamed") << other << 0xFF80 << 0x10000 << words << -1 << -1;
        QTest::newRow("the words, the range in them alone") << noReply << -1 << -1 << words << 0xFFC0 << 0x10000;
        QTest::newRow("a lost reply for a range") << noReply << 0x40 << 0xC0
                                                  << UnplacedRefusalStage({}, {}, 0x40, 0xC0, 0, 0)
                                                         + ErrorText(ERR_NO_REPLY)
                                                  << 0x40 << 0xC0;
        QTest::newRow("a lost reply at one block") << noReply << 0x40 << 0x40
                                                   << BlockStage(0x40) + ErrorText(ERR_NO_REPLY) << -1 << -1;
        QTest::newRow("a refusal for a range") << refused << 0x40 << 0xC0
                                               << UnplacedRefusalStage({}, {}, 0x40, 0xC0, 0, 0)
                                                      + ErrorText(DEV_ERR_FLASH_WRITE)
                                               << -1 << -1;
        QTest::newRow("the port") << int(TCause::Port) << 0x40 << 0x40 << BlockStage(0x40) + QStringLiteral("порт")
                                  << -1 << -1;
    }

    void unprovenWording()
    {
        QFETCH(int, cause);
        QFETCH(int, address);
        QFETCH(int, lastAddress);
        QFETCH(QString, message);
        QFETCH(int, first);
        QFETCH(int, last);
        TOutcome outcome;
        outcome.Cause = TCause(cause);
        outcome.Stage = outcome.LastStage = address >= 0 ? TStage::Block : TStage::None;
        outcome.Address = address;
        outcome.LastAddress = lastAddress;
        int from = -1, to = -1;
        QCOMPARE(UnprovenBlocks(outcome, message, from, to), first >= 0);
        if (first >= 0) {
            QCOMPARE(from, first);
            QCOMPARE(to, last);
        }
    }

    // Which blocks the judge sees in doubt by the device's record: the
    // block at 0x40, written at 0.1 s, behind the block at 0 written at 0.
    void inDoubt_data()
    {
        QTest::addColumn<QStringList>("sent"); // "<seconds> <request number> ok|error"
        QTest::addColumn<bool>("flashRight");
        QTest::addColumn<bool>("doubt");
        QTest::newRow("one OK in time") << QStringList{"0.05 1 ok", "0.15 2 ok"} << true << false;
        QTest::newRow("no reply") << QStringList{"0.05 1 ok"} << true << true;
        QTest::newRow("an OK past the deadline") << QStringList{"0.05 1 ok", "1.2 2 ok"} << true << true;
        QTest::newRow("two OKs") << QStringList{"0.05 1 ok", "0.15 2 ok", "0.16 2 ok"} << true << true;
        QTest::newRow("an error") << QStringList{"0.05 1 ok", "0.15 2 error"} << true << true;
        QTest::newRow("another's reply in its wait") << QStringList{"0.12 1 ok", "0.15 2 ok"} << true << true;
        QTest::newRow("the flash without it") << QStringList{"0.05 1 ok", "0.15 2 ok"} << false << true;
    }

    void inDoubt()
    {
        QFETCH(QStringList, sent);
        QFETCH(bool, flashRight);
        QFETCH(bool, doubt);
        QByteArray text = "0.000000 rx #1 CE 05 00 03 00 00 00 00\n"
                          "0.100000 rx #2 CE 05 00 03 40 00 00 00\n";
        for (const QString &piece : sent) {
            const QStringList f = piece.split(QLatin1Char(' '));
            const std::vector<std::uint8_t> frame = f[2] == QLatin1String("ok") ? OkFrame() : ErrorFrame(17);
            text += QStringLiteral("%1 tx #%2 reply ").arg(f[0], f[1]).toLatin1()
                    + QByteArray(reinterpret_cast<const char *>(frame.data()), int(frame.size())).toHex(' ') + '\n';
        }
        const SimTrace trace = SimTrace::parse(text);
        QCOMPARE(trace.Requests.size(), 2);
        QCOMPARE(trace.Replies.size(), sent.size());
        const QByteArray body = PatternBody(2, 3);
        QByteArray flash = body;
        if (!flashRight)
            flash.replace(0x40, 64, QByteArray(64, '\xFF'));
        QCOMPARE(InDoubt(trace, 0x40, body, flash), doubt);
    }

    void upload_data()
    {
        QTest::addColumn<int>("index");
        const quint32 draws = EnvNumber("ZARN_PROPERTY_DRAWS", 50);
        const bool one = qEnvironmentVariableIsSet("ZARN_PROPERTY_DRAW");
        quint32 first = one ? EnvNumber("ZARN_PROPERTY_DRAW", 0) : 0;
        quint32 end = one ? first + 1 : draws;
        const QStringList part = qEnvironmentVariable("ZARN_PROPERTY_PART").split(QLatin1Char('/'));
        if (!one && part.size() == 2) {
            const quint32 k = part[0].toUInt(), n = qMax(1u, part[1].toUInt());
            first = draws * k / n;
            end = draws * (k + 1) / n;
        }
        for (quint32 i = first; i < end; ++i)
            QTest::newRow(qPrintable(QStringLiteral("draw %1, %2").arg(i).arg(QLatin1String(Kinds[i % KINDS]))))
                << int(i);
    }

    void upload()
    {
        QFETCH(int, index);
        const TDraw draw = MakeDraw(FSeed, index);
        const QString plan = draw.Describe(FSeed);
        const QByteArray body = PatternBody(draw.Blocks, draw.Seed);
        const QByteArray image = MakeImage(body);
        const QString dump = FDir.filePath(QStringLiteral("dump.bin"));
        const QString tracePath = FDir.filePath(QStringLiteral("trace.txt"));
        const QString logPath = FDir.filePath(QStringLiteral("ZarnFirm.log"));
        for (const QString &path : {dump, tracePath, logPath})
            QFile::remove(path);

        QStringList args{QStringLiteral("--dump"), dump, QStringLiteral("--trace"), tracePath,
                         QStringLiteral("--accept-text"), QString::fromLatin1(ACCEPT_TEXT)};
        if (draw.Baud > 0)
            args << QStringLiteral("--baud") << QString::number(draw.Baud);
        SimProcess sim(args + draw.Faults);
        QVERIFY2(sim.start(), qPrintable(plan));
        QElapsedTimer running;
        running.start();

        TRunResult outcome;
        {
            TZarn zarn;
            zarn.SetWaitMode(draw.Wait);
            zarn.Log().SetFileName(logPath);
            zarn.SetPortName(sim.portPath());
            if (draw.Baud > 0)
                zarn.SetBaudRate(draw.Baud);
            try {
                zarn.Open();
                const TOutcome upload = UploadImage(zarn, image);
                outcome.ReturnedAt = running.nsecsElapsed() / 1e9;
                outcome.Outcome = upload;
                outcome.ErrorCode = upload.Code;
                outcome.Success = upload.Succeeded();
                outcome.LineFailed = upload.Cause == TCause::Port;
                if (upload.Failed())
                    outcome.Message = OutcomeText(upload, TLayout::MessageBox);
            } catch (const TPortError &e) {
                outcome.Message = e.Message();
                outcome.LineFailed = true;
            } catch (const TZarnError &e) {
                outcome.Message = e.Message();
            }
            try {
                zarn.Close();
            } catch (const TZarnError &e) {
                QVERIFY2(false, qPrintable(plan + QStringLiteral("\nclosing: ") + e.Message()));
            }
        }
        QVERIFY2(sim.stop(), qPrintable(plan + QStringLiteral("\nzarnsim: ") + QString::fromLocal8Bit(sim.standardError())));

        const SimTrace trace = SimTrace::read(tracePath);
        QVERIFY2(!trace.Requests.isEmpty(), qPrintable(plan + QStringLiteral("\nthe trace holds no request")));
        QFile dumpFile(dump);
        const QByteArray flash = dumpFile.open(QIODevice::ReadOnly) ? dumpFile.readAll() : QByteArray();
        const QByteArray log = LogEntries(logPath).join('\n');
        const QString wrong = Judge(draw, outcome, trace, body, flash, log);
        const QString keep = qEnvironmentVariable("ZARN_PROPERTY_KEEP");
        if (!wrong.isEmpty() && !keep.isEmpty()) {
            // The device's record of a failing draw, for a closer look.
            const QString to = QStringLiteral("%1/seed%2-draw%3").arg(keep).arg(FSeed).arg(index);
            QDir().mkpath(to);
            for (const QString &path : {dump, tracePath, logPath}) {
                QFile::remove(to + QLatin1Char('/') + QFileInfo(path).fileName());
                QFile::copy(path, to + QLatin1Char('/') + QFileInfo(path).fileName());
            }
        }
        QVERIFY2(wrong.isEmpty(),
                 qPrintable(QStringLiteral("%1\n   %2\n   outcome: %3").arg(wrong, plan,
                                                                          outcome.Success ? QStringLiteral("success")
                                                                                          : outcome.Message.simplified())));
    }
};

QTEST_GUILESS_MAIN(TestProperty)
#include "test_property.moc"
