#pragma once
// The translation context of zarnflash's own texts: TZarnflashTr::tr("...")
// for the messages, QT_TRANSLATE_NOOP("zarnflash", "...") in the commands'
// tables, shown through QCoreApplication::translate("zarnflash", ...).

#include <QCoreApplication>

struct TZarnflashTr
{
    Q_DECLARE_TR_FUNCTIONS(zarnflash)
};
