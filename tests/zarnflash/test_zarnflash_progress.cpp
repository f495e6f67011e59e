// zarnflash's progress as the user watches it, against the zarnsim device:
// one line redrawn in place on a terminal, the notice of a repeated request
// while it lasts, and a rate and a time left that a slow start does not
// spoil.

#include "ZarnflashFixture.h"

#include "SimProcess.h"

#include "Common/link/LinkPolicy.h"

#include <QRegularExpression>

class TestZarnflashProgress : public TZarnflashUploads
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void terminalProgressUpdatesInPlace();
    void retriesShownInPlace();
    void rateAfterRetries_data();
    void rateAfterRetries();
};

void TestZarnflashProgress::initTestCase()
{
    if (SimProcess::programPath().isEmpty())
        QSKIP("zarnsim is not built");
}

void TestZarnflashProgress::init()
{
    NewFolder();
}

// With standard output on a terminal the progress is one line, redrawn after
// a carriage return, cleared before the result.
void TestZarnflashProgress::terminalProgressUpdatesInPlace()
{
    const QString file = MakeFile(QStringLiteral("fw"), 300 * 64, 9);
    QVERIFY(!file.isEmpty());
    SimProcess sim({QStringLiteral("--baud"), QStringLiteral("115200")});
    QVERIFY(sim.start());
    const QString port = sim.portPath();

    const TRunResult run = RunZarnflashOnTerminal({QStringLiteral("upload"), QStringLiteral("--port"), port,
                                                   QStringLiteral("--baud"), QStringLiteral("115200"), file},
                                                  FDir->path());
    QVERIFY(sim.stop());
    QCOMPARE(run.ExitCode, EXIT_OK);

    const QString &text = run.Out;
    const int start = int(text.indexOf(QStringLiteral(" бод\n"))) + 5;
    const int end = int(text.indexOf(port + QStringLiteral(": ") + Success));
    QVERIFY2(start > 6 && end > start, qPrintable(text));
    const QString progress = text.mid(start, end - start);
    QVERIFY2(!progress.contains(QLatin1Char('\n')), qPrintable(progress));
    const QStringList draws = progress.split(QLatin1Char('\r'), Qt::SkipEmptyParts);
    QVERIFY2(draws.size() >= 3, qPrintable(progress)); // redrawn, then cleared
    QVERIFY(draws.first().startsWith(port + QStringLiteral(": ")));
    QVERIFY2(draws.at(draws.size() - 2).startsWith(port + QStringLiteral(": 100 % 19200/19200 байт, ")),
             qPrintable(draws.at(draws.size() - 2)));
    QCOMPARE(draws.last().trimmed(), QString()); // the line is blanked before the result
}

// A request that goes unanswered is repeated after its reply timeout; the terminal
// line says so while it lasts and drops the notice once the reply comes.
// With --quiet nothing is drawn.
void TestZarnflashProgress::retriesShownInPlace()
{
    const QString file = MakeFile(QStringLiteral("fw"), 4 * 64, 10);
    QVERIFY(!file.isEmpty());
    SimProcess sim({QStringLiteral("--drop"), QStringLiteral("2:3")}); // the descriptor: attempts 1 and 2
    QVERIFY(sim.start());
    const QString port = sim.portPath();
    const TRunResult run = RunZarnflashOnTerminal({QStringLiteral("upload"), QStringLiteral("-p"), port, file},
                                                  FDir->path());
    QCOMPARE(run.ExitCode, EXIT_OK);
    const QString &text = run.Out;
    const int start = int(text.indexOf(QStringLiteral(" бод\n"))) + 5;
    const int end = int(text.indexOf(port + QStringLiteral(": ") + Success));
    QVERIFY2(start > 6 && end > start, qPrintable(text));
    const QStringList draws = text.mid(start, end - start).split(QLatin1Char('\r'), Qt::SkipEmptyParts);
    const int attempts = TLinkPolicy().Attempts;
    const QString second = port + QStringLiteral(":   0 % 0/256 байт, нет ответа, попытка 2 из %1").arg(attempts);
    const QString third = port + QStringLiteral(":   0 % 0/256 байт, нет ответа, попытка 3 из %1").arg(attempts);
    const int shown2 = int(draws.indexOf(QRegularExpression(QRegularExpression::escape(second) + QStringLiteral(" *"))));
    const int shown3 = int(draws.indexOf(QRegularExpression(QRegularExpression::escape(third) + QStringLiteral(" *"))));
    QVERIFY2(shown2 >= 0 && shown3 > shown2, qPrintable(draws.join(QLatin1Char('|'))));
    // After the reply: drawn again without the notice, then cleared.
    QVERIFY2(draws.size() >= shown3 + 3, qPrintable(draws.join(QLatin1Char('|'))));
    for (int i = shown3 + 1; i < draws.size(); ++i)
        QVERIFY2(!draws[i].contains(QStringLiteral("нет ответа")), qPrintable(draws[i]));
    QCOMPARE(draws.last().trimmed(), QString());

    const TRunResult quiet = RunZarnflashOnTerminal({QStringLiteral("upload"), QStringLiteral("-qp"), port, file},
                                                    FDir->path());
    QVERIFY(sim.stop());
    QCOMPARE(quiet.ExitCode, EXIT_OK);
    QCOMPARE(quiet.Out, port + QStringLiteral(": ") + Success + QLatin1Char('\n'));
}

