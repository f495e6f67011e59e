#pragma once
// The upload's progress bar, drawn plainly: a frame, the part done in the
// highlight colour and the percentage over it. The style's own bar (Fusion's
// gradient and thick diagonal stripes) rasterizes enough spans per drawing
// that Qt hands each fill to its thread pool, and that drawing was most of
// the window's CPU in an upload. These few rectangles and a line of text are
// filled on the window's thread.

#include <QProgressBar>

class TUploadBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit TUploadBar(QWidget *parent = nullptr);

    // The width of the part done, in pixels, within the frame.
    int DoneWidth() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
