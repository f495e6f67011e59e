#pragma once
// The system's own texts and formats, written out here once, byte for byte,
// for the tests to expect. Never built from the product's functions: a
// reworded message must fail a test, not change its expectation with it.

#include <QString>

namespace Texts {

// The stage messages of the upload; each is followed directly by the result text.
inline const QString EnterLoader = QStringLiteral("Ошибка при входе в режим загрузки прошивки: \r\n");
inline const QString Descriptor = QStringLiteral("Ошибка при загрузке дескриптора прошивки: \r\n");
inline const QString Verify = QStringLiteral("Ошибка при проверке загруженной прошивки: \r\n");
// The block's address (image offset - 24) as six upper-case hex digits.
inline QString Block(int address)
{
    return QStringLiteral("Ошибка при загрузке прошивки по адресу 0x%1: \r\n")
        .arg(QString::number(address, 16).toUpper(), 6, QLatin1Char('0'));
}

struct TResultText
{
    int Code;
    const char *Text;
};

// Every result code that has a text of its own.
inline const TResultText Results[] = {
    {0, "Операция выполнена успешно"},
    {-1, "Неизвестная ошибка"},
    {-2, "Устройство не ответило вовремя"},
    {-3, "Операция прервана пользователем"},
    {17, "Ошибка записи флэш-памяти"},
    {18, "Не совпадает CRC первого блока"},
    {19, "Не совпадает тип устройства"},
    {20, "Не совпадает общая CRC"},
    {21, "Указан неверный адрес флэш-памяти"},
    {22, "ERROR_LONG_PROG_PACK"},
    {23, "ERROR_CMD"},
    {24, "ERROR_LONG_EEPR"},
    {27, "Неверный пароль инженера"},
};

// The user's wording of a result code: its text, else "Ошибка #<code>".
inline QString Result(int code)
{
    for (const TResultText &result : Results)
        if (result.Code == code)
            return QString::fromUtf8(result.Text);
    return QStringLiteral("Ошибка #%1").arg(code);
}

// A log entry: local time "yyyy-mm-dd hh:nn:ss.zzz", two spaces, the
// device's text unchanged, CR LF.
inline const QString LogStamp = QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  ");
constexpr int LOG_STAMP_LENGTH = 25;

} // namespace Texts
