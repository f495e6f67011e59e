#pragma once
// A panel of the status bar with a set width. The width is what the panel
// asks for, not a minimum, so the window can still be made narrower; the
// next resize then sets smaller widths.

#include <QLabel>

class TStatusPanel : public QLabel
{
    Q_OBJECT

public:
    explicit TStatusPanel(const QString &text, int width, QWidget *parent = nullptr);

    int PanelWidth() const { return FWidth; }
    void SetPanelWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int FWidth;
};
