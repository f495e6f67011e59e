#include "TestImages.h"

#include "Common/crc.h"
#include "Common/image.h"

namespace {

void PutLe16(QByteArray &data, int offset, quint16 value)
{
    data[offset] = char(value & 0xFF);
    data[offset + 1] = char(value >> 8);
}

} // namespace

QByteArray MakeImage(const QByteArray &body, quint8 typeA, quint8 typeB, quint8 major,
                     quint8 minor)
{
    QByteArray image(IMAGE_HEADER_SIZE, '\0');
    image[0] = 'P';
    image[1] = 'H';
    image[2] = 'I';
    image[3] = char(typeA);
    image[4] = char(typeB);
    image[5] = char(major);
    image[6] = char(minor);
    PutLe16(image, IMAGE_BODY_CRC_OFFSET,
            BodyChecksum(reinterpret_cast<const std::uint8_t *>(body.constData()),
                         std::size_t(body.size())));
    PutLe16(image, IMAGE_HEADER_CRC_OFFSET,
            Crc16(reinterpret_cast<const std::uint8_t *>(image.constData()),
                  IMAGE_HEADER_CRC_OFFSET));
    const char descriptor[IMAGE_DESCRIPTOR_SIZE] = {char(typeA), char(typeB), char(major),
                                                    char(minor), 'Z', 'R', 'N', 0};
    image.replace(IMAGE_DESCRIPTOR_OFFSET, IMAGE_DESCRIPTOR_SIZE,
                  QByteArray(descriptor, IMAGE_DESCRIPTOR_SIZE));
    return image + body;
}

QByteArray PatternBody(int blocks, quint32 seed)
{
    QByteArray body(blocks * IMAGE_BLOCK_SIZE, '\0');
    quint32 state = seed * 2654435761u + 1;
    for (int i = 0; i < body.size(); ++i) {
        state = state * 1664525u + 1013904223u; // LCG; the high byte is well mixed
        body[i] = char(state >> 24);
    }
    return body;
}
