/*
 * Turns a transaction's result code into text through one switch, with a numbered fallback laid
 * over it for codes the switch lacks.
 */
#include "Common/wire/ResultText.h"

#include "Common/wire/ZarnProtocol.h"
#include "Common/wire/WireTr.h"

QString ResultMessage(int code)
{
    switch (code) {
    case ERR_SUCCESS: return TWireTr::tr("Операция выполнена успешно");
    case ERR_NO_REPLY: return TWireTr::tr("Устройство не ответило вовремя");
    case ERR_UNKNOWN: return TWireTr::tr("Неизвестная ошибка");
    case ERR_CANCELLED: return TWireTr::tr("Операция прервана пользователем");
    case DEV_ERR_FLASH_WRITE: return TWireTr::tr("Ошибка записи флэш-памяти");
    case DEV_ERR_FIRST_BLOCK_CRC: return TWireTr::tr("Не совпадает CRC первого блока");
    case DEV_ERR_DEVICE_TYPE: return TWireTr::tr("Не совпадает тип устройства");
    case DEV_ERR_TOTAL_CRC: return TWireTr::tr("Не совпадает общая CRC");
    case DEV_ERR_ADDRESS: return TWireTr::tr("Указан неверный адрес флэш-памяти");
    // This and the next two are bare identifiers kept out of tr(), so they read the same in every
    // language.
    case DEV_ERR_LONG_PROG_PACK: return QStringLiteral("ERROR_LONG_PROG_PACK");
    case DEV_ERR_CMD: return QStringLiteral("ERROR_CMD");
    case DEV_ERR_LONG_EEPR: return QStringLiteral("ERROR_LONG_EEPR");
    case DEV_ERR_PASSWORD: return TWireTr::tr("Неверный пароль инженера");
    default: return QString();
    }
}

QString ErrorText(int code)
{
    // An empty text marks an unknown code: 17 gives its own wording, while 25 has no case and gets
    // the fallback with 25 in place of %1.
    const QString text = ResultMessage(code);
    return text.isEmpty() ? TWireTr::tr("Ошибка #%1").arg(code) : text;
}
