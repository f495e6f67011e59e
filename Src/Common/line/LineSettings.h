#pragma once
// What a line to the device is opened with: the port's name (which also
// decides the kind of line, see CreateLine), the rate and the character
// framing. The settings file stores these; TZarn hands them to its line.

#include <QString>

enum class TParity { None, Odd, Even, Mark, Space };
enum class TStopBits { One, OneAndHalf, Two };
enum class TFlowControl { None, Hardware, Software };

struct TLineSettings
{
    QString PortName = QStringLiteral("COM1");
    int BaudRate = 19200;
    int DataBits = 8; // 5..8
    TStopBits StopBits = TStopBits::One;
    TParity Parity = TParity::None;
    TFlowControl FlowControl = TFlowControl::None;

    bool operator==(const TLineSettings &other) const
    {
        return PortName == other.PortName && BaudRate == other.BaudRate && DataBits == other.DataBits
               && StopBits == other.StopBits && Parity == other.Parity && FlowControl == other.FlowControl;
    }
    bool operator!=(const TLineSettings &other) const { return !(*this == other); }
};