// Two seconds lost to a first block that is answered only at the third try
// say nothing of the line: the rate and the time left shown afterwards are
// those of the blocks that flow, never a crawl with minutes left.
void TestZarnflashProgress::rateAfterRetries_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::newRow("line drawn in place") << true;
    QTest::newRow("a line each tenth") << false;
}

void TestZarnflashProgress::rateAfterRetries()
{
    QFETCH(bool, terminal);
    const int body = 60 * 64;
    const QString file = MakeFile(QStringLiteral("fw"), body, 12);
    QVERIFY(!file.isEmpty());
    SimProcess sim({QStringLiteral("--drop"), QStringLiteral("cmd=3#1-2"), QStringLiteral("--late"),
                    QStringLiteral("cmd=3:20")});
    QVERIFY(sim.start());
    const QString port = sim.portPath();
    const QStringList args{QStringLiteral("upload"), QStringLiteral("-p"), port, file};
    const TRunResult run = terminal ? RunZarnflashOnTerminal(args, FDir->path()) : RunZarnflash(args, FDir->path());
    QVERIFY(sim.stop());
    QCOMPARE(run.ExitCode, EXIT_OK);

    const QRegularExpressionMatch summary =
        QRegularExpression(QRegularExpression::escape(port) + QStringLiteral(": \\d+ байт, блоков: \\d+ за (\\d+\\.\\d+) с"))
            .match(run.Out);
    QVERIFY2(summary.hasMatch(), qPrintable(run.Out));
    const double seconds = summary.captured(1).toDouble();
    QVERIFY2(seconds >= 2.0, qPrintable(run.Out)); // the two waits for a reply
    const double average = body / seconds / 1000.0; // kB/s, the waits included

    // The progress after the last notice of a retry.
    const int start = int(run.Out.lastIndexOf(QStringLiteral("нет ответа")));
    QCOMPARE(start >= 0, terminal);
    const int end = int(run.Out.indexOf(port + QStringLiteral(": ") + Success));
    QVERIFY2(end > start, qPrintable(run.Out));
    const QStringList shown = run.Out.mid(start + 1, end - start - 1)
                                  .split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
    const QRegularExpression rate(QStringLiteral(", (\\d+\\.\\d) КБ/с"));
    const QRegularExpression left(QStringLiteral(", осталось (\\d+):(\\d\\d)"));
    int rated = 0;
    for (const QString &line : shown) {
        const QRegularExpressionMatch r = rate.match(line);
        if (r.hasMatch()) {
            ++rated;
            QVERIFY2(r.captured(1).toDouble() >= average / 2, qPrintable(line + QStringLiteral(" | ") + run.Out));
        }
        const QRegularExpressionMatch l = left.match(line);
        if (l.hasMatch())
            QVERIFY2(l.captured(1).toInt() * 60 + l.captured(2).toInt() <= 2 * seconds + 1,
                     qPrintable(line + QStringLiteral(" | ") + run.Out));
    }
    QVERIFY2(rated > 0, qPrintable(run.Out));
}

QTEST_GUILESS_MAIN(TestZarnflashProgress)
#include "test_zarnflash_progress.moc"
