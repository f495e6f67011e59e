// Checksums, request frame layout and the firmware image checks.

#include "Common/base/Bytes.h"
#include "Common/wire/ZarnProtocol.h"
#include "Common/base/Crc.h"
#include "Common/base/Errors.h"
#include "Common/image/Image.h"
#include "TestImages.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A well-formed image with a body of the given number of bytes.
QByteArray Image(int bodySize)
{
    // The size is turned into whole blocks by integer division, so it should be a multiple of the
    // block size; a remainder is dropped silently.
    return MakeImage(PatternBody(bodySize / IMAGE_BLOCK_SIZE));
}

// Recomputes the header checksum over bytes 0 to 13 and stores it low byte first in bytes 14 and
// 15. A test that alters the signature or the stored body checksum uses this so that the header
// check cannot be what rejects the file.
QByteArray Reheader(QByteArray image)
{
    const quint16 header = Crc16(Bytes(image), 14);
    image[14] = char(header & 0xFF);
    image[15] = char(header >> 8);
    return image;
}

// A file that exists under a path longer than PATH_MAX: made folder by
// folder through descriptors, as no call takes the whole path. Removed the
// same way, which the temporary folder's own cleanup could not do.
class TDeepFile
{
public:
    // Descends one folder at a time, holding a single descriptor and naming the next folder
    // relative to it, so no call sees more than 200 bytes of path. FPath only records the full
    // name. Each level adds 201 bytes: with a root of 20 bytes and a PATH_MAX of 4096, level 20
    // gives 4040 and level 21 gives 4241, which ends the loop.
    TDeepFile(const QString &root, const QByteArray &contents) : FRoot(QFile::encodeName(root))
    {
        int fd = ::open(FRoot.constData(), O_RDONLY | O_DIRECTORY);
        FPath = FRoot;
        while (fd >= 0 && FPath.size() <= PATH_MAX) {
            if (::mkdirat(fd, FOLDER.constData(), 0700) != 0)
                break;
            const int next = ::openat(fd, FOLDER.constData(), O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
            FPath += '/' + FOLDER;
            ++FDepth;
        }
        if (fd < 0)
            return;
        const int file = ::openat(fd, "fw.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // A short write counts as failure too, so IsOk() vouches for the complete contents.
        FOk = file >= 0 && ::write(file, contents.constData(), size_t(contents.size())) == contents.size();
        if (file >= 0)
            ::close(file);
        ::close(fd);
        FPath += "/fw.bin";
    }
    ~TDeepFile()
    {
        // Each pass walks down again from the root. The deepest pass removes the file, and every
        // shallower one removes the folder below it, which the pass before has just emptied. With
        // FDepth 2: enter two levels and delete fw.bin, enter one and remove the second folder,
        // enter none and remove the first. The root itself stays for its owner.
        for (int depth = FDepth; depth >= 0; --depth) {
            int fd = ::open(FRoot.constData(), O_RDONLY | O_DIRECTORY);
            for (int i = 0; i < depth && fd >= 0; ++i) {
                const int next = ::openat(fd, FOLDER.constData(), O_RDONLY | O_DIRECTORY);
                ::close(fd);
                fd = next;
            }
            if (fd < 0)
                return;
            if (depth == FDepth)
                ::unlinkat(fd, "fw.bin", 0);
            else
                ::unlinkat(fd, FOLDER.constData(), AT_REMOVEDIR);
            ::close(fd);
        }
    }
    // Tests must check this first: without a path over the limit the file would open normally and
    // the case would prove nothing.
    bool IsOk() const { return FOk && FPath.size() > PATH_MAX; }
    QString Path() const { return QFile::decodeName(FPath); }

private:
    // 200 bytes keep each name under NAME_MAX, so only the length of the whole path can be
    // refused.
    inline static const QByteArray FOLDER = QByteArray(200, 'd');
    QByteArray FRoot;
    QByteArray FPath;
    // Number of folder levels below FRoot; the destructor relies on it to find its way back down.
    int FDepth = 0;
    bool FOk = false;
};

} // namespace

// Qt Test runs the private slots as tests and takes the rows for a slot from the one of the same
// name with _data appended, so the two must be renamed together.
class TestChecksumsImage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checksumCheckValues()
    {
        // The customary check string: its result depends on polynomial, bit order, initial value
        // and final XOR together, so a change to one of them shows here.
        const QByteArray digits("123456789");
        QCOMPARE(Crc8(Bytes(digits), 9), std::uint8_t(0xA1));
        QCOMPARE(Crc16(Bytes(digits), 9), std::uint16_t(0xBB3D));
    }

