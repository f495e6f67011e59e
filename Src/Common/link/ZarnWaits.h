#pragma once
// TZarn's waits, whose conditions are the callers' lambdas: the one wait on
// the line or in events (Wait) and the wait for a pause in the line's
// activity (WaitQuiet). Included by the link's sources that wait, never by
// anyone else: each instantiates them where it calls them.

#include "Common/link/Zarn.h"

#include "Common/base/HotPath.h"
#include "Common/base/MonoClock.h"
#include "Common/line/Line.h"

#include <QEventLoop>
#if defined(Q_OS_WIN)
#include <QAbstractEventDispatcher>
#endif
#include <QTimer>

#include <algorithm>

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
#if defined(Q_OS_WIN)
    // Windows's dispatcher delivers posted events (a precise timer's expiry,
    // a line's notification) before it looks at its queue, and then sleeps
    // on the queue: the pass that brought what the wait waits for would not
    // return. Just before it sleeps, a wait that has ended wakes it.
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    const QMetaObject::Connection wakeEnded =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&, dispatcher] {
            if (!FDeadline->isActive() || done() || WaitEnded())
                dispatcher->wakeUp();
        });
#endif
    while (FDeadline->isActive() && !done() && !WaitEnded())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
#if defined(Q_OS_WIN)
    QObject::disconnect(wakeEnded);
#endif
    FDeadline->stop();
}
