/*
 * Fills a combo box with the listed rates and reads or sets its selection by the rate stored with
 * each item, not by its text.
 */
#include "Gui/BaudList.h"

#include "Common/line/BaudRates.h"

#include <QComboBox>
#include <QSignalBlocker>

void FillBaudList(QComboBox *box)
{
    const QSignalBlocker blocker(box);
    box->setUpdatesEnabled(false);
    box->clear();
    for (int rate : ListedBaudRates()) {
        box->addItem(QString::number(rate), BaudRateIndex(rate));
        box->setItemData(box->count() - 1, rate, BAUD_RATE_ROLE);
    }
    // Qt may select the first item added to an empty box, so the selection is cleared again.
    box->setCurrentIndex(-1);
    box->setUpdatesEnabled(true);
}

int SelectedBaudRate(const QComboBox *box)
{
    return box->currentIndex() < 0 ? 0 : box->currentData(BAUD_RATE_ROLE).toInt();
}

void SelectBaudRate(QComboBox *box, int rate)
{
    box->setCurrentIndex(rate > 0 ? box->findData(rate, BAUD_RATE_ROLE) : -1);
}