    void zeroCountMeansFullRange()
    {
        // The buffer must really hold 65536 bytes, since a count of 0 makes Crc16 read that many.
        QByteArray data(65536, '\0');
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i * 31 + 5);
        // A count of 0 runs over 256 / 65536 bytes: never the empty checksum.
        QCOMPARE(Crc8(Bytes(data), 0), std::uint8_t(Reflected(data, 256, 0x8C)));
        QCOMPARE(Crc16(Bytes(data), 0), std::uint16_t(Reflected(data, 65536, 0xA001)));
        // Rules out a count of 0 being taken as the largest 16-bit value, which would leave out
        // the last byte.
        QVERIFY(Crc16(Bytes(data), 0) != Crc16(Bytes(data), 65535));
    }

    void requestFrames_data()
    {
        QTest::addColumn<int>("payloadLength");
        QTest::addColumn<QByteArray>("expectedStart");
        QTest::addColumn<int>("expectedSize");
        // The one row that gives the whole frame: L is 1 because it counts the command code, 36 is
        // the checksum of the first two bytes and 5e that of the code alone.
        QTest::newRow("enter loader, no payload") << 0 << QByteArray::fromHex("ce0136015e") << 5;
        // L is 0x44, that is 68: the code and 67 payload bytes. The four bytes L does not count
        // make it 72. Only the start is given here, as requestFrames recomputes the checksums.
        QTest::newRow("block, 67 bytes") << 67 << QByteArray::fromHex("ce44") << 72;
        QTest::newRow("largest, 68 bytes") << 68 << QByteArray::fromHex("ce45") << 73;
    }

    void requestFrames()
    {
        QFETCH(int, payloadLength);
        QFETCH(QByteArray, expectedStart);
        QFETCH(int, expectedSize);
        QByteArray payload(payloadLength, '\0');
        // Values 1, 2, 3 and so on differ from each other and from zero, so a lost, shifted or
        // swapped byte shows in the final comparison.
        for (int i = 0; i < payloadLength; ++i)
            payload[i] = char(i + 1);
        std::uint8_t frame[MAX_FRAME_SIZE];
        const auto size = BuildFrame(HOST_START, payloadLength == 0 ? CMD_ENTER_LOADER : CMD_WRITE_BLOCK,
                                     Bytes(payload), std::uint8_t(payloadLength), frame);
        const QByteArray bytes(reinterpret_cast<const char *>(frame), int(size));
        QCOMPARE(int(size), expectedSize);
        QVERIFY2(bytes.startsWith(expectedStart), bytes.toHex(' ').constData());
        QCOMPARE(frame[2], Crc8(frame, 2));
        // The trailing checksum leaves out the start byte, L, the header checksum and itself. In
        // the 73-byte frame it covers 69 bytes, indexes 3 to 71, and sits at index 72.
        QCOMPARE(frame[size - 1], Crc8(frame + 3, std::uint8_t(size - 4)));
        QCOMPARE(bytes.mid(4, payloadLength), payload);
    }

    void validation_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected"); // empty: accepted

        // The smallest file that passes: a 24-byte header and one block of 64. The rows below each
        // spoil a copy of it.
        const QByteArray good88 = Image(64);
        // Each size limit from both sides: 24 | 25 bytes, 87 | 88, 88 | 89,
        // 1048576 | 1048577, and the largest valid file | one block more.
        QTest::newRow("24 bytes") << QByteArray(24, 'P')
                                  << "Объем файла прошивки (24B) меньше минимально допустимого объема (25B)";
        QTest::newRow("25 bytes, past the minimum") << QByteArray(25, 'P') << "Объем прошивки (1 байт) не кратен 64";
        QTest::newRow("89 bytes") << QByteArray(89, 'P') << "Объем прошивки (65 байт) не кратен 64";
        // Less the header this is 1048576 bytes, exactly 16384 blocks, so only the size limit can
        // refuse it. The text shows 1024KB on both sides because the size is divided by 1024 and
        // rounded down.
        QTest::newRow("largest plus one block, 1048600 bytes")
            << QByteArray(1048600, 'P') << "Объем файла прошивки (1024KB) больше максимально допустимого объема (1024KB)";
        QTest::newRow("1049599 bytes, 1024 KB rounded down")
            << QByteArray(1049599, 'P') << "Объем файла прошивки (1024KB) больше максимально допустимого объема (1024KB)";
        QTest::newRow("1049600 bytes, 1025 KB")
            << QByteArray(1049600, 'P') << "Объем файла прошивки (1025KB) больше максимально допустимого объема (1024KB)";
        QTest::newRow("100 bytes") << QByteArray(100, 'P') << "Объем прошивки (76 байт) не кратен 64";
        QTest::newRow("87 bytes") << QByteArray(87, 'P') << "Объем прошивки (63 байт) не кратен 64";
        // Both too large and not whole blocks (1048553 bytes of body): the row also fixes that the
        // size limit is reported first.
        QTest::newRow("1048577 bytes")
            << QByteArray(1048577, 'P')
            << "Объем файла прошивки (1024KB) больше максимально допустимого объема (1024KB)";
        QTest::newRow("1048576 bytes, not whole blocks")
            << QByteArray(1048576, 'P') << "Объем прошивки (1048552 байт) не кратен 64";
        // The header checksum is left stale on purpose: the signature message is still expected,
        // so the signature has to be checked before the header.
        QByteArray lower = good88;
        lower.replace(0, 3, "phi");
        QTest::newRow("lower-case signature") << lower << "Сигнатура файла прошивки не опознана";
        QByteArray header = good88;
        header[5] = 2;
        QTest::newRow("header changed") << header << "Заголовок файла прошивки поврежден";
        QByteArray body = good88;
        body[40] = char(body[40] ^ 0x01);
        QTest::newRow("body byte flipped") << body << "Файл прошивки поврежден";
        QByteArray stored = good88;
        stored[8] = char(stored[8] ^ 0xFF);
        // Bytes 8 and 9 hold the stored body checksum and lie inside the range of the header
        // checksum. Without Reheader the file would be refused for its header and the body
        // comparison never reached.
        QTest::newRow("body checksum wrong") << Reheader(stored) << "Файл прошивки поврежден";

        // One byte off, the rest of the file right (its header checksum made
        // to match): a check that looks at part of the signature, or at one
        // byte too few of the header or the body, lets one of these pass.
        const char *const signatures[] = {"PHJ", "PHH", "PH ", "PHi", "PH\0", "QHI", "pHI", "PII", "PhI", "IHP"};
        for (const char *signature : signatures) {
            QByteArray near = good88;
            // The explicit length of 3 keeps the zero byte of "PH\0", which a plain C string
            // conversion would cut off. The row name below spells it out as text for the same
            // reason.
            near.replace(0, 3, QByteArray(signature, 3));
            QTest::newRow(qPrintable(QStringLiteral("signature \"%1\"").arg(QString::fromLatin1(QByteArray(signature, 3)).replace(QChar(0), QLatin1String("\\0")))))
                << Reheader(near) << "Сигнатура файла прошивки не опознана";
        }
        // Bytes 3 to 13 are covered by the header checksum and 14 and 15 are the checksum itself,
        // so a flip in either group must break the match. Reheader is left out here, as it would
        // repair the damage.
        for (int at = 3; at < 16; ++at) {
            QByteArray near = good88;
            near[at] = char(near[at] ^ 0x01);
            QTest::newRow(qPrintable(QStringLiteral("header byte %1 off by one bit").arg(at)))
                << near << "Заголовок файла прошивки поврежден";
        }
        // The first and the last body byte of the 88-byte file, which catch a range that starts
        // late or ends early.
        for (const int at : {24, 87}) {
            QByteArray near = good88;
            near[at] = char(near[at] ^ 0x80);
            QTest::newRow(qPrintable(QStringLiteral("body byte %1 off by one bit").arg(at)))
                << near << "Файл прошивки поврежден";
        }
        for (const int at : {8, 9}) {
            QByteArray near = good88;
            near[at] = char(near[at] ^ 0x01);
            QTest::newRow(qPrintable(QStringLiteral("stored body checksum byte %1 off by one").arg(at)))
                << Reheader(near) << "Файл прошивки поврежден";
        }

        QTest::newRow("smallest, 88 bytes") << good88 << QString();
        // 16383 blocks and the header. One block more makes 1048600 bytes, over the limit of
        // 1048576.
        QTest::newRow("largest, 1048536 bytes") << Image(1048512) << QString();
        QTest::newRow("body of 65536 bytes") << Image(65536) << QString();
        QTest::newRow("body of 65600 bytes") << Image(65600) << QString();
    }

    void validation()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("firmware.bin");
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(file), file.size());
        // Closing flushes the buffered bytes; LoadImageFile opens the file anew by its path and
        // must find all of them.
        out.close();

        // Both outcomes are checked in each row: a return is right only if no message is expected,
        // and an exception in a row that should pass fails against the empty text.
        try {
            const QByteArray image = LoadImageFile(path);
            QVERIFY2(expected.isEmpty(), "accepted a file that must be rejected");
            QCOMPARE(image, file); // the whole file is the image
        } catch (const TImageError &e) {
            QCOMPARE(e.Message(), expected);
        }
    }

    void bodyChecksumExtent()
    {
        // Past 65535 bytes the 16-bit count wraps: a body one block longer
        // than 65536 bytes is covered by its first 64 bytes only, a body of
        // exactly 65536 bytes in full.
        const QByteArray wrapped = Image(65600);
        // 65600 mod 65536 is 64, so the stored value must equal the checksum of the first block
        // after the header.
        QCOMPARE(StoredBodyChecksum(wrapped), Crc16(Bytes(wrapped) + 24, 64));
        QByteArray tail = wrapped;
        tail[24 + 65599] = char(tail[24 + 65599] ^ 0xFF);
        QCOMPARE(LoadImageFileFromBytes(tail), QString()); // bytes past the covered extent are not checked

        const QByteArray full = Image(65536);
        QByteArray last = full;
        // The last body byte. Here the count wraps to 0, which stands for all 65536 bytes, so the
        // change must be noticed.
        last[24 + 65535] = char(last[24 + 65535] ^ 0xFF);
        QCOMPARE(LoadImageFileFromBytes(last), QStringLiteral("Файл прошивки поврежден"));
    }

    void fileLayerErrors_data()
    {
        // The kind is a key that fileLayerErrors turns into a path, since the temporary folder
        // does not exist yet when the rows are built.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty path") << "empty" << "Не указан файл прошивки";
        QTest::newRow("missing file") << "missing" << "Файл прошивки не существует";
        QTest::newRow("a folder") << "folder" << "Не удалось открыть файл прошивки %1: это папка";
        // There, but out of the system's reach: its real reason, not "missing".
        QTest::newRow("a path over PATH_MAX") << "deep" << "Не удалось открыть файл прошивки %1: слишком длинный путь";
        QTest::newRow("a name over NAME_MAX") << "long name" << "Не удалось открыть файл прошивки %1: слишком длинное имя";
        QTest::newRow("missing under a file") << "under a file" << "Файл прошивки не существует";
    }

    void fileLayerErrors()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Declared after dir so that it is destroyed first and clears its deep tree before the
        // temporary folder is removed.
        const TDeepFile deep(dir.path(), Image(64));
        QVERIFY(deep.IsOk());
        // Opening for writing creates an empty file and the temporary object closes it at once.
        // The "under a file" row then uses it as if it were a folder.
        QVERIFY(QFile(dir.filePath("plain.bin")).open(QIODevice::WriteOnly));
        const QString path = kind == "empty"          ? QString()
                             : kind == "missing"      ? dir.filePath("none.bin")
                             : kind == "deep"         ? deep.Path()
                             : kind == "long name"    ? dir.filePath(QString(NAME_MAX + 1, 'n'))
                             : kind == "under a file" ? dir.filePath("plain.bin/fw.bin")
                                                      : dir.path();
        try {
            LoadImageFile(path);
            QFAIL("accepted");
        } catch (const TZarnError &e) {
            // The path replaces %1 where the text has one; the other texts stay as they are.
            QCOMPARE(e.Message(), expected.arg(path));
        }
    }

    void headerTexts_data()
    {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<QString>("expected");
        // Every known type, and numbers next to them.
        QTest::newRow("85.77") << 85 << 77 << "Type: RTK3817-C42";
        QTest::newRow("81.85") << 81 << 85 << "Type: RTK3817-2";
        QTest::newRow("197.34") << 197 << 34 << "Type: DSE-731-MAX";
        QTest::newRow("86.85") << 86 << 85 << "Type: HNT5962-3";
        QTest::newRow("35.83") << 35 << 83 << "Type: HNT5947";
        QTest::newRow("83.75") << 83 << 75 << "Type: GPA7390-TFT";
        // The neighbours differ from 85.77 in one number each, and the swapped row has both in the
        // wrong order: a name is given only when both match in place, otherwise the numbers
        // themselves are shown.
        QTest::newRow("85.78 is unknown") << 85 << 78 << "Type: 85.78";
        QTest::newRow("84.77 is unknown") << 84 << 77 << "Type: 84.77";
        QTest::newRow("swapped numbers are unknown") << 77 << 85 << "Type: 77.85";
        QTest::newRow("unknown") << 1 << 2 << "Type: 1.2";
    }

    void headerTexts()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(QString, expected);
        QCOMPARE(DeviceTypeText(std::uint8_t(a), std::uint8_t(b)), expected);
        QCOMPARE(VersionText(1, 7), QStringLiteral("Version: 1.7"));
        // 255 is the top of the byte range and must print as an unsigned number.
        QCOMPARE(VersionText(255, 0), QStringLiteral("Version: 255.0"));
    }

private:
    // An independent bitwise reflected CRC with initial value 0.
    static unsigned Reflected(const QByteArray &data, int n, unsigned poly)
    {
        // Serves both widths: bytes enter at the low end and the register only shifts right, so it
        // never grows past the polynomial's top bit, 8 bits for 0x8C and 16 for 0xA001. For a
        // first byte of 0x01, the first step shifts out the 1 and leaves the polynomial itself.
        // Here n is the real count, and 0 would mean no bytes.
        unsigned crc = 0;
        for (int i = 0; i < n; ++i) {
            crc ^= std::uint8_t(data[i]);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? (crc >> 1) ^ poly : crc >> 1;
        }
        return crc;
    }

    // Checks the content without a file and turns the exception into a value to compare: the
    // message if refused, an empty string if accepted.
    static QString LoadImageFileFromBytes(const QByteArray &bytes)
    {
        try {
            CheckImageContent(bytes);
            return QString();
        } catch (const TImageError &e) {
            return e.Message();
        }
    }
};

// Supplies main() without a GUI application, so the tests run without a display.
QTEST_GUILESS_MAIN(TestChecksumsImage)
#include "test_checksums_image.moc"
