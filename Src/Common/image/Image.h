#pragma once
// The firmware image file: a 24-byte header and a body of 64-byte blocks,
// its validation and the texts derived from its header.
//
//   0  "PHI"           8  Crc16 of the body (see BodyChecksum)
//   3  device type a   10 not interpreted
//   4  device type b   14 Crc16 of bytes 0..13
//   5  version major   16 descriptor, 8 bytes, sent to the device as is
//   6  version minor   24 body, n >= 1 blocks, block k goes to address k * 64
//   7  not interpreted

#include <QByteArray>
#include <QString>

#include <cstdint>

constexpr int IMAGE_HEADER_SIZE = 24;
constexpr int IMAGE_BLOCK_SIZE = 64;
constexpr int IMAGE_MIN_SIZE = 25;
constexpr int IMAGE_MAX_SIZE = 1048576;
constexpr int IMAGE_TYPE_OFFSET = 3;    // two bytes
constexpr int IMAGE_VERSION_OFFSET = 5; // major, minor
constexpr int IMAGE_BODY_CRC_OFFSET = 8;
constexpr int IMAGE_HEADER_CRC_OFFSET = 14;
constexpr int IMAGE_DESCRIPTOR_OFFSET = 16;
constexpr int IMAGE_DESCRIPTOR_SIZE = 8;

struct TKnownType
{
    std::uint8_t TypeMajor;
    std::uint8_t TypeMinor;
    const char *Name;
};

extern const TKnownType KnownTypes[6];
// The known type with these numbers, or with this name; nullptr for none.
const TKnownType *FindKnownType(std::uint8_t major, std::uint8_t minor);
const TKnownType *FindKnownType(const QString &name);

// What the header says the image is for: the device type's two numbers and
// the firmware version.
struct TImageIdentity
{
    std::uint8_t TypeMajor = 0;
    std::uint8_t TypeMinor = 0;
    std::uint8_t VersionMajor = 0;
    std::uint8_t VersionMinor = 0;
};

// Read from and written into an image of at least IMAGE_HEADER_SIZE bytes.
TImageIdentity ImageIdentity(const QByteArray &image);
void SetImageIdentity(QByteArray &image, const TImageIdentity &identity);

// Reads and validates the firmware file at path and returns the whole file.
// Throws TImageError with the rejection message, or TFileError naming the
// file when it cannot be opened or read.
QByteArray LoadImageFile(const QString &path);

// The checks on a file's size and contents, in the order LoadImageFile runs
// them; each throws TImageError with its message.
void CheckImageSize(qint64 size);
void CheckImageContent(const QByteArray &image);

// Checksums as the header stores them. The body checksum covers the first
// (B mod 65536) bytes of a body of B bytes (all 65536 when B is a multiple of
// 65536): stored images and the device both compute it this way.
std::uint16_t HeaderChecksum(const QByteArray &image);
std::uint16_t BodyChecksum(const std::uint8_t *body, std::size_t bodySize);
std::uint16_t StoredHeaderChecksum(const QByteArray &image);
std::uint16_t StoredBodyChecksum(const QByteArray &image);

QString DeviceTypeText(std::uint8_t a, std::uint8_t b);
QString VersionText(std::uint8_t major, std::uint8_t minor);
QString DeviceTypeText(const TImageIdentity &identity);
QString VersionText(const TImageIdentity &identity);
