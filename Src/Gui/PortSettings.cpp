/*
 * Converts a line's settings to and from readable text in one section of an ini file. Small
 * name/value tables serve both directions for stop bits, data bits, parity and flow control:
 * storing goes through NameOf, loading through Match, directly or by way of ValueOf. The baud rate
 * takes its own path, because its name table is addressed by index and index 0 needs a second key.
 * Only the ini object in memory is changed here; the caller loads it beforehand and saves it
 * afterwards.
 */
#include "Gui/PortSettings.h"

#include "Gui/IniFile.h"

namespace {

// These strings are the file's format: after a rename, a value under the old key counts as missing
// and the current setting stays.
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

// Names are compared as text, not as numbers: "1.50" matches no row and loads as one stop bit.
const TNamedValue<TStopBits> StopBitsNames[] = {
    {"1", TStopBits::One}, {"1.5", TStopBits::OneAndHalf}, {"2", TStopBits::Two}};
const TNamedValue<int> DataBitsNames[] = {{"5", 5}, {"6", 6}, {"7", 7}, {"8", 8}};
const TNamedValue<TParity> ParityNames[] = {{"None", TParity::None},
                                            {"Odd", TParity::Odd},
                                            {"Even", TParity::Even},
                                            {"Mark", TParity::Mark},
                                            {"Space", TParity::Space}};
const TNamedValue<TFlowControl> FlowControlNames[] = {{"Hardware", TFlowControl::Hardware},
                                                      {"Software", TFlowControl::Software},
                                                      {"None", TFlowControl::None}};

// Linear search by value, used for storing. N comes from the array itself, so a new row needs no
// count changed. A value without a row gives the fallback: 9 data bits would be stored as "8".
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

// T is deduced from both the table and the fallback, so the two must have exactly the same type.
template <typename T, std::size_t N>
T ValueOf(const TNamedValue<T> (&table)[N], const QString &text, T fallback)
{
    const TNamedValue<T> *row = Match(table, text);
    return row ? row->Value : fallback;
}

} // namespace

QString PortSection()
{
    return QStringLiteral("ComPort");
}

void StorePortSettings(TIniFile &ini, const TLineSettings &line)
{
    const QString section = PortSection();
    ini.WriteString(section, QLatin1String(KEY_PORT), line.PortName);
    const int rate = line.BaudRate;
    // For an index other than 0 a CustomBaudRate already in the section is left there; loading
    // reads it only when BaudRate names entry 0.
    const int index = BaudRateIndex(rate);
    ini.WriteString(section, QLatin1String(KEY_BAUD_RATE), QLatin1String(BaudRateNames[index]));
    if (index == 0)
        ini.WriteString(section, QLatin1String(KEY_CUSTOM_BAUD_RATE), QString::number(rate));
    ini.WriteString(section, QLatin1String(KEY_STOP_BITS), NameOf(StopBitsNames, line.StopBits, "1"));
    ini.WriteString(section, QLatin1String(KEY_DATA_BITS), NameOf(DataBitsNames, line.DataBits, "8"));
    ini.WriteString(section, QLatin1String(KEY_PARITY), NameOf(ParityNames, line.Parity, "None"));
    ini.WriteString(section, QLatin1String(KEY_FLOW_CONTROL), NameOf(FlowControlNames, line.FlowControl, "None"));
}

void LoadPortSettings(const TIniFile &ini, TLineSettings &line)
{
    const QString section = PortSection();
    auto has = [&](const char *key) { return ini.ValueExists(section, QLatin1String(key)); };
    auto read = [&](const char *key) { return ini.ReadString(section, QLatin1String(key)); };

    if (has(KEY_PORT))
        line.PortName = read(KEY_PORT);
    if (has(KEY_BAUD_RATE)) {
        const QString text = read(KEY_BAUD_RATE);
        // -1 marks a text that matches no name and must stay distinct from 0, the custom entry.
        int index = -1;
        for (int i = 0; i < BAUD_RATE_COUNT && index < 0; ++i)
            if (text.compare(QLatin1String(BaudRateNames[i]), Qt::CaseInsensitive) == 0)
                index = i;
        // Kept for an unmatched text, and restored for a custom rate of zero or less, so
        // CustomBaudRate=-5 loads as this default.
        int rate = DEFAULT_CUSTOM_BAUD_RATE;
        if (index == 0) {
            rate = ini.ReadInteger(section, QLatin1String(KEY_CUSTOM_BAUD_RATE), DEFAULT_CUSTOM_BAUD_RATE);
            if (rate <= 0)
                rate = DEFAULT_CUSTOM_BAUD_RATE;
        } else if (index > 0) {
            rate = BaudRateOfIndex(index);
        }
        line.BaudRate = rate;
    }
    if (has(KEY_STOP_BITS))
        line.StopBits = ValueOf(StopBitsNames, read(KEY_STOP_BITS), TStopBits::One);
    if (has(KEY_DATA_BITS))
        line.DataBits = ValueOf(DataBitsNames, read(KEY_DATA_BITS), 8);
    if (has(KEY_PARITY))
        line.Parity = ValueOf(ParityNames, read(KEY_PARITY), TParity::None);
    // "Custom" and unknown texts leave the individual switches as they are.
    if (has(KEY_FLOW_CONTROL))
        if (const auto *row = Match(FlowControlNames, read(KEY_FLOW_CONTROL)))
            line.FlowControl = row->Value;
}
