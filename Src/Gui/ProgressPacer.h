#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>

class QProgressBar;

// Feeds an upload's progress to its bar at most once a second: enough to
// see an upload move, and a slow line's bar still steps every second.
// A bar's setValue lays out and paints its text at once; at a line's pace a
// new percentage comes dozens of times a second, and drawing each was most
// of the window's CPU in a slow upload. The position reached is handed over
// for every block: the bar takes it when the percentage it shows changes and
// REDRAW_INTERVAL has passed since it last did, and otherwise by a timer
// within that interval (the upload's waits handle the window's events, so
// the timer fires during a stall or retries as well). The start, the end of
// the blocks and the position at which the upload stopped are drawn at once.
class TProgressPacer : public QObject
{
public:
    static constexpr std::chrono::milliseconds REDRAW_INTERVAL{1000};

    explicit TProgressPacer(QProgressBar *bar, QObject *parent = nullptr);

    // A new upload of `maximum` bytes: the bar goes to 0 at once.
    void Start(int maximum);
    void Reach(int position);
    // The position reached, drawn now: a stall (a retry) is when the eye is
    // on the bar.
    void CatchUp();
    // The upload has ended: the bar shows the position reached.
    void Finish();

private:
    int Percent(int position) const;
    void Draw();

    QProgressBar *FBar;
    QTimer FTimer;
    QElapsedTimer FDrawn;
    int FReached = 0;
};
