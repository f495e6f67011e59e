#pragma once
// The baud-rate list of the window: every item carries the index of its
// name in BaudRateNames (0, "Custom", for a rate the table has no name for)
// and, under BAUD_RATE_ROLE, the rate itself.

#include <Qt>

class QComboBox;

constexpr int BAUD_RATE_ROLE = Qt::UserRole + 1;

// Fills box with the rates offered for an upload, none selected.
void FillBaudList(QComboBox *box);
// The rate of the selected item, 0 with none selected.
int SelectedBaudRate(const QComboBox *box);
// Selects the item of rate; with no such item, none.
void SelectBaudRate(QComboBox *box, int rate);
