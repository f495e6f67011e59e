#pragma once
// The serial port's basic settings as the settings file holds them: one
// section (named after the port component, "ComPort") with the keys Port,
// BaudRate, CustomBaudRate, StopBits, DataBits, Parity and FlowControl.

// The baud rates are the table of BaudRateNames: index 0 ("Custom") stands
// for a rate outside the table, stored under CustomBaudRate.

#include "Common/line/BaudRates.h"
#include "Common/line/LineSettings.h"

#include <QString>

class TIniFile;

QString PortSection();

// Writes the port name, the rate, framing and flow control.
void StorePortSettings(TIniFile &ini, const TLineSettings &line);
// Applies what the section holds. A missing key keeps the current value;
// a value is matched without regard to letter case, and one that matches
// nothing gives 9600 baud, one stop bit, 8 data bits, no parity, and leaves
// the flow control as it is.
void LoadPortSettings(const TIniFile &ini, TLineSettings &line);
