#pragma once
// Windows-1251, the code page of the device's text, of the device log's own
// notes and of the settings file. Qt's converters know it where Qt is built
// with ICU (Linux); the Windows Qt has none, and a table does it there.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The text of bytes, as ICU decodes them (0x98, undefined, as U+0098).
QString Decode1251(QByteArrayView bytes);
// The bytes of text; a character the code page has no byte for becomes SUB
// (0x1A), as with ICU, and complete (when given) is set false.
QByteArray Encode1251(const QString &text, bool *complete = nullptr);
