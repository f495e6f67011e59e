/*
 * Paints a progress bar from plain rectangles, with DoneWidth giving the boundary between the part
 * done and the rest.
 */
#include "Gui/UploadBar.h"

#include <QPainter>

#include <algorithm>

TUploadBar::TUploadBar(QWidget *parent) : QProgressBar(parent) {}

int TUploadBar::DoneWidth() const
{
    const qint64 span = qint64(maximum()) - minimum();
    // An empty range has no part done, and the division below needs a span above zero.
    if (span <= 0)
        return 0;
    const int inside = std::max(0, width() - 2);
    // A bar 202 wide has 200 inside its frame; 250 of 1000 fills 50.
    return int((qint64(value()) - minimum()) * inside / span);
}

void TUploadBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect frame = rect();
    const QRect inside = frame.adjusted(1, 1, -1, -1);
    const QRect done(inside.left(), inside.top(), DoneWidth(), inside.height());
    const QPalette &colours = palette();
    painter.fillRect(frame, colours.color(QPalette::Mid));
    painter.fillRect(inside, colours.color(QPalette::Base));
    painter.fillRect(done, colours.color(QPalette::Highlight));
    if (!isTextVisible())
        return;
    // The text in the highlight's own colour where it lies over the part done.
    const QString shown = text();
    // The same text is drawn twice in the same place under complementary clips, so a digit
    // crossing the boundary changes colour exactly there.
    painter.setClipRect(done);
    painter.setPen(colours.color(QPalette::HighlightedText));
    painter.drawText(inside, Qt::AlignCenter, shown);
    painter.setClipRect(inside.adjusted(done.width(), 0, 0, 0));
    painter.setPen(colours.color(QPalette::Text));
    painter.drawText(inside, Qt::AlignCenter, shown);
}
