/*
 * Copies the text byte by byte, writing unprintable bytes as visible escapes and doubling the
 * backslash, so that a literal \x41 in the input stays distinct from an escaped byte.
 */
#include "Common/escape.h"

#include <cstdint>
#include <cstdio>

QByteArray EscapedText(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = std::uint8_t(c);
        if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte >= 0x7F) {
            // Room for the backslash, x, two digits and the terminating zero: byte 0x1B becomes
            // \x1B.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(byte));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}
