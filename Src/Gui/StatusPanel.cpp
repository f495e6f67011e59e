#include "Gui/StatusPanel.h"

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
