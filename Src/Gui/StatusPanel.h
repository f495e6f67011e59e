#pragma once
// Panels of the status bar. TStatusPanel: a panel with a set width; the
// width is what the panel asks for, not a minimum, so the window can still
// be made narrower, and the next resize then sets smaller widths. A text
// wider than the panel is drawn cut with "…", whole in its tool tip.

#include <QColor>
#include <QIcon>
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
    // A new text (its tool tip follows), and what the panel shows of it at
    // its present width.
    void SetText(const QString &text);
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void UpdateToolTip();

    int FWidth;
};

// The upload's result in the last panel. The whole text stays its text();
// when the panel is too narrow it is drawn cut with "…" and the whole text
// becomes its tool tip. It never asks the window for more width. An
// upload's outcome is marked beside the text, to be told at a glance: a
// standard icon before it, and success and failure in their own colours.
class TStatusText : public QLabel
{
    Q_OBJECT

public:
    enum class TOutcome { None, Success, Cancelled, Failure };

    // Room the outcome's icon takes before the text.
    static constexpr int ICON_SIZE = 16;
    static constexpr int ICON_SPACING = 4;

    explicit TStatusText(const QString &text, QWidget *parent = nullptr);

    // A new text; it carries no outcome until SetOutcome.
    void SetStatus(const QString &text);
    void SetOutcome(TOutcome outcome);
    TOutcome Outcome() const { return FOutcome; }
    // The icon and the text colour of the outcome (null and invalid for None).
    QIcon Icon() const;
    QColor TextColor() const;
    // What the panel shows at its present width.
    QString ShownText() const;
    // The width that shows the whole text, with the outcome's icon.
    int NeededWidth() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect TextRect() const;
    void UpdateToolTip();

    TOutcome FOutcome = TOutcome::None;
};
