#include "Common/wire/ResultText.h"

#include "Common/wire/ZarnProtocol.h"

QString ResultMessage(int code)
{
    switch (code) {
    case ERR_SUCCESS: return QStringLiteral("Операция выполнена успешно");
    case ERR_NO_REPLY: return QStringLiteral("Устройство не ответило вовремя");
    case ERR_UNKNOWN: return QStringLiteral("Неизвестная ошибка");
    case ERR_CANCELLED: return QStringLiteral("Операция прервана пользователем");
    case DEV_ERR_FLASH_WRITE: return QStringLiteral("Ошибка записи флэш-памяти");
    case DEV_ERR_FIRST_BLOCK_CRC: return QStringLiteral("Не совпадает CRC первого блока");
    case DEV_ERR_DEVICE_TYPE: return QStringLiteral("Не совпадает тип устройства");
    case DEV_ERR_TOTAL_CRC: return QStringLiteral("Не совпадает общая CRC");
    case DEV_ERR_ADDRESS: return QStringLiteral("Указан неверный адрес флэш-памяти");
    case DEV_ERR_LONG_PROG_PACK: return QStringLiteral("ERROR_LONG_PROG_PACK");
    case DEV_ERR_CMD: return QStringLiteral("ERROR_CMD");
    case DEV_ERR_LONG_EEPR: return QStringLiteral("ERROR_LONG_EEPR");
    case DEV_ERR_PASSWORD: return QStringLiteral("Неверный пароль инженера");
    default: return QString();
    }
}

QString ErrorText(int code)
{
    const QString text = ResultMessage(code);
    return text.isEmpty() ? QString::asprintf("Ошибка #%d", code) : text;
}
