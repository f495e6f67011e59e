#pragma once
// The baud rates the tools know: the settings file's names (index 0 stands
// for a rate outside the table, stored as a number of its own) and the part
// of the table that the window lists. zarnflash takes any rate the port
// accepts.

#include <QList>

constexpr int BAUD_RATE_COUNT = 16;
extern const char *const BaudRateNames[BAUD_RATE_COUNT];
constexpr int DEFAULT_CUSTOM_BAUD_RATE = 9600;

// The rate of a BaudRateNames index (0 for "Custom" and out-of-range indices),
// and the index of a rate (0 when the table has no such rate).
int BaudRateOfIndex(int index);
int BaudRateIndex(int rate);

// Indices of the table's rates offered for an upload: 1200 up to 115200.
constexpr int FIRST_LISTED_BAUD_INDEX = 4;
constexpr int LAST_LISTED_BAUD_INDEX = 13;
// The rates of USB serial adapters offered after those. The table has no
// name for them: the settings file stores them as "Custom" with the number
// under CustomBaudRate.
constexpr int HIGH_BAUD_RATES[] = {230400, 460800, 921600};
// Every rate offered for an upload, slowest first: the table's, then the high ones.
QList<int> ListedBaudRates();
