// The stop-signal catcher of the window and zarnflash, in this process: how
// each mode sets the three signals, that each signal comes out of the event
// loop once and in order, and that the actions before are given back.

#include "Common/base/StopSignals.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <cstring>

namespace {

const int STOPS[] = {SIGINT, SIGTERM, SIGHUP};

struct sigaction ActionOf(int signal)
{
    struct sigaction action {};
    ::sigaction(signal, nullptr, &action);
    return action;
}

void SetAction(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

int OwnHandlerCalls = 0;

extern "C" void OwnHandler(int signal)
{
    ++OwnHandlerCalls;
    TStopSignalCatcher::Note(signal);
}

} // namespace

class TestStopSignals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void modes_data();
    void modes();
};

void TestStopSignals::init()
{
    for (const int signal : STOPS)
        SetAction(signal, SIG_DFL);
    OwnHandlerCalls = 0;
}

// Each row: the mode, a signal ignored when the catcher comes, and whether
// the handler is the caller's own.
void TestStopSignals::modes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("hupIgnored");
    QTest::addColumn<bool>("own");
    QTest::addColumn<bool>("restart");  // SA_RESTART on the handlers
    QTest::addColumn<bool>("hupTaken"); // SIGHUP caught, not left ignored
    QTest::newRow("request") << int(TStopSignalMode::Request) << false << false << true << true;
    QTest::newRow("request, hang-up ignored (nohup)") << int(TStopSignalMode::Request) << true << false << true << false;
    QTest::newRow("interrupt") << int(TStopSignalMode::Interrupt) << false << false << false << true;
    QTest::newRow("interrupt, hang-up ignored") << int(TStopSignalMode::Interrupt) << true << false << false << true;
    QTest::newRow("interrupt, own handler") << int(TStopSignalMode::Interrupt) << false << true << false << true;
}

void TestStopSignals::modes()
{
    QFETCH(int, mode);
    QFETCH(bool, hupIgnored);
    QFETCH(bool, own);
    QFETCH(bool, restart);
    QFETCH(bool, hupTaken);
    if (hupIgnored)
        SetAction(SIGHUP, SIG_IGN);
    {
        TStopSignalCatcher catcher(TStopSignalMode(mode), own ? OwnHandler : nullptr);
        QVERIFY(catcher.IsActive());
        for (const int signal : STOPS) {
            const struct sigaction action = ActionOf(signal);
            const bool taken = signal != SIGHUP || hupTaken;
            QVERIFY2(taken == (action.sa_handler != SIG_IGN && action.sa_handler != SIG_DFL), strsignal(signal));
            if (taken) {
                QCOMPARE(bool(action.sa_flags & SA_RESTART), restart);
                QCOMPARE(action.sa_handler == OwnHandler, own);
            }
        }
        QSignalSpy stops(&catcher, &TStopSignalCatcher::StopRequested);
        catcher.Watch();
        // Before the event loop runs, the signals wait in the pipe.
        QVERIFY(::raise(SIGTERM) == 0);
        QVERIFY(::raise(SIGINT) == 0);
        QVERIFY(::raise(SIGHUP) == 0);
        QCOMPARE(stops.count(), 0);
        QList<int> expected{SIGTERM, SIGINT};
        if (hupTaken)
            expected << SIGHUP;
        QTRY_COMPARE(stops.count(), int(expected.size()));
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(stops[i].at(0).toInt(), expected[i]);
        QCOMPARE(OwnHandlerCalls, own ? int(expected.size()) : 0);
    }
    // The actions before, the ignored one too.
    for (const int signal : STOPS)
        QVERIFY2(ActionOf(signal).sa_handler == (signal == SIGHUP && hupIgnored ? SIG_IGN : SIG_DFL), strsignal(signal));
}

QTEST_GUILESS_MAIN(TestStopSignals)
#include "test_stop_signals.moc"
