/*
 * Judges whether a byte array is an acceptable firmware image, and reads or writes the header
 * fields that identify it. LoadImageFile is the entry from disk: it hands the size check to the
 * file reader, then runs CheckImageContent on the bytes that came back. The checks go from size to
 * signature to the two checksums and throw at the first failure. The field accessors do no bounds
 * check, so an image must have passed the size check, or been built with a full header, before
 * they touch it.
 */
#include "Common/image/Image.h"

#include "Common/base/Bytes.h"
#include "Common/base/Crc.h"
#include "Common/base/Errors.h"
#include "Common/base/ReadFile.h"
#include "Common/image/ImageTr.h"

const TKnownType KnownTypes[6] = {
    {85, 77, "RTK3817-C42"}, {81, 85, "RTK3817-2"}, {197, 34, "DSE-731-MAX"},
    {86, 85, "HNT5962-3"},   {35, 83, "HNT5947"},   {83, 75, "GPA7390-TFT"},
};

namespace {

std::uint16_t ReadLe16(const QByteArray &data, int offset)
{
    // Without the unsigned casts a byte above 0x7F could sign-extend and spoil the high half;
    // bytes 0x34 0x12 give 0x1234.
    return std::uint16_t(std::uint8_t(data[offset]) | (std::uint8_t(data[offset + 1]) << 8));
}

} // namespace

void CheckImageSize(qint64 size)
{
    if (size < IMAGE_MIN_SIZE)
        throw TImageError(
            TImageTr::tr("Объем файла прошивки (%1B) меньше минимально допустимого объема (%2B)")
                .arg(size)
                .arg(IMAGE_MIN_SIZE));
    if (size > IMAGE_MAX_SIZE)
        throw TImageError(
            TImageTr::tr("Объем файла прошивки (%1KB) больше максимально допустимого объема (%2KB)")
                .arg(size / 1024)
                .arg(IMAGE_MAX_SIZE / 1024));
    // A 25-byte file passes the minimum yet fails here, as 1 is not a multiple of 64; the smallest
    // file accepted is 88 bytes.
    if ((size - IMAGE_HEADER_SIZE) % IMAGE_BLOCK_SIZE != 0)
        throw TImageError(TImageTr::tr("Объем прошивки (%1 байт) не кратен %2")
                              .arg(size - IMAGE_HEADER_SIZE)
                              .arg(IMAGE_BLOCK_SIZE));
}

void CheckImageContent(const QByteArray &image)
{
    CheckImageSize(image.size());
    if (!image.startsWith("PHI"))
        throw TImageError(TImageTr::tr("Сигнатура файла прошивки не опознана"));
    // The header goes first because its checksum also covers the stored body checksum, which the
    // next comparison relies on.
    if (HeaderChecksum(image) != StoredHeaderChecksum(image))
        throw TImageError(TImageTr::tr("Заголовок файла прошивки поврежден"));
    if (BodyChecksum(Bytes(image) + IMAGE_HEADER_SIZE, std::size_t(image.size() - IMAGE_HEADER_SIZE))
        != StoredBodyChecksum(image))
        throw TImageError(TImageTr::tr("Файл прошивки поврежден"));
}

QByteArray LoadImageFile(const QString &path)
{
    if (path.isEmpty())
        throw TImageError(TImageTr::tr("Не указан файл прошивки"));
    if (FileMissing(path))
        throw TImageError(TImageTr::tr("Файл прошивки не существует"));

    const QByteArray image = ReadWholeFile(path, TImageTr::tr("файл прошивки"), CheckImageSize);
    CheckImageContent(image);
    return image;
}

std::uint16_t HeaderChecksum(const QByteArray &image)
{
    return Crc16(Bytes(image), IMAGE_HEADER_CRC_OFFSET);
}

// For a body of 65600 bytes (1025 blocks) the remainder is 64, so just the first block is summed.
std::uint16_t BodyChecksum(const std::uint8_t *body, std::size_t bodySize)
{
    // A 16-bit count: 65536 bytes wrap to 0, which Crc16 takes as 65536.
    return Crc16(body, std::uint16_t(bodySize % 65536));
}

std::uint16_t StoredHeaderChecksum(const QByteArray &image)
{
    return ReadLe16(image, IMAGE_HEADER_CRC_OFFSET);
}

std::uint16_t StoredBodyChecksum(const QByteArray &image)
{
    return ReadLe16(image, IMAGE_BODY_CRC_OFFSET);
}

const TKnownType *FindKnownType(std::uint8_t major, std::uint8_t minor)
{
    for (const TKnownType &type : KnownTypes)
        if (type.TypeMajor == major && type.TypeMinor == minor)
            return &type;
    return nullptr;
}

const TKnownType *FindKnownType(const QString &name)
{
    for (const TKnownType &type : KnownTypes)
        if (name == QLatin1String(type.Name))
            return &type;
    return nullptr;
}

// Types 85 and 77 read "Type: RTK3817-C42"; a pair outside the table, such as 1 and 2, reads
// "Type: 1.2".
QString DeviceTypeText(std::uint8_t a, std::uint8_t b)
{
    if (const TKnownType *type = FindKnownType(a, b))
        return QStringLiteral("Type: ") + QString::fromLatin1(type->Name);
    return QString::asprintf("Type: %d.%d", a, b);
}

QString VersionText(std::uint8_t major, std::uint8_t minor)
{
    return QString::asprintf("Version: %d.%d", major, minor);
}

TImageIdentity ImageIdentity(const QByteArray &image)
{
    const auto byte = [&image](int offset) { return std::uint8_t(image[offset]); };
    return {byte(IMAGE_TYPE_OFFSET), byte(IMAGE_TYPE_OFFSET + 1), byte(IMAGE_VERSION_OFFSET),
            byte(IMAGE_VERSION_OFFSET + 1)};
}

// Leaves the stored header checksum alone although it covers these four bytes, so a caller must
// recompute it afterwards, as PackImage does.
void SetImageIdentity(QByteArray &image, const TImageIdentity &identity)
{
    image[IMAGE_TYPE_OFFSET] = char(identity.TypeMajor);
    image[IMAGE_TYPE_OFFSET + 1] = char(identity.TypeMinor);
    image[IMAGE_VERSION_OFFSET] = char(identity.VersionMajor);
    image[IMAGE_VERSION_OFFSET + 1] = char(identity.VersionMinor);
}

QString DeviceTypeText(const TImageIdentity &identity)
{
    return DeviceTypeText(identity.TypeMajor, identity.TypeMinor);
}

QString VersionText(const TImageIdentity &identity)
{
    return VersionText(identity.VersionMajor, identity.VersionMinor);
}
