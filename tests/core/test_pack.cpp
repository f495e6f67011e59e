// PackImage: the images it makes pass every image check, carry the body
// padded with 0xFF, the header fields and the descriptor where the upload
// reads them, and it refuses bodies that cannot make a valid image.

#include "Common/base/Crc.h"
#include "Common/base/Errors.h"
#include "Common/image/Image.h"
#include "Common/image/Pack.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// The seed alone fixes the bytes, so a failing row repeats with the same data. Size 0 gives an
// empty array and skips the write to the last byte.
QByteArray RandomBody(int size, quint32 seed)
{
    QByteArray body(size, '\0');
    QRandomGenerator random(seed);
    for (char &c : body)
        c = char(random.bounded(256));
    // A body that ends in padding-like bytes would hide a padding error.
    if (size > 0)
        body[size - 1] = 0x5A;
    return body;
}

// Plain char may be signed: without the cast a byte of 0x80 or more would widen to a negative int.
// The offset must lie inside data.
std::uint8_t At(const QByteArray &data, int offset)
{
    return std::uint8_t(data[offset]);
}

} // namespace

// Qt Test runs a slot once per row of the _data slot that shares its name. The class has no
// fields, so no test depends on another having run.
class TestPack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void packsValidImages_data();
    void packsValidImages();
    void checksumExtentOverOneBank();
    void descriptorAndHeaderFields();
    void refusesBodies_data();
    void refusesBodies();
};

// Expected blocks are the body size divided by 64, rounded up: 63 and 64 give 1, 65 gives 2, 65537
// gives 1025. The largest body is 16383 * 64 = 1048512 bytes, and one byte less still rounds up to
// 16383.
void TestPack::packsValidImages_data()
{
    QTest::addColumn<int>("bodySize");
    QTest::addColumn<int>("blocks");
    QTest::newRow("one byte") << 1 << 1;
    QTest::newRow("one byte short of a block") << 63 << 1;
    QTest::newRow("one block") << 64 << 1;
    QTest::newRow("one byte over a block") << 65 << 2;
    QTest::newRow("64 KiB") << 65536 << 1024;
    QTest::newRow("64 KiB and a byte") << 65537 << 1025;
    QTest::newRow("largest body") << PACK_MAX_BODY_SIZE << 16383;
    QTest::newRow("largest body less a byte") << PACK_MAX_BODY_SIZE - 1 << 16383;
}

void TestPack::packsValidImages()
{
    QFETCH(int, bodySize);
    QFETCH(int, blocks);
    const QByteArray body = RandomBody(bodySize, quint32(bodySize));
    const QByteArray image = PackImage(body, {85, 77, 1, 7, {}});

    QCOMPARE(image.size(), IMAGE_HEADER_SIZE + blocks * IMAGE_BLOCK_SIZE);
    QVERIFY(image.size() <= IMAGE_MAX_SIZE);
    CheckImageContent(image); // throws with the check's message if any fails
    QCOMPARE(image.mid(IMAGE_HEADER_SIZE, bodySize), body);
    // Taken to the end of the image, so surplus bytes would show as well as wrong ones. A 65-byte
    // body leaves 128 - 65 = 63 bytes of 0xFF, a 64-byte body none.
    const QByteArray padding = image.mid(IMAGE_HEADER_SIZE + bodySize);
    QCOMPARE(padding, QByteArray(blocks * IMAGE_BLOCK_SIZE - bodySize, char(0xFF)));
}

