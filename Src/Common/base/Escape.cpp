/*
 * Rewrites text byte by byte so that control bytes become visible; names go through the same
 * escaping, but only for their unsafe characters, while the runs between them are copied as UTF-8.
 */
#include "Common/base/Escape.h"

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
            // Room for the backslash, the x, two digits and the closing NUL.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(byte));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray EscapedName(const QString &name)
{
    QByteArray out;
    out.reserve(name.size());
    qsizetype kept = 0; // the start of the run of plain text not added yet
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t code = name[i].unicode();
        if (code >= 0x20 && code != '\\' && !(code >= 0x7F && code <= 0x9F))
            continue;
        // Surrogates pass the test above, so a pair stays inside one run and is converted whole.
        out += QStringView(name).mid(kept, i - kept).toUtf8();
        // U+0085 is C2 85 in UTF-8 and comes out as \xC2\x85.
        out += EscapedText(QString(name[i]).toUtf8());
        kept = i + 1;
    }
    out += QStringView(name).mid(kept).toUtf8();
    return out;
}
