/*
 * Two status bar labels that draw their own text, cut to the room they have. In both, ShownText
 * does the cutting, and painting and the tool tip rely on it, so the two agree. The tool tip is
 * worked out again after whatever changes the text or the room: a new text, a resize or, in
 * TStatusText, an outcome whose icon narrows the text. Callers therefore use SetText and
 * SetStatus, since a plain setText would leave the tool tip stale.
 */
#include "Gui/StatusPanel.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

TStatusPanel::TStatusPanel(const QString &text, int width, QWidget *parent)
    : QLabel(text, parent), FWidth(width)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void TStatusPanel::SetPanelWidth(int width)
{
    if (width == FWidth)
        return;
    FWidth = width;
    // The layout has to ask for sizeHint again, or the panel would keep its old width.
    updateGeometry();
}

QSize TStatusPanel::sizeHint() const
{
    return QSize(FWidth, QLabel::sizeHint().height());
}

QSize TStatusPanel::minimumSizeHint() const
{
    // A minimum width of zero lets the layout squeeze the panel below its text's width.
    return QSize(0, QLabel::minimumSizeHint().height());
}

void TStatusPanel::SetText(const QString &text)
{
    setText(text);
    UpdateToolTip();
}

QString TStatusPanel::ShownText() const
{
    // Margins wider than the panel give a negative width, which counts as no room.
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, contentsRect().width()));
}

void TStatusPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), ShownText(),
                          foregroundRole());
}

void TStatusPanel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    UpdateToolTip();
}

void TStatusPanel::UpdateToolTip()
{
    setToolTip(ShownText() == text() ? QString() : text());
}

TStatusText::TStatusText(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    // With Ignored the layout takes no account of the hint's width, so a long text doesn't widen
    // the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void TStatusText::SetStatus(const QString &text)
{
    // Cleared before the tool tip is worked out, so the text is measured without the icon's room.
    FOutcome = TOutcome::None;
    setText(text);
    UpdateToolTip();
}

void TStatusText::SetOutcome(TOutcome outcome)
{
    if (outcome == FOutcome)
        return;
    FOutcome = outcome;
    // The text is the same but its room may not be: gaining an icon takes 20 pixels and can cut a
    // text that fitted.
    UpdateToolTip();
    update();
}

QIcon TStatusText::Icon() const
{
    switch (FOutcome) {
    case TOutcome::Success:
        return style()->standardIcon(QStyle::SP_DialogApplyButton, nullptr, this);
    case TOutcome::Cancelled:
        return style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this);
    case TOutcome::Failure:
        return style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this);
    case TOutcome::None:
        break;
    }
    return QIcon();
}

QColor TStatusText::TextColor() const
{
    // Dark enough to read on the light status bar; a cancel keeps the
    // bar's own colour.
    switch (FOutcome) {
    case TOutcome::Success:
        return QColor(0x1b, 0x7a, 0x2e);
    case TOutcome::Failure:
        return QColor(0xb0, 0x14, 0x1e);
    case TOutcome::Cancelled:
    case TOutcome::None:
        break;
    }
    return QColor();
}

QRect TStatusText::TextRect() const
{
    QRect rect = contentsRect();
    // A contents width of 100 leaves 80 for the text once there is an outcome.
    if (FOutcome != TOutcome::None)
        rect.setLeft(rect.left() + ICON_SIZE + ICON_SPACING);
    return rect;
}

QString TStatusText::ShownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, TextRect().width()));
}

int TStatusText::NeededWidth() const
{
    // Margins and icon room are what the widget's width has beyond TextRect. With a width of 100,
    // a TextRect of 80 and a text of 95, the answer is 115.
    return width() - TextRect().width() + fontMetrics().horizontalAdvance(text());
}

QSize TStatusText::minimumSizeHint() const
{
    return QSize(0, QLabel::minimumSizeHint().height());
}

void TStatusText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QIcon icon = Icon();
    if (!icon.isNull()) {
        const QRect area = contentsRect();
        // A low panel shrinks the icon to its height; in a higher one it is centred, 2 pixels down
        // for a height of 20.
        const int side = std::min(ICON_SIZE, area.height());
        const QRect iconRect(area.left(), area.top() + (area.height() - side) / 2, side, side);
        icon.paint(&painter, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
    // A copy is recoloured for this drawing alone; changing the widget's own palette here would
    // ask for another repaint.
    QPalette colours = palette();
    const QColor colour = TextColor();
    if (colour.isValid())
        colours.setColor(foregroundRole(), colour);
    style()->drawItemText(&painter, TextRect(), int(alignment()), colours, isEnabled(), ShownText(),
                          foregroundRole());
}

void TStatusText::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    UpdateToolTip();
}

void TStatusText::UpdateToolTip()
{
    setToolTip(ShownText() == text() ? QString() : text());
}
