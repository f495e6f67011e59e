#pragma once
// The serial port's basic settings as the settings file holds them: one
// section (named after the port component, "ComPort") with the keys Port,
// BaudRate, CustomBaudRate, StopBits, DataBits, Parity and FlowControl.

#include <QString>

class TIniFile;
class TZarn;

// The baud-rate texts, indexed 0..15; index 0 stands for a rate outside the
// table, stored under CustomBaudRate.
extern const char *const BaudRateNames[16];
constexpr int BAUD_RATE_COUNT = 16;
constexpr int DEFAULT_CUSTOM_BAUD_RATE = 9600;

// The rate of a BaudRateNames index (0 for "Custom" and out-of-range indices),
// and the index of a rate (0 when the table has no such rate).
int BaudRateOfIndex(int index);
int BaudRateIndex(int rate);

QString PortSection();

// Writes zarn's port name and its port's rate, framing and flow control.
void StorePortSettings(TIniFile &ini, const TZarn &zarn);
// Applies what the section holds. A missing key keeps zarn's current value;
// a value is matched without regard to letter case, and one that matches
// nothing gives 9600 baud, one stop bit, 8 data bits, no parity, and leaves
// the flow control as it is.
void LoadPortSettings(const TIniFile &ini, TZarn &zarn);
