#pragma once
// Panels of the status bar. TStatusPanel: a panel with a set width; the
// width is what the panel asks for, not a minimum, so the window can still
// be made narrower, and the next resize then sets smaller widths.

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

// The upload's result in the last panel. The whole text stays its text();
// when the panel is too narrow it is drawn cut with "…" and the whole text
// becomes its tool tip. It never asks the window for more width.
class TStatusText : public QLabel
{
    Q_OBJECT

public:
    explicit TStatusText(const QString &text, QWidget *parent = nullptr);

    void SetStatus(const QString &text);
    // What the panel shows at its present width.
    QString ShownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void UpdateToolTip();
};
