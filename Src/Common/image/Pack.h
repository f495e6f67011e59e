#pragma once
// Makes a firmware image from a raw body: the body padded with 0xFF to whole
// blocks behind a header carrying the signature, the device type, the version,
// both checksums as the image checks compute them, and the descriptor.

#include "Common/image/Image.h"

#include <QByteArray>

#include <cstdint>

// The largest body an image can carry: the whole blocks that fit into
// IMAGE_MAX_SIZE behind the header (16383 blocks).
constexpr int PACK_MAX_BODY_SIZE =
    (IMAGE_MAX_SIZE - IMAGE_HEADER_SIZE) / IMAGE_BLOCK_SIZE * IMAGE_BLOCK_SIZE;

struct TPackHeader
{
    std::uint8_t TypeMajor = 0;
    std::uint8_t TypeMinor = 0;
    std::uint8_t VersionMajor = 0;
    std::uint8_t VersionMinor = 0;
    // Eight bytes, sent to the device as they stand; empty means all zero.
    QByteArray Descriptor;
};

// Throws TImageError when a body of size bytes cannot be packed: empty, or
// over PACK_MAX_BODY_SIZE once padded to whole blocks.
void CheckBodySize(qint64 size);

// Returns the whole image file for body. Throws TImageError when the body is
// empty, when it would not fit into IMAGE_MAX_SIZE once padded, or when the
// descriptor is neither empty nor eight bytes long.
QByteArray PackImage(const QByteArray &body, const TPackHeader &header);
