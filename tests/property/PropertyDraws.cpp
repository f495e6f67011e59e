#include "PropertyDraws.h"

#include <QRandomGenerator>

#include <initializer_list>

namespace {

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

} // namespace

QString DrawKind(int index)
{
    return QLatin1String(Kinds[index % KINDS]);
}

TDraw MakeDraw(quint32 runSeed, int index)
{
    TDraw draw;
    draw.Index = index;
    draw.Seed = runSeed * 1000003u + quint32(index) * 7919u + 17u;
    draw.Kind = DrawKind(index);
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
