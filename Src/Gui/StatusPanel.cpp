#include "Gui/StatusPanel.h"

#include <QPainter>
#include <QStyle>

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
    updateGeometry();
}

QSize TStatusPanel::sizeHint() const
{
    return QSize(FWidth, QLabel::sizeHint().height());
}

QSize TStatusPanel::minimumSizeHint() const
{
    return QSize(0, QLabel::minimumSizeHint().height());
}

TStatusText::TStatusText(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void TStatusText::SetStatus(const QString &text)
{
    setText(text);
    UpdateToolTip();
}

QString TStatusText::ShownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize TStatusText::minimumSizeHint() const
{
    return QSize(0, QLabel::minimumSizeHint().height());
}

void TStatusText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), ShownText(),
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
