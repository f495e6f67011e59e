// The reply ledger: which request a refusal answers, from the order of
// sends and replies alone. Each case is a script of what the link saw:
//   t  a transaction begins       s  its request is sent
//   a  a reply taken as answer    x  a reply that answered nothing
//   e  an error reply taken       E  an error reply that answered nothing
// (the ledger counts them alike; the letters say what the link saw)
//   p  the line settled (everything before has been answered)
// The first e or E is the refusal placed; every reply takes 5 bytes of the
// stream, so a reply begins after the sends before it.

#include "Common/link/ReplyLedger.h"

#include <QtTest>

class TestLedger : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void attribute_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");

        QTest::newRow("clean line: the answer's own request") << QByteArray("tsa tsa tse") << 3 << 3;
        QTest::newRow("first request refused") << QByteArray("tse") << 1 << 1;
        // A copy right behind the reply is dropped there; the count shows
        // one duplicate before the refusal, and the order still places it.
        QTest::newRow("copy behind a reply") << QByteArray("tsax tsa tse") << 3 << 3;
        // A copy taken as the next answer runs the link one request ahead:
        // the refusal of the third request is taken by the fourth.
        QTest::newRow("running one ahead") << QByteArray("tsa tsa tsa tse a") << 3 << 4;
        QTest::newRow("running two ahead") << QByteArray("tsa tsa tsa tsa tse a a") << 3 << 5;
        // The reply of a first attempt, late, comes behind the retry's.
        QTest::newRow("a retry's tail") << QByteArray("tsa tssaE") << 2 << 2;
        // A copy taken as an answer, then a late reply taken by a retry:
        // the count of everything that came places the refusal all the same.
        QTest::newRow("copy and a late reply") << QByteArray("tsa tsa tsa tssaE x") << 4 << 4;
        // A reply lost (the retry's came): the count shows one loss, which
        // may lie before the refusal or after it.
        QTest::newRow("a lost reply") << QByteArray("tsa tssa tsa tse") << 3 << 4;
        // Lost and copied both, seen at the transactions' ends: the count
        // cannot tell them apart, and the refusal lies anywhere since the
        // line last settled.
        QTest::newRow("a loss and copies") << QByteArray("tsa tssa tsaxx tse") << 1 << 4;
        QTest::newRow("settled, then refused") << QByteArray("tsa tsa tsax p tse") << 4 << 4;
        QTest::newRow("settled, copy since") << QByteArray("tsa p tsa tsa tse a") << 3 << 4;
        QTest::newRow("refusal before any request") << QByteArray("E tsa") << 0 << 0;
    }

    void attribute()
    {
        QFETCH(QByteArray, script);
        QFETCH(int, first);
        QFETCH(int, last);

        TReplyLedger ledger;
        std::uint64_t position = 0;
        int refusalFrame = 0;
        std::uint64_t refusalStart = 0;
        for (const char c : script) {
            switch (c) {
            case 't':
                if (ledger.Transactions() > 0)
                    ledger.TransactionEnded();
                ledger.BeginTransaction();
                break;
            case 's': ledger.Sent(position); break;
            case 'p': ledger.Pin(); break;
            case 'a': case 'x': case 'e': case 'E': {
                const int frame = ledger.FrameFound();
                if ((c == 'e' || c == 'E') && refusalFrame == 0) {
                    refusalFrame = frame;
                    refusalStart = position;
                }
                position += 5;
                break;
            }
            default: break;
            }
        }
        QVERIFY(refusalFrame > 0);
        const TReplyLedger::TRange range = ledger.Attribute(refusalFrame, refusalStart);
        QCOMPARE(range.First, first);
        QCOMPARE(range.Last, last);
        QCOMPARE(range.Certain(), first == last);
    }

    // The count that tells the user the line duplicates: more replies than
    // requests at any moment, not only at the end.
    void duplicates_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("duplicates");
        QTest::newRow("one reply each") << QByteArray("tsa tsa") << false;
        QTest::newRow("a lost reply and a retry") << QByteArray("tss a") << false;
        QTest::newRow("a copy behind the reply") << QByteArray("tsax tsa") << true;
        QTest::newRow("a copy at the end") << QByteArray("tsa tsa a") << true;
    }

    void duplicates()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, duplicates);
        QCOMPARE(Run(script).Duplicates(), duplicates);
    }

    // Whether the line may settle quickly: every request since the last pin
    // has had its reply and no copy has shown that more may be coming.
    void accounted_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("accounted");
        QTest::newRow("one reply each") << QByteArray("tsa tsa") << true;
        QTest::newRow("the last reply still to come") << QByteArray("tsa ts") << false;
        QTest::newRow("a retry, one reply") << QByteArray("tsa tssa") << false;
        QTest::newRow("a retry, both replies") << QByteArray("tsa tssaa") << true;
        QTest::newRow("a copy, however many came since") << QByteArray("tsax tsa a a") << false;
        QTest::newRow("a copy before the last pin") << QByteArray("tsax p tsa") << true;
    }

    void accounted()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, accounted);
        QCOMPARE(Run(script).Accounted(), accounted);
    }

    // What the count proves. n ends a transaction's wait. Balanced: every
    // request had its own reply, nothing lost or copied on the way, so a
    // step counts as done; whole: as many replies as requests and never
    // more, a late reply come at last; missing: a reply still to come.
    void proof_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("balanced");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<bool>("missing");
        QTest::newRow("one reply each") << QByteArray("tsan tsan") << true << true << false;
        QTest::newRow("a retry, both replies by its end") << QByteArray("tsan tssaan") << true << true << false;
        QTest::newRow("a retry's reply still to come") << QByteArray("tsan tssan") << false << false << true;
        // Late past the transaction's end: whole once it came, but the
        // count showed a loss on the way and proves no transaction since.
        QTest::newRow("a late reply come at last") << QByteArray("tssan a") << false << true << false;
        // A copy taken as the next answer, and the next one's reply lost:
        // the count is even at every end, only the excess on the way shows.
        QTest::newRow("a copy, then the count even") << QByteArray("tsan tsaan tsn") << false << false << false;
        QTest::newRow("a copy behind the last reply") << QByteArray("tsan tsaxn") << false << false << false;
        QTest::newRow("what the last pin left behind") << QByteArray("tsaxn p tsan") << true << true << false;
    }

    void proof()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, balanced);
        QFETCH(bool, whole);
        QFETCH(bool, missing);
        const TReplyLedger ledger = Run(script);
        QCOMPARE(ledger.Balanced(), balanced);
        QCOMPARE(ledger.Whole(), whole);
        QCOMPARE(ledger.Owed() > 0, missing);
    }

private:
    static TReplyLedger Run(const QByteArray &script)
    {
        TReplyLedger ledger;
        for (const char c : script) {
            if (c == 't')
                ledger.BeginTransaction();
            else if (c == 's')
                ledger.Sent(0);
            else if (c == 'a' || c == 'x')
                ledger.FrameFound();
            else if (c == 'n')
                ledger.TransactionEnded();
            else if (c == 'p')
                ledger.Pin();
        }
        return ledger;
    }
};

QTEST_GUILESS_MAIN(TestLedger)
#include "test_ledger.moc"
