// Firmware image validation on arbitrary file contents, checked in memory
// with CheckImageContent. Rejections (TImageError) are expected; the fuzzer
// checks that nothing else goes wrong and that the verdict agrees with a
// reference validation written here from the file format: the same verdict,
// and on a rejection the message of the first failing check.
//
// The first input of each verdict is also written to a file and loaded with
// LoadImageFile, which must agree; reading files costs far more than the
// checks, so the others stay in memory.

#include "Common/base/Errors.h"
#include "Common/image/Image.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::uint16_t ReferenceCrc16(const std::uint8_t *data, std::size_t count)
{
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
    }
    return crc;
}

std::uint16_t Le16(const std::uint8_t *p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

// Which check rejects the contents: 0 none (accepted), else the step of the
// validation, 4 for too small up to 10 for a damaged body.
int ReferenceVerdict(const std::uint8_t *data, std::size_t size)
{
    if (size < 25)
        return 4;
    if (size > 1048576)
        return 5;
    if ((size - 24) % 64 != 0)
        return 6;
    if (data[0] != 'P' || data[1] != 'H' || data[2] != 'I')
        return 8;
    if (ReferenceCrc16(data, 14) != Le16(data + 14))
        return 9;
    const std::size_t body = size - 24;
    const std::size_t covered = body % 65536 == 0 ? 65536 : body % 65536;
    if (ReferenceCrc16(data + 24, covered) != Le16(data + 8))
        return 10;
    return 0;
}

QString ExpectedMessage(int verdict, std::size_t size)
{
    switch (verdict) {
    case 4:
        return QStringLiteral("Объем файла прошивки (%1B) меньше минимально допустимого объема (25B)")
            .arg(size);
    case 5:
        return QStringLiteral("Объем файла прошивки (%1KB) больше максимально допустимого объема (1024KB)")
            .arg(size / 1024);
    case 6: return QStringLiteral("Объем прошивки (%1 байт) не кратен 64").arg(qint64(size) - 24);
    case 8: return QStringLiteral("Сигнатура файла прошивки не опознана");
    case 9: return QStringLiteral("Заголовок файла прошивки поврежден");
    case 10: return QStringLiteral("Файл прошивки поврежден");
    default: return QString();
    }
}

[[noreturn]] void Fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "fuzz_image: %s: %s\n", what, detail.toUtf8().constData());
    std::abort();
}

// Runs one validation; returns the rejection message, empty when accepted.
template <typename F> QString Rejection(F validate)
{
    try {
        validate();
    } catch (const TImageError &e) {
        if (e.Message().isEmpty())
            Fail("rejection without a message", QString());
        return e.Message();
    }
    return QString();
}

QString FilePath()
{
    static const QString path =
        QDir::tempPath() + QStringLiteral("/fuzz_image_%1.bin").arg(::getpid());
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray contents(reinterpret_cast<const char *>(data), int(size));
    const int verdict = ReferenceVerdict(data, size);
    const QString expected = ExpectedMessage(verdict, size);

    const QString inMemory = Rejection([&] { CheckImageContent(contents); });
    if (inMemory != expected)
        Fail("CheckImageContent", QStringLiteral("got \"%1\", expected \"%2\"").arg(inMemory, expected));
    if (verdict == 0) {
        // The header texts of an accepted image.
        const TImageIdentity identity = ImageIdentity(contents);
        if (identity.TypeMajor != data[3] || identity.TypeMinor != data[4] || identity.VersionMajor != data[5]
            || identity.VersionMinor != data[6])
            Fail("ImageIdentity", QString::fromLatin1(contents.left(7).toHex()));
        if (!DeviceTypeText(identity).startsWith(QStringLiteral("Type: "))
            || VersionText(identity) != QStringLiteral("Version: %1.%2").arg(data[5]).arg(data[6]))
            Fail("header texts", DeviceTypeText(identity));
    }

    static bool viaFile[11] = {};
    if (std::exchange(viaFile[verdict], true))
        return 0;

    const QByteArray path = QFile::encodeName(FilePath());
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, data, size) != ssize_t(size) || ::close(fd) != 0)
        Fail("cannot write the input file", FilePath());
    QByteArray loaded;
    const QString fromFile = Rejection([&] { loaded = LoadImageFile(FilePath()); });
    if (fromFile != expected)
        Fail("LoadImageFile", QStringLiteral("got \"%1\", expected \"%2\"").arg(fromFile, expected));
    if (verdict == 0 && loaded != contents)
        Fail("LoadImageFile", QStringLiteral("returned other bytes than the file holds"));
    ::unlink(path.constData());
    return 0;
}
