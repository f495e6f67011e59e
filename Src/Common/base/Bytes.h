#pragma once
// A QByteArray's contents as the unsigned bytes the checksums and the frame
// builder take.

#include <QByteArray>

#include <cstdint>

inline const std::uint8_t *Bytes(const QByteArray &data, qsizetype offset = 0)
{
    return reinterpret_cast<const std::uint8_t *>(data.constData()) + offset;
}
