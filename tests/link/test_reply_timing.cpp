// The reply timing on its own: which frames can answer the request in
// flight, and what the line's timing has shown about its pacing. Each case
// is a script of what the link saw, times in character times (one character
// time is 1000 ns here), stream positions counted by the script:
//   s@T    a request of 6 bytes sent at T (sN@T: of N bytes)
//   rN@T   N bytes read at T
//   fN     a reply frame of N bytes found in that read, ending with it;
//          taken as the answer if a reply is awaited and it can answer
//   gN@T   the same, found at T outside any read (held back from one)
//   u      the attempt's wait ended without a reply
//   p      the line settled (Settle) for the next request
//   e      the transaction ended
//   o      the line opened anew (n: a line that does not carry the rate)
// Every frame's code answers; the verdicts are one letter a frame: a for
// the answer, - for a frame dropped.

#include "Common/link/ReplyTiming.h"

#include <QtTest>

namespace {

constexpr qint64 BYTE_NS = 1000;

struct TRun
{
    TReplyTiming Timing;
    QByteArray Verdicts;
};

qint64 At(const QByteArray &token)
{
    return qint64(token.mid(token.indexOf('@') + 1).toDouble() * BYTE_NS);
}

int Count(const QByteArray &token, int fallback)
{
    const int at = token.indexOf('@');
    const QByteArray digits = token.mid(1, at < 0 ? -1 : at - 1);
    return digits.isEmpty() ? fallback : digits.toInt();
}

void Run(const QByteArray &script, TRun &run)
{
    TReplyTiming &timing = run.Timing;
    timing.Reset(BYTE_NS, true);
    std::uint64_t position = 0;
    bool awaiting = false;
    const auto found = [&](int size, qint64 nowNs) {
        const std::uint64_t start = position - std::uint64_t(size);
        const bool accepted = awaiting && timing.CanAnswer(start);
        timing.FrameFound(size, start, awaiting && !accepted, nowNs);
        if (accepted)
            awaiting = false;
        run.Verdicts += accepted ? 'a' : '-';
    };
    for (const QByteArray &token : script.split(' ')) {
        if (token.isEmpty())
            continue;
        if (token[0] != 'f')
            timing.Scanned();
        switch (token[0]) {
        case 's':
            timing.Sent(position, Count(token, 6), At(token));
            awaiting = true;
            break;
        case 'r':
            position += std::uint64_t(Count(token, 0));
            timing.Arrived(position, At(token), awaiting);
            break;
        case 'f':
            QVERIFY2(timing.InRead(), "f follows a read");
            found(Count(token, 0), -1);
            break;
        case 'g': found(Count(token, 0), At(token)); break;
        case 'u':
            timing.Unanswered();
            awaiting = false;
            break;
        case 'p': timing.Settled(); break;
        case 'e': timing.TransactionEnded(); break;
        case 'o': case 'n':
            timing.Reset(BYTE_NS, token[0] == 'o');
            awaiting = false;
            break;
        default: QFAIL(qPrintable("unknown step " + token));
        }
    }
}

QString Belief(const TReplyTiming &timing)
{
    if (timing.PacingRefuted())
        return QStringLiteral("refuted");
    return timing.Paced() ? QStringLiteral("paced") : QStringLiteral("unknown");
}

// A session on a line that keeps to its rate: the device's text, then the
// reply to the first request, its first two bytes read at 20, the other
// three 3 character times later.
const QByteArray pacedStart("r3@1 s@10 r2@20 r3@23 f5 e");

} // namespace

