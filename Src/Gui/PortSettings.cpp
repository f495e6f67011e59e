#include "Gui/PortSettings.h"

#include "Gui/IniFile.h"
#include "Common/Zarn.h"

#include <QSerialPort>

const char *const BaudRateNames[16] = {"Custom", "110",   "300",   "600",    "1200",   "2400",
                                       "4800",   "9600",  "14400", "19200",  "38400",  "56000",
                                       "57600",  "115200", "128000", "256000"};

namespace {

const char KEY_PORT[] = "Port";
const char KEY_BAUD_RATE[] = "BaudRate";
const char KEY_CUSTOM_BAUD_RATE[] = "CustomBaudRate";
const char KEY_STOP_BITS[] = "StopBits";
const char KEY_DATA_BITS[] = "DataBits";
const char KEY_PARITY[] = "Parity";
const char KEY_FLOW_CONTROL[] = "FlowControl";

template <typename T>
struct TNamedValue
{
    const char *Name;
    T Value;
};

const TNamedValue<QSerialPort::StopBits> StopBitsNames[] = {
    {"1", QSerialPort::OneStop}, {"1.5", QSerialPort::OneAndHalfStop}, {"2", QSerialPort::TwoStop}};
const TNamedValue<QSerialPort::DataBits> DataBitsNames[] = {
    {"5", QSerialPort::Data5}, {"6", QSerialPort::Data6}, {"7", QSerialPort::Data7}, {"8", QSerialPort::Data8}};
const TNamedValue<QSerialPort::Parity> ParityNames[] = {{"None", QSerialPort::NoParity},
                                                        {"Odd", QSerialPort::OddParity},
                                                        {"Even", QSerialPort::EvenParity},
                                                        {"Mark", QSerialPort::MarkParity},
                                                        {"Space", QSerialPort::SpaceParity}};
const TNamedValue<QSerialPort::FlowControl> FlowControlNames[] = {{"Hardware", QSerialPort::HardwareControl},
                                                                  {"Software", QSerialPort::SoftwareControl},
                                                                  {"None", QSerialPort::NoFlowControl}};

template <typename T, std::size_t N>
QString NameOf(const TNamedValue<T> (&table)[N], T value, const char *fallback)
{
    for (const auto &row : table)
        if (row.Value == value)
            return QString::fromLatin1(row.Name);
    return QString::fromLatin1(fallback);
}

// The row matching text without regard to letter case, or nullptr.
template <typename T, std::size_t N>
const TNamedValue<T> *Match(const TNamedValue<T> (&table)[N], const QString &text)
{
    for (const auto &row : table)
        if (text.compare(QLatin1String(row.Name), Qt::CaseInsensitive) == 0)
            return &row;
    return nullptr;
}

template <typename T, std::size_t N>
T ValueOf(const TNamedValue<T> (&table)[N], const QString &text, T fallback)
{
    const TNamedValue<T> *row = Match(table, text);
    return row ? row->Value : fallback;
}

} // namespace

int BaudRateOfIndex(int index)
{
    if (index <= 0 || index >= BAUD_RATE_COUNT)
        return 0;
    return QByteArray(BaudRateNames[index]).toInt();
}

int BaudRateIndex(int rate)
{
    for (int i = 1; i < BAUD_RATE_COUNT; ++i)
        if (BaudRateOfIndex(i) == rate)
            return i;
    return 0;
}

QString PortSection()
{
    return QStringLiteral("ComPort");
}

void StorePortSettings(TIniFile &ini, const TZarn &zarn)
{
    const QSerialPort &port = *zarn.ComPort();
    const QString section = PortSection();
    ini.WriteString(section, QLatin1String(KEY_PORT), zarn.PortName());
    const int rate = port.baudRate();
    const int index = BaudRateIndex(rate);
    ini.WriteString(section, QLatin1String(KEY_BAUD_RATE), QLatin1String(BaudRateNames[index]));
    if (index == 0)
        ini.WriteString(section, QLatin1String(KEY_CUSTOM_BAUD_RATE), QString::number(rate));
    ini.WriteString(section, QLatin1String(KEY_STOP_BITS), NameOf(StopBitsNames, port.stopBits(), "1"));
    ini.WriteString(section, QLatin1String(KEY_DATA_BITS), NameOf(DataBitsNames, port.dataBits(), "8"));
    ini.WriteString(section, QLatin1String(KEY_PARITY), NameOf(ParityNames, port.parity(), "None"));
    ini.WriteString(section, QLatin1String(KEY_FLOW_CONTROL), NameOf(FlowControlNames, port.flowControl(), "None"));
}

void LoadPortSettings(const TIniFile &ini, TZarn &zarn)
{
    QSerialPort &port = *zarn.ComPort();
    const QString section = PortSection();
    auto has = [&](const char *key) { return ini.ValueExists(section, QLatin1String(key)); };
    auto read = [&](const char *key) { return ini.ReadString(section, QLatin1String(key)); };

    if (has(KEY_PORT))
        zarn.SetPortName(read(KEY_PORT));
    if (has(KEY_BAUD_RATE)) {
        const QString text = read(KEY_BAUD_RATE);
        int index = -1;
        for (int i = 0; i < BAUD_RATE_COUNT && index < 0; ++i)
            if (text.compare(QLatin1String(BaudRateNames[i]), Qt::CaseInsensitive) == 0)
                index = i;
        int rate = DEFAULT_CUSTOM_BAUD_RATE;
        if (index == 0) {
            rate = ini.ReadInteger(section, QLatin1String(KEY_CUSTOM_BAUD_RATE), DEFAULT_CUSTOM_BAUD_RATE);
            if (rate <= 0)
                rate = DEFAULT_CUSTOM_BAUD_RATE;
        } else if (index > 0) {
            rate = BaudRateOfIndex(index);
        }
        port.setBaudRate(rate);
    }
    if (has(KEY_STOP_BITS))
        port.setStopBits(ValueOf(StopBitsNames, read(KEY_STOP_BITS), QSerialPort::OneStop));
    if (has(KEY_DATA_BITS))
        port.setDataBits(ValueOf(DataBitsNames, read(KEY_DATA_BITS), QSerialPort::Data8));
    if (has(KEY_PARITY))
        port.setParity(ValueOf(ParityNames, read(KEY_PARITY), QSerialPort::NoParity));
    // "Custom" and unknown texts leave the individual switches as they are.
    if (has(KEY_FLOW_CONTROL))
        if (const auto *row = Match(FlowControlNames, read(KEY_FLOW_CONTROL)))
            port.setFlowControl(row->Value);
}
