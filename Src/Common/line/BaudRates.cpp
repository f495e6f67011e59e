/*
 * Derives the rates from the name table by parsing its text, so the strings are the one source and
 * their order fixes the indices.
 */
#include "Common/line/BaudRates.h"

#include <QByteArray>

const char *const BaudRateNames[BAUD_RATE_COUNT] = {
    "Custom", "110",   "300",   "600",    "1200",   "2400",   "4800",   "9600",
    "14400",  "19200", "38400", "56000",  "57600",  "115200", "128000", "256000"};

int BaudRateOfIndex(int index)
{
    if (index <= 0 || index >= BAUD_RATE_COUNT)
        return 0;
    return QByteArray(BaudRateNames[index]).toInt();
}

int BaudRateIndex(int rate)
{
    // Skips "Custom" at 0, the index that also means no match.
    for (int i = 1; i < BAUD_RATE_COUNT; ++i)
        if (BaudRateOfIndex(i) == rate)
            return i;
    return 0;
}

QList<int> ListedBaudRates()
{
    QList<int> rates;
    for (int index = FIRST_LISTED_BAUD_INDEX; index <= LAST_LISTED_BAUD_INDEX; ++index)
        rates.append(BaudRateOfIndex(index));
    for (int rate : HIGH_BAUD_RATES)
        rates.append(rate);
    return rates;
}