class TestReplyTiming : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void frames_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QByteArray>("verdicts");
        QTest::addColumn<QString>("belief");

        QTest::newRow("paced line: a frame spread out at the rate shows it") << pacedStart << QByteArray("a")
                                                                             << "paced";
        // The request sent at 30 has crossed the line at 36: a frame read
        // before that is on its way from before (a copy, a late reply).
        QTest::newRow("paced line: a frame read before the request crossed is stale")
            << pacedStart + " s@30 r5@32 f5 r5@50 f5" << QByteArray("a-a") << "paced";
        QTest::newRow("paced line: a frame read once the request crossed answers")
            << pacedStart + " s@30 r5@37 f5" << QByteArray("aa") << "paced";
        // A pseudo-terminal or a network line hands each frame over whole:
        // nothing is known of the rate, and only the position counts.
        QTest::newRow("whole frames at once: nothing is told by timing")
            << QByteArray("r3@1 s@10 r5@11 f5 e s@30 r5@31 f5") << QByteArray("aa") << "unknown";
        // The last three bytes came in half a character time: no line at
        // the rate carries them so fast.
        QTest::newRow("faster than the rate: pacing refuted")
            << QByteArray("r3@1 s@10 r2@12 r3@12.5 f5 e s@30 r5@31 f5") << QByteArray("aa") << "refuted";
        QTest::newRow("a paced line found faster later: refuted, early frames answer again")
            << pacedStart + " s@30 r2@37 r3@37.5 f5 e s@40 r5@41 f5" << QByteArray("aaa") << "refuted";
        QTest::newRow("seven tenths of the line time: refuted")
            << QByteArray("r3@1 s@10 r2@12 r3@13.4 f5") << QByteArray("a") << "refuted";
        // 1.8 character times for what needs 2: a late read can make a fast
        // line look so slow, and a line at the rate is never so fast.
        QTest::newRow("a little short of the rate: neither shown nor refuted")
            << QByteArray("r3@1 s@10 r2@12 r3@13.8 f5") << QByteArray("a") << "unknown";
        QTest::newRow("the frame within one read: nothing to tell")
            << QByteArray("r3@1 s@10 r1@12 r5@20 f5") << QByteArray("a") << "unknown";
        QTest::newRow("too few bytes after the first read: nothing to tell")
            << QByteArray("r3@1 s@10 r3@12 r2@30 f5") << QByteArray("a") << "unknown";
        QTest::newRow("a frame found outside a read: nothing to tell")
            << QByteArray("r3@1 s@10 r2@20 r3@23 g5@40") << QByteArray("a") << "unknown";
        // A copy right behind the reply, read as the next request goes out.
        QTest::newRow("duplicate on a paced line: the copy is refused by its time")
            << pacedStart + " s@30 r5@30.5 f5 r5@45 f5 r5@45.5 f5" << QByteArray("a-a-") << "paced";
        // A copy that comes after the request has crossed looks like its
        // reply: timing cannot tell them apart (the ledger counts them).
        QTest::newRow("duplicate after the request crossed: taken")
            << pacedStart + " s@30 r5@40 f5" << QByteArray("aa") << "paced";
        // The bytes were on the line before the request was written.
        QTest::newRow("a frame begun before the request went out")
            << QByteArray("r3@1 r3@9 s@10 r2@11 f5 r5@20 f5") << QByteArray("-a") << "unknown";
        // Dropped by its position, not its timing: no proof of a fast line.
        QTest::newRow("begun before the request, no reply: the belief stands")
            << pacedStart + " r2@29 s@30 r3@31 f5 u" << QByteArray("a-") << "paced";
        // The only reply of the attempt was refused as too early: the belief
        // was wrong (a late read made a fast line look slow).
        QTest::newRow("refused by timing and no other reply: refuted")
            << pacedStart + " s@30 r5@31 f5 u s@40 r5@41 f5" << QByteArray("a-a") << "refuted";
        // After Settle, the first frame begun after the send answers,
        // however soon it comes: the verify must not lose its reply to a
        // wrong belief.
        QTest::newRow("after Settle: the first frame after the send answers")
            << pacedStart + " p s@30 r5@31 f5" << QByteArray("aa") << "paced";
        QTest::newRow("after Settle: a frame begun before the send still does not")
            << pacedStart + " r2@29 p s@30 r3@31 f5 r5@32 f5" << QByteArray("a-a") << "paced";
        QTest::newRow("Settle holds for one transaction only")
            << pacedStart + " p s@30 r5@31 f5 e s@40 r5@41 f5" << QByteArray("aa-") << "paced";
        // Four longest requests queued at the rate: the last crosses at 322,
        // far more than three requests' line time after the reply at 40.
        QTest::newRow("backlog over the limit: the line is faster than its rate")
            << pacedStart + " s73@30 s73@31 s73@32 s73@33 r5@40 f5" << QByteArray("a-") << "refuted";
        QTest::newRow("backlog within the limit: the belief stands")
            << pacedStart + " s73@30 s73@31 s73@32 r5@40 f5" << QByteArray("a-") << "paced";
        QTest::newRow("opened anew: the belief is forgotten")
            << pacedStart + " o s@30 r5@31 f5" << QByteArray("aa") << "unknown";
        QTest::newRow("a line that does not carry the rate is never paced")
            << QByteArray("n r3@1 s@10 r2@20 r3@23 f5") << QByteArray("a") << "refuted";
    }

    void frames()
    {
        QFETCH(QByteArray, script);
        QFETCH(QByteArray, verdicts);
        QFETCH(QString, belief);

        TRun run;
        Run(script, run);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(run.Verdicts, verdicts);
        QCOMPARE(Belief(run.Timing), belief);
    }

    // When the requests sent have crossed the line, which Settle waits for
    // (with the reply's line time behind it): at the line's rate requests
    // queue behind each other; on a line shown to be faster, none does.
    void lineFree_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<double>("lineFree"); // character times

        QTest::newRow("one request") << QByteArray("s@10") << 16.0;
        QTest::newRow("a request behind another one still crossing") << QByteArray("s@10 s@12") << 22.0;
        QTest::newRow("a request after the line is free") << QByteArray("s@10 s@20") << 26.0;
        QTest::newRow("refuted line: nothing queues")
            << QByteArray("r3@1 s@10 r2@12 r3@12.5 f5 s@13 s@14") << 20.0;
        // The backlog refuted at the reply's time: nothing is queued behind
        // it, and the next request crosses from when it is sent.
        QTest::newRow("backlog refuted: the queue ends at the reply")
            << pacedStart + " s73@30 s73@31 s73@32 s73@33 r5@40 f5" << 40.0;
        QTest::newRow("backlog refuted, then a request")
            << pacedStart + " s73@30 s73@31 s73@32 s73@33 r5@40 f5 s@41" << 47.0;
    }

    void lineFree()
    {
        QFETCH(QByteArray, script);
        QFETCH(double, lineFree);

        TRun run;
        Run(script, run);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(run.Timing.LineFreeAtNs(), qint64(lineFree * BYTE_NS));
        // A reply to the last request: an error reply's 6 bytes behind it.
        QCOMPARE(run.Timing.LastReplyDueNs(), qint64(lineFree * BYTE_NS) + 6 * BYTE_NS);
    }
};

QTEST_GUILESS_MAIN(TestReplyTiming)
#include "test_reply_timing.moc"
