/*
 * Builds an image in memory in the order its checksums demand: size and descriptor checks first,
 * then the padded body, the header fields, the body checksum and last the header checksum. The
 * header starts zeroed, so fields left unset, an empty descriptor among them, stay zero.
 */
#include "Common/image/Pack.h"

#include "Common/base/Bytes.h"
#include "Common/base/Errors.h"
#include "Common/image/ImageTr.h"

namespace {

void WriteLe16(QByteArray &data, int offset, std::uint16_t value)
{
    data[offset] = char(value & 0xFF);
    data[offset + 1] = char(value >> 8);
}

qint64 PaddedSize(qint64 size)
{
    // Rounds up to whole blocks: 1 and 64 give 64, 65 gives 128.
    return (size + IMAGE_BLOCK_SIZE - 1) / IMAGE_BLOCK_SIZE * IMAGE_BLOCK_SIZE;
}

} // namespace

void CheckBodySize(qint64 size)
{
    if (size <= 0)
        throw TImageError(TImageTr::tr("Тело прошивки пусто: образ должен содержать хотя бы один блок"));
    if (PaddedSize(size) > PACK_MAX_BODY_SIZE)
        throw TImageError(
            TImageTr::tr("Тело прошивки (%1 байт) больше максимально допустимого объема (%2 байт, %3 блоков)")
                .arg(size)
                .arg(PACK_MAX_BODY_SIZE)
                .arg(PACK_MAX_BODY_SIZE / IMAGE_BLOCK_SIZE));
}

QByteArray PackImage(const QByteArray &body, const TPackHeader &header)
{
    CheckBodySize(body.size());
    const qint64 padded = PaddedSize(body.size());
    // A descriptor of another length would make the replace below shift the body away from offset
    // 24.
    if (!header.Descriptor.isEmpty() && header.Descriptor.size() != IMAGE_DESCRIPTOR_SIZE)
        throw TImageError(TImageTr::tr("Дескриптор прошивки должен занимать %1 байт, а не %2")
                              .arg(IMAGE_DESCRIPTOR_SIZE)
                              .arg(header.Descriptor.size()));

    QByteArray image(IMAGE_HEADER_SIZE, '\0');
    image.reserve(IMAGE_HEADER_SIZE + int(padded));
    image.append(body);
    image.append(int(padded - body.size()), char(0xFF));

    image[0] = 'P';
    image[1] = 'H';
    image[2] = 'I';
    SetImageIdentity(image, {header.TypeMajor, header.TypeMinor, header.VersionMajor, header.VersionMinor});
    if (!header.Descriptor.isEmpty())
        image.replace(IMAGE_DESCRIPTOR_OFFSET, IMAGE_DESCRIPTOR_SIZE, header.Descriptor);

    // Taken over the padded body, since the image checks read the 0xFF filler as part of the file.
    const std::uint16_t bodyChecksum = BodyChecksum(Bytes(image, IMAGE_HEADER_SIZE), std::size_t(padded));
    WriteLe16(image, IMAGE_BODY_CRC_OFFSET, bodyChecksum);
    // The header checksum covers bytes 0..13, the body checksum among them.
    WriteLe16(image, IMAGE_HEADER_CRC_OFFSET, HeaderChecksum(image));
    return image;
}
