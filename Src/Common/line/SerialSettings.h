#pragma once
// The line's settings as the serial port takes them, and the driver's mode
// for short packets.

#include <QSerialPort>

struct TLineSettings;

// The rate, data bits, parity, stop bits and flow control, before the open.
void ApplyPortSettings(QSerialPort &port, const TLineSettings &settings);
// The open port's descriptor in the driver's low-latency mode, where the
// driver has one.
void SetLowLatency(qintptr handle);
