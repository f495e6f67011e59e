#include "Common/line/SerialSettings.h"

#include "Common/line/LineSettings.h"

#if defined(__linux__)
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace {

QSerialPort::Parity PortParity(TParity parity)
{
    switch (parity) {
    case TParity::Odd: return QSerialPort::OddParity;
    case TParity::Even: return QSerialPort::EvenParity;
    case TParity::Mark: return QSerialPort::MarkParity;
    case TParity::Space: return QSerialPort::SpaceParity;
    case TParity::None: break;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits PortStopBits(TStopBits stopBits)
{
    switch (stopBits) {
    case TStopBits::OneAndHalf: return QSerialPort::OneAndHalfStop;
    case TStopBits::Two: return QSerialPort::TwoStop;
    case TStopBits::One: break;
    }
    return QSerialPort::OneStop;
}

QSerialPort::FlowControl PortFlowControl(TFlowControl flow)
{
    switch (flow) {
    case TFlowControl::Hardware: return QSerialPort::HardwareControl;
    case TFlowControl::Software: return QSerialPort::SoftwareControl;
    case TFlowControl::None: break;
    }
    return QSerialPort::NoFlowControl;
}

} // namespace

void ApplyPortSettings(QSerialPort &port, const TLineSettings &settings)
{
    port.setBaudRate(settings.BaudRate);
    port.setDataBits(QSerialPort::DataBits(settings.DataBits));
    port.setParity(PortParity(settings.Parity));
    port.setStopBits(PortStopBits(settings.StopBits));
    port.setFlowControl(PortFlowControl(settings.FlowControl));
}

// USB adapters hold short packets back for their latency timer, which a
// stop-and-wait upload would pay for every reply (docs/performance.md).
// Drivers that do not know the flag (a pseudo-terminal) refuse it, which is
// no error for the upload.
void SetLowLatency(qintptr handle)
{
#if defined(__linux__) && defined(TIOCGSERIAL)
    serial_struct serial{};
    if (::ioctl(int(handle), TIOCGSERIAL, &serial) == 0 && !(serial.flags & ASYNC_LOW_LATENCY)) {
        serial.flags |= ASYNC_LOW_LATENCY;
        ::ioctl(int(handle), TIOCSSERIAL, &serial);
    }
#else
    Q_UNUSED(handle);
#endif
}