// Past 65536 body bytes the stored checksum covers (B mod 65536) bytes of
// the padded body: 64 for a body of 1025 blocks, all 65536 for 1024 blocks.
void TestPack::checksumExtentOverOneBank()
{
    // One byte past 65536 pads to 1025 * 64 = 65600 bytes, and 65600 mod 65536 leaves 64.
    const QByteArray body = RandomBody(65536 + 1, 7);
    const QByteArray image = PackImage(body, {});
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(image.constData()) + IMAGE_HEADER_SIZE;
    QCOMPARE(StoredBodyChecksum(image), Crc16(bytes, 64));

    const QByteArray bank = PackImage(RandomBody(65536, 8), {});
    const auto *bankBytes = reinterpret_cast<const std::uint8_t *>(bank.constData()) + IMAGE_HEADER_SIZE;
    QCOMPARE(StoredBodyChecksum(bank), Crc16(bankBytes, 0)); // 0 counts 65536
    // Shows that the extent follows the body size: a fixed 64 bytes would satisfy the first image
    // but not this one.
    QVERIFY(StoredBodyChecksum(bank) != Crc16(bankBytes, 64));
}

void TestPack::descriptorAndHeaderFields()
{
    // Eight different bytes, so a shifted or reordered copy cannot compare equal.
    const QByteArray descriptor = QByteArray::fromHex("0011223344556677");
    const QByteArray image = PackImage(QByteArray(100, 'x'), {35, 83, 2, 10, descriptor});
    QCOMPARE(image.left(3), QByteArray("PHI"));
    QCOMPARE(At(image, 3), 35);
    QCOMPARE(At(image, 4), 83);
    QCOMPARE(DeviceTypeText(At(image, 3), At(image, 4)), QStringLiteral("Type: HNT5947"));
    // The second number is printed as a whole decimal: byte 10 reads as 2.10, not 2.1.
    QCOMPARE(VersionText(At(image, 5), At(image, 6)), QStringLiteral("Version: 2.10"));
    QCOMPARE(image.mid(IMAGE_DESCRIPTOR_OFFSET, IMAGE_DESCRIPTOR_SIZE), descriptor);
    QCOMPARE(At(image, 7), 0);
    QCOMPARE(image.mid(10, 4), QByteArray(4, '\0'));

    // Same input but for the descriptor, so any difference between the two images comes from it.
    // An empty descriptor is accepted and stored as eight zeros.
    const QByteArray plain = PackImage(QByteArray(100, 'x'), {35, 83, 2, 10, {}});
    QCOMPARE(plain.mid(IMAGE_DESCRIPTOR_OFFSET, IMAGE_DESCRIPTOR_SIZE), QByteArray(8, '\0'));
    // The descriptor is outside both checksums.
    QCOMPARE(plain.left(IMAGE_DESCRIPTOR_OFFSET), image.left(IMAGE_DESCRIPTOR_OFFSET));
}

void TestPack::refusesBodies_data()
{
    QTest::addColumn<int>("bodySize");
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << 0 << QByteArray()
                           << QStringLiteral("Тело прошивки пусто: образ должен содержать хотя бы один блок");
    QTest::newRow("one byte over the largest") << PACK_MAX_BODY_SIZE + 1 << QByteArray()
        << QStringLiteral("Тело прошивки (1048513 байт) больше максимально допустимого объема (1048512 байт, 16383 блоков)");
    // A body as large as a whole image is refused because the header must fit within the same
    // limit.
    QTest::newRow("the whole size limit") << IMAGE_MAX_SIZE << QByteArray()
        << QStringLiteral("Тело прошивки (1048576 байт) больше максимально допустимого объема (1048512 байт, 16383 блоков)");
    // The 64-byte body is valid by itself, which leaves the descriptor's length as the only reason
    // to refuse.
    QTest::newRow("short descriptor") << 64 << QByteArray(7, '\1')
        << QStringLiteral("Дескриптор прошивки должен занимать 8 байт, а не 7");
}

void TestPack::refusesBodies()
{
    QFETCH(int, bodySize);
    QFETCH(QByteArray, descriptor);
    QFETCH(QString, message);
    try {
        // Reaching the next line means nothing was thrown. Only TImageError is caught, so an
        // exception of an unrelated type does not pass for a refusal.
        PackImage(QByteArray(bodySize, '\0'), {1, 2, 3, 4, descriptor});
        QFAIL("the body was packed");
    } catch (const TImageError &e) {
        QCOMPARE(e.Message(), message);
    }
}

QTEST_GUILESS_MAIN(TestPack)
#include "test_pack.moc"
