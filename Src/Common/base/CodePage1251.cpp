/*
 * Converts text to and from Windows-1251. Each direction first tries Qt's own converter and gives
 * its result if the converter is valid. Otherwise it walks the input one unit at a time: ASCII
 * passes through, the Cyrillic run is computed, and the rest goes through one table, indexed to
 * decode and searched to encode. Nothing is kept between calls.
 */
#include "Common/base/CodePage1251.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

const char CODE_PAGE[] = "windows-1251";

// 0x80 to 0xBF; 0xC0 to 0xFF are U+0410 to U+044F in order. The one byte
// the code page leaves undefined, 0x98, is U+0098, as ICU has it.
const char16_t HIGH[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C,
    0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A,
    0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9,
    0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

char16_t Character(unsigned char byte)
{
    if (byte < 0x80)
        return byte;
    // The letters need no table: 0xE0 gives 0x0410 + 0x20 = U+0430.
    if (byte >= 0xC0)
        return char16_t(0x0410 + (byte - 0xC0));
    // Only 0x80 to 0xBF gets here, so the index stays within 0 to 63; 0xB8 reads entry 56, U+0451.
    return HIGH[byte - 0x80];
}

// The byte of a character; 0 for none (NUL itself is handled before).
unsigned char Byte(char16_t c)
{
    if (c >= 0x0410 && c <= 0x044F)
        return static_cast<unsigned char>(0xC0 + (c - 0x0410));
    for (int i = 0; i < 64; ++i)
        if (HIGH[i] == c)
            return static_cast<unsigned char>(0x80 + i);
    // Zero can stand for "none" because both branches above give 0x80 or more.
    return 0;
}

} // namespace

QString Decode1251(QByteArrayView bytes)
{
    QStringDecoder decoder(CODE_PAGE, QStringConverter::Flag::Stateless);
    if (decoder.isValid())
        return decoder.decode(bytes);
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes)
        text += QChar(Character(static_cast<unsigned char>(byte)));
    return text;
}

QByteArray Encode1251(const QString &text, bool *complete)
{
    QStringEncoder encoder(CODE_PAGE, QStringConverter::Flag::Stateless);
    if (encoder.isValid()) {
        const QByteArray bytes = encoder.encode(text);
        if (complete)
            *complete = !encoder.hasError();
        return bytes;
    }
    QByteArray bytes;
    bytes.reserve(text.size());
    bool all = true;
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            bytes += char(c.unicode());
            continue;
        }
        const unsigned char byte = Byte(c.unicode());
        // Once false it stays false, but the loop runs on, so the result still covers the whole
        // text.
        all = all && byte != 0;
        bytes += byte != 0 ? char(byte) : '\x1A';
    }
    if (complete)
        *complete = all;
    return bytes;
}
