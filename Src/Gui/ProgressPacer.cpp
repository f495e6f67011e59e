/*
 * Spaces out a progress bar's redraws: Reach records the position, then draws it or arms a
 * one-shot timer, and each drawing goes through Draw, which restarts the clock that measures the
 * interval.
 */
#include "Gui/ProgressPacer.h"

#include <QProgressBar>

TProgressPacer::TProgressPacer(QProgressBar *bar, QObject *parent) : QObject(parent), FBar(bar)
{
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, &TProgressPacer::Draw);
}

void TProgressPacer::Start(int maximum)
{
    FBar->setMaximum(maximum);
    FReached = 0;
    Draw();
}

// The percentage as the bar's text shows it.
int TProgressPacer::Percent(int position) const
{
    // Multiplied in 64 bits: 30000000 * 100 would overflow an int.
    return FBar->maximum() > 0 ? int(qint64(position) * 100 / FBar->maximum()) : 0;
}

void TProgressPacer::Reach(int position)
{
    // Stored before the early return, so a later timed drawing takes the newest position.
    FReached = position;
    if (Percent(position) == Percent(FBar->value()))
        return;
    const auto since = std::chrono::milliseconds(FDrawn.elapsed());
    // Drawn 400 ms ago, the timer gets 600; a running one isn't restarted, or steady calls would
    // postpone it.
    if (position >= FBar->maximum() || since >= REDRAW_INTERVAL)
        Draw();
    else if (!FTimer.isActive())
        FTimer.start(REDRAW_INTERVAL - since);
}

void TProgressPacer::CatchUp()
{
    if (FReached != FBar->value())
        Draw();
}

void TProgressPacer::Finish()
{
    CatchUp();
    FTimer.stop();
}

void TProgressPacer::Draw()
{
    FTimer.stop();
    FBar->setValue(FReached);
    FDrawn.start();
}
