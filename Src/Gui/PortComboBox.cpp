#include "Gui/PortComboBox.h"

TPortComboBox::TPortComboBox(QWidget *parent) : QComboBox(parent) {}

void TPortComboBox::showPopup()
{
    Q_EMIT PopupAboutToShow();
    QComboBox::showPopup();
}
