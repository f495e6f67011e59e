#pragma once
// The baud rates the tools know: the settings file's names (index 0 stands
// for a rate outside the table, stored as a number of its own) and the part
// of the table that the window lists and zarnflash accepts.

#include <QList>

constexpr int BAUD_RATE_COUNT = 16;
extern const char *const BaudRateNames[BAUD_RATE_COUNT];
constexpr int DEFAULT_CUSTOM_BAUD_RATE = 9600;

// The rate of a BaudRateNames index (0 for "Custom" and out-of-range indices),
// and the index of a rate (0 when the table has no such rate).
int BaudRateOfIndex(int index);
int BaudRateIndex(int rate);

// Indices of the rates offered for an upload: 1200 up to 115200.
constexpr int FIRST_LISTED_BAUD_INDEX = 4;
constexpr int LAST_LISTED_BAUD_INDEX = 13;
// Those rates, slowest first.
QList<int> ListedBaudRates();
