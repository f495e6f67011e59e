/*
 * Builds firmware images and repeatable body content for tests. MakeImage starts from a zeroed
 * header, fills in the signature, type and version, then adds the checksums and the descriptor and
 * appends the body. The two body generators depend on their arguments alone, so a failing case can
 * be repeated from its seed.
 */
#include "TestImages.h"

#include "Wire.h"

#include <QRandomGenerator>

namespace {

// The image layout, written out here rather than taken from the loader.
constexpr int HEADER_SIZE = 24;
constexpr int BODY_CRC_AT = 8;
constexpr int HEADER_CRC_AT = 14; // Crc16 of bytes 0..13
constexpr int DESCRIPTOR_AT = 16;
constexpr int DESCRIPTOR_SIZE = 8;

const std::uint8_t *Bytes(const QByteArray &data)
{
    return reinterpret_cast<const std::uint8_t *>(data.constData());
}

// Low byte first: 0xBB3D is stored as 3D BB.
void PutLe16(QByteArray &data, int offset, quint16 value)
{
    data[offset] = char(value & 0xFF);
    data[offset + 1] = char(value >> 8);
}

} // namespace

QByteArray MakeImage(const QByteArray &body, quint8 typeA, quint8 typeB, quint8 major,
                     quint8 minor)
{
    QByteArray image(HEADER_SIZE, '\0');
    image[0] = 'P';
    image[1] = 'H';
    image[2] = 'I';
    image[3] = char(typeA);
    image[4] = char(typeB);
    image[5] = char(major);
    image[6] = char(minor);
    PutLe16(image, BODY_CRC_AT, Wire::BodyCrc(Bytes(body), std::size_t(body.size()), std::size_t(body.size())));
    // Must follow the body checksum, whose bytes 8 and 9 lie in the range summed here. The
    // descriptor starts at 16, outside that range, so it can be written afterwards.
    PutLe16(image, HEADER_CRC_AT, Wire::Crc16(Bytes(image), HEADER_CRC_AT));
    const char descriptor[DESCRIPTOR_SIZE] = {char(typeA), char(typeB), char(major), char(minor), 'Z', 'R', 'N', 0};
    image.replace(DESCRIPTOR_AT, DESCRIPTOR_SIZE, QByteArray(descriptor, DESCRIPTOR_SIZE));
    return image + body;
}

QByteArray PatternBody(int blocks, quint32 seed)
{
    QByteArray body(blocks * Wire::BLOCK_SIZE, '\0');
    // Unsigned arithmetic wraps at 32 bits. The multiplier is odd, so different seeds give
    // different starting states.
    quint32 state = seed * 2654435761u + 1;
    for (int i = 0; i < body.size(); ++i) {
        state = state * 1664525u + 1013904223u; // LCG; the high byte is well mixed
        body[i] = char(state >> 24);
    }
    return body;
}

QByteArray RandomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator random(seed);
    for (char &c : bytes)
        c = char(random.bounded(256));
    return bytes;
}
