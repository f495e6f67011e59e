// zarnflash info, pack, ports and the upload command's refusals that need no
// device, run as the user runs them: the built program in a process.

#include "test_zarnflash_run.h"

#include "Common/image.h"
#include "Common/pack.h"
#include "Common/reasons.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPortInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

namespace {

// Exit statuses as --help documents them.
constexpr int EXIT_OK = 0;
// Wider than a bad command line: the tests below also expect it for a rejected image, a log that
// cannot be opened and a pack that is refused.
constexpr int EXIT_BAD = 2;
// Expected once the command line, the image and the log have passed and the port itself fails, so
// a row with this status also shows that the earlier stages accepted their input.
constexpr int EXIT_NO_PORT = 3;

// Works on its own copy, so the caller's image stays whole. The offset must lie inside the image,
// and it decides which check trips: below 24 the header is damaged, from 24 on the body.
QByteArray Corrupt(QByteArray image, int offset)
{
    // XOR with 1 changes the byte whatever its value, so the damage is certain; storing a fixed
    // value could happen to match what is there.
    image[offset] = char(image[offset] ^ 0x01);
    return image;
}

// Reads output of one JSON object per line. A single line that does not parse, or is not an
// object, empties the whole result, so the callers' size checks fail instead of passing on the
// lines that did parse.
QList<QJsonObject> JsonLines(const QString &text)
{
    QList<QJsonObject> objects;
    // The final newline would otherwise leave an empty last piece, which is not JSON. Blank lines
    // in the middle vanish too, so tests that care compare the number of objects with the number
    // of newlines.
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return {};
        objects << document.object();
    }
    return objects;
}

} // namespace

class TestZarnflashCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void systemReasonsInRussian_data();
    void systemReasonsInRussian();
    void infoGoodFile();
    void infoRejectedFiles_data();
    void infoRejectedFiles();
    void infoJson();
    void packWritesTheHeaderAsked_data();
    void packWritesTheHeaderAsked();
    void packRefuses_data();
    void packRefuses();
    void uploadRefuses_data();
    void uploadRefuses();
    void portsListsTheSystemPorts();
    void helpDocumentsExitStatuses();

private:
    // Gives a full path inside the shared folder without creating or checking anything, so it also
    // serves for names that must not exist. The name has to be relative.
    QString Path(const QString &name) const { return FDir.filePath(name); }

    QTemporaryDir FDir;
    QByteArray FGood;
};

void TestZarnflashCli::initTestCase()
{
    QVERIFY(FDir.isValid());
    QByteArray body(1000, '\0');
    for (int i = 0; i < body.size(); ++i)
        body[i] = char(i * 7);
    FGood = PackImage(body, {85, 77, 1, 7, QByteArray::fromHex("A1B2C3D4E5F60718")});
    QVERIFY(WriteFile(Path(QStringLiteral("good.bin")), FGood));
    QVERIFY(WriteFile(Path(QStringLiteral("body.raw")), body));
}

// The system's texts, in English (Qt's) and in the user's locale, name the
// same reason; a rare one keeps the system's text.
void TestZarnflashCli::systemReasonsInRussian_data()
{
    // The column types have to match the QFETCH types of the test exactly, or Qt Test aborts the
    // run at the fetch.
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("EACCES") << EACCES << QStringLiteral("нет доступа");
    QTest::newRow("EISDIR") << EISDIR << QStringLiteral("это папка");
    QTest::newRow("ENOENT") << ENOENT << QStringLiteral("нет такого файла или папки");
    QTest::newRow("ENOTTY") << ENOTTY << QStringLiteral("это не последовательный порт");
    QTest::newRow("EBUSY") << EBUSY << QStringLiteral("порт занят другой программой");
    QTest::newRow("ENXIO") << ENXIO << QStringLiteral("устройство отключено");
    QTest::newRow("ENOSPC") << ENOSPC << QStringLiteral("нет места на диске");
    QTest::newRow("EROFS") << EROFS << QStringLiteral("файловая система только для чтения");
    // The expected text is put together at run time because strerror answers in the locale of the
    // machine running the test; a literal would fit one language alone.
    QTest::newRow("rare: EXDEV") << EXDEV
                                 << QStringLiteral("ошибка системы (%1)").arg(QString::fromLocal8Bit(std::strerror(EXDEV)));
}

// Asks for the same reason by three routes: the error number, the system's message for that
// number, and a QFile whose open failed.
void TestZarnflashCli::systemReasonsInRussian()
{
    QFETCH(int, error);
    QFETCH(QString, text);
    QCOMPARE(ReasonText(error), text);
    // Here the text alone is given, so it has to be traced back to its reason. For the rare error
    // too the result must equal the one made from the number.
    QCOMPARE(ReasonText(QString::fromLocal8Bit(std::strerror(error))), text);
    // The test folder itself serves as a file that cannot be opened. This part does not depend on
    // the row and runs again with each one.
    QFile folder(FDir.path());
    QVERIFY(!folder.open(QIODevice::ReadOnly));
    QCOMPARE(ReasonText(folder), QStringLiteral("это папка")); // Qt's own text, no errno behind it
}

// Checks the whole line info prints for a sound image, with nothing on standard error. The type
// 85.77 has to appear under its name and not as numbers.
void TestZarnflashCli::infoGoodFile()
{
    const QString file = Path(QStringLiteral("good.bin"));
    const TRunResult run = RunZarnflash({QStringLiteral("info"), file});
    QCOMPARE(run.ExitCode, EXIT_OK);
    QCOMPARE(run.Err, QString());
    // The two checksums are read from the packed image, so the expectation follows the packer. The
    // path is joined on outside asprintf, where a percent sign in it cannot be taken for a format.
    QCOMPARE(run.Out, file
                          + QString::asprintf(": 1048 bytes, 16 blocks, Type: RTK3817-C42, Version: 1.7, "
                                              "body CRC 0x%04X, header CRC 0x%04X, descriptor A1B2C3D4E5F60718\n",
                                              StoredBodyChecksum(FGood), StoredHeaderChecksum(FGood)));
}

// Every rejection prints the image check's own message, naming the file, on
// standard error; the other files are still reported.
void TestZarnflashCli::infoRejectedFiles_data()
{
    // A null array means that no file is written, which is how the last row gets its missing file.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    // A valid image to damage: the 100-byte body is padded to two blocks, so with the header it
    // has 24 + 128 = 152 bytes.
    const QByteArray good = PackImage(QByteArray(100, 'b'), {1, 2, 3, 4, {}});
    // Exactly a header and no body, one byte short of the smallest accepted size.
    QTest::newRow("24 bytes") << QByteArray(24, 'P')
                              << QStringLiteral("Объем файла прошивки (24B) меньше минимально допустимого объема (25B)");
    // Without the 24-byte header 76 bytes remain, one block of 64 and 12 over. The message counts
    // the body and not the file.
    QTest::newRow("100 bytes") << QByteArray(100, 'P') << QStringLiteral("Объем прошивки (76 байт) не кратен 64");
    // One byte over the limit. In whole kilobytes the size and the limit look alike, so the
    // message shows 1024KB twice.
    QTest::newRow("too big") << QByteArray(IMAGE_MAX_SIZE + 1, '\0')
                             << QStringLiteral("Объем файла прошивки (1024KB) больше максимально допустимого объема (1024KB)");
    // The signature is compared with regard to case, so the same letters in lower case must not
    // pass.
    QByteArray lower = good;
    lower.replace(0, 3, "phi");
    QTest::newRow("lower-case signature") << lower << QStringLiteral("Сигнатура файла прошивки не опознана");
    // Byte 5 lies in the header and holds the version's first number, so 3 becomes 2 and the
    // header check must report it.
    QTest::newRow("header damaged") << Corrupt(good, 5) << QStringLiteral("Заголовок файла прошивки поврежден");
    // Byte 30 lies past the 24 header bytes, so the header still passes and the failure is the
    // body's.
    QTest::newRow("body damaged") << Corrupt(good, 30) << QStringLiteral("Файл прошивки поврежден");
    // A default-constructed QByteArray is null and not merely empty; the test tells the two apart.
    QTest::newRow("missing") << QByteArray() << QStringLiteral("Файл прошивки не существует");
}

// Runs info on a bad file and then a good one, and checks that each ends up on its own stream.
void TestZarnflashCli::infoRejectedFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    // Named after the row, so a file from an earlier row cannot stand in for one that should be
    // missing.
    const QString file = Path(QStringLiteral("rejected-%1.bin").arg(QTest::currentDataTag()));
    if (!content.isNull())
        QVERIFY(WriteFile(file, content));
    const QString good = Path(QStringLiteral("good.bin"));

    // The bad file comes first on purpose: the good one is then reported only if the rejection did
    // not end the run.
    const TRunResult run = RunZarnflash({QStringLiteral("info"), file, good});
    // One rejected file decides the status, even though the file after it was accepted.
    QCOMPARE(run.ExitCode, EXIT_BAD);
    QCOMPARE(run.Err, file + QStringLiteral(": ") + message + QLatin1Char('\n'));
    QVERIFY2(run.Out.startsWith(good + QStringLiteral(": 1048 bytes")), qPrintable(run.Out));
}

void TestZarnflashCli::infoJson()
{
    const QString good = Path(QStringLiteral("good.bin"));
    const QString bad = Path(QStringLiteral("json-bad.bin"));
    QVERIFY(WriteFile(bad, Corrupt(FGood, 40)));

    const TRunResult run = RunZarnflash({QStringLiteral("info"), QStringLiteral("--json"), good, bad});
    QCOMPARE(run.ExitCode, EXIT_BAD);
    const QList<QJsonObject> objects = JsonLines(run.Out);
    QCOMPARE(objects.size(), 2);

    const QJsonObject &ok = objects[0];
    QCOMPARE(ok[QStringLiteral("file")].toString(), good);
    QCOMPARE(ok[QStringLiteral("valid")].toBool(), true);
    QCOMPARE(ok[QStringLiteral("size")].toInt(), 1048);
    QCOMPARE(ok[QStringLiteral("blocks")].toInt(), 16);
    QCOMPARE(ok[QStringLiteral("type")].toString(), QStringLiteral("Type: RTK3817-C42"));
    QCOMPARE(ok[QStringLiteral("typeMajor")].toInt(), 85);
    QCOMPARE(ok[QStringLiteral("typeMinor")].toInt(), 77);
    QCOMPARE(ok[QStringLiteral("version")].toString(), QStringLiteral("Version: 1.7"));
    QCOMPARE(ok[QStringLiteral("bodyChecksum")].toString(), QString::asprintf("0x%04X", StoredBodyChecksum(FGood)));
    QCOMPARE(ok[QStringLiteral("headerChecksum")].toString(),
             QString::asprintf("0x%04X", StoredHeaderChecksum(FGood)));
    QCOMPARE(ok[QStringLiteral("descriptor")].toString(), QStringLiteral("A1B2C3D4E5F60718"));

    const QJsonObject &rejected = objects[1];
    QCOMPARE(rejected[QStringLiteral("file")].toString(), bad);
    QCOMPARE(rejected[QStringLiteral("valid")].toBool(true), false);
    QCOMPARE(rejected[QStringLiteral("error")].toString(), QStringLiteral("Файл прошивки поврежден"));
    QCOMPARE(run.Err, bad + QStringLiteral(": Файл прошивки поврежден\n"));
}

// The numbers and the descriptor of the command line land where the image
// checks and the upload read them, and info accepts the result.
void TestZarnflashCli::packWritesTheHeaderAsked_data()
{
    // Options as typed, the four header bytes they must become, the descriptor, and the type and
    // version as pack prints them.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("header"); // bytes 3..6
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<QString>("typeText");
    // In hexadecimal 197 is C5, 34 is 22 and 255 is FF, so both ends of a byte's range are
    // covered. Without --descriptor the eight bytes must be zero.
    QTest::newRow("numbers") << QStringList{"--type", "197.34", "--version", "255.0"}
                             << QByteArray::fromHex("C522FF00") << QByteArray(8, '\0')
                             << QStringLiteral("Type: DSE-731-MAX, Version: 255.0");
    // The type is given by name and has to become the bytes 23 53, that is 35.83. The row also
    // covers the --name=value form and a descriptor in lower-case hex.
    QTest::newRow("type name, descriptor") << QStringList{"--type=HNT5947", "--version=0.9", "--descriptor",
                                                          "fedcba9876543210"}
                                           << QByteArray::fromHex("23530009")
                                           << QByteArray::fromHex("FEDCBA9876543210")
                                           << QStringLiteral("Type: HNT5947, Version: 0.9");
    // A type without a name is accepted as numbers and shown as numbers. The options come in the
    // other order here, which must not matter.
    QTest::newRow("unknown type") << QStringList{"--version", "1.2", "--type", "1.2"}
                                  << QByteArray::fromHex("01020102") << QByteArray(8, '\0')
                                  << QStringLiteral("Type: 1.2, Version: 1.2");
}

// Packs body.raw with the row's options, compares the written file field by field, then has info
// judge it.
void TestZarnflashCli::packWritesTheHeaderAsked()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, descriptor);
    QFETCH(QString, typeText);
    // Row names contain spaces, which become underscores here: "unknown type" gives
    // packed-unknown_type.bin.
    const QString out = Path(QStringLiteral("packed-%1.bin").arg(QTest::currentDataTag()).replace(' ', '_'));
    const TRunResult run = RunZarnflash(QStringList{QStringLiteral("pack")} << options
                                        << Path(QStringLiteral("body.raw")) << out);
    QCOMPARE(run.ExitCode, EXIT_OK);
    QCOMPARE(run.Err, QString());
    QVERIFY2(run.Out.startsWith(out + QStringLiteral(": 1048 bytes, 16 blocks, ") + typeText), qPrintable(run.Out));

    const QByteArray image = ReadFile(out);
    // 24 bytes of header and 16 blocks of 64, the body's 1000 bytes having been filled up to 1024.
    QCOMPARE(image.size(), 1048);
    QCOMPARE(image.left(3), QByteArray("PHI"));
    QCOMPARE(image.mid(3, 4), header);
    QCOMPARE(image.mid(IMAGE_DESCRIPTOR_OFFSET, IMAGE_DESCRIPTOR_SIZE), descriptor);
    // Only the 1000 bytes that came from the file are compared; the 24 bytes of padding behind
    // them are left out.
    QCOMPARE(image.mid(IMAGE_HEADER_SIZE, 1000), ReadFile(Path(QStringLiteral("body.raw"))));

    // A round trip through the program's own reader: status 0 means that the checksums pack stored
    // pass the image check.
    const TRunResult info = RunZarnflash({QStringLiteral("info"), out});
    QCOMPARE(info.ExitCode, EXIT_OK);
}

void TestZarnflashCli::packRefuses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    const QString body = Path(QStringLiteral("body.raw"));
    const QString out = Path(QStringLiteral("refused.bin"));
    QTest::newRow("no type") << QStringList{"--version", "1.0", body, out} << QStringLiteral("не указан тип устройства");
    QTest::newRow("no version") << QStringList{"--type", "1.0", body, out} << QStringLiteral("не указана версия");
    QTest::newRow("type over 255") << QStringList{"--type", "256.1", "--version", "1.0", body, out}
                                   << QStringLiteral("неверный тип устройства «256.1»");
    QTest::newRow("version not a pair") << QStringList{"--type", "1.1", "--version", "1", body, out}
                                        << QStringLiteral("неверная версия «1»");
    QTest::newRow("short descriptor") << QStringList{"--type", "1.1", "--version", "1.0", "--descriptor", "00112233", body, out}
                                      << QStringLiteral("неверный дескриптор «00112233»");
    QTest::newRow("one file") << QStringList{"--type", "1.1", "--version", "1.0", body}
                              << QStringLiteral("нужны два файла");
    QTest::newRow("unknown option") << QStringList{"--typo", "1.1", body, out} << QStringLiteral("неизвестный параметр --typo");
    QTest::newRow("missing body") << QStringList{"--type", "1.1", "--version", "1.0", Path("none.raw"), out}
                                  << Path("none.raw") + QStringLiteral(": Файл тела прошивки ") + Path("none.raw")
                                         + QStringLiteral(" не существует");
    QTest::newRow("empty body") << QStringList{"--type", "1.1", "--version", "1.0", Path("empty.raw"), out}
                                << QStringLiteral("Тело прошивки пусто");
    QTest::newRow("body over the limit") << QStringList{"--type", "1.1", "--version", "1.0", Path("big.raw"), out}
                                         << QStringLiteral("Тело прошивки (1048513 байт) больше максимально допустимого");
}

// Each refusal must give status 2 and its message, and leave no output file behind.
void TestZarnflashCli::packRefuses()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QVERIFY(WriteFile(Path(QStringLiteral("empty.raw")), QByteArray()));
    // Sized from the constant, while the message in the table has the number written out: if the
    // limit changes, that row has to follow.
    QVERIFY(WriteFile(Path(QStringLiteral("big.raw")), QByteArray(PACK_MAX_BODY_SIZE + 1, '\0')));
    const TRunResult run = RunZarnflash(QStringList{QStringLiteral("pack")} << args);
    QCOMPARE(run.ExitCode, EXIT_BAD);
    // Searched for and not compared whole, since the table gives just the telling part of each
    // message.
    QVERIFY2(run.Err.contains(error), qPrintable(run.Err));
    // The rows that name an output share this one, so a file left by one row fails the rows after
    // it as well.
    QVERIFY(!QFile::exists(Path(QStringLiteral("refused.bin"))));
}

// Refusals before any byte is sent: the command line, the file, the port.
void TestZarnflashCli::uploadRefuses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    const QString good = Path(QStringLiteral("good.bin"));
    const QString missingPort = Path(QStringLiteral("no-such-port"));
    QTest::newRow("no port") << QStringList{good} << EXIT_BAD << QStringLiteral("zarnflash: не указан порт (--port PORT)\n");
    QTest::newRow("rate not in the list") << QStringList{"--port", missingPort, "--baud", "250000", good} << EXIT_BAD
        << QStringLiteral("zarnflash: неверная скорость 250000: допустимы 1200, 2400, 4800, 9600, 14400, 19200, "
                          "38400, 56000, 57600, 115200\n");
    QTest::newRow("port twice") << QStringList{"-p", missingPort, "--port", missingPort, good} << EXIT_BAD
                                << QStringLiteral("zarnflash: порт %1 указан дважды\n").arg(missingPort);
    QTest::newRow("no file") << QStringList{"--port", missingPort} << EXIT_BAD
                             << QStringLiteral("zarnflash: не указан файл прошивки\n");
    QTest::newRow("missing file") << QStringList{"--port", missingPort, Path("none.bin")} << EXIT_BAD
                                  << Path("none.bin") + QStringLiteral(": Файл прошивки не существует\n");
    QTest::newRow("damaged file") << QStringList{"--port", missingPort, Path("upload-bad.bin")} << EXIT_BAD
                                  << Path("upload-bad.bin") + QStringLiteral(": Файл прошивки поврежден\n");
    QTest::newRow("port does not exist") << QStringList{"--port", missingPort, "--baud", "115200", good} << EXIT_NO_PORT
        << missingPort + QStringLiteral(": Не удалось открыть порт ") + missingPort
               + QStringLiteral(": порт не найден ("); // then the system's reason, in its language
}

void TestZarnflashCli::uploadRefuses()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, error);
    QVERIFY(WriteFile(Path(QStringLiteral("upload-bad.bin")), Corrupt(FGood, 1000)));
    const TRunResult run = RunZarnflash(QStringList{QStringLiteral("upload")} << args, FDir.path());
    QCOMPARE(run.ExitCode, status);
    if (error.startsWith(QLatin1String("zarnflash:")))
        error += QStringLiteral("Справка: zarnflash --help\n");
    if (error.endsWith(QLatin1Char('\n')))
        QCOMPARE(run.Err, error);
    else
        QVERIFY2(run.Err.startsWith(error) && run.Err.endsWith(QStringLiteral(")\n")), qPrintable(run.Err));
    QVERIFY(!run.Out.contains(QStringLiteral("Операция выполнена успешно")));
}

void TestZarnflashCli::portsListsTheSystemPorts()
{
    const TRunResult run = RunZarnflash({QStringLiteral("ports")});
    QCOMPARE(run.ExitCode, EXIT_OK);
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    const QStringList lines = run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (ports.isEmpty()) {
        QCOMPARE(lines, QStringList{QStringLiteral("Система не нашла ни одного последовательного порта")});
        return;
    }
    QCOMPARE(lines.size(), ports.size());
    for (int i = 0; i < ports.size(); ++i) {
        QVERIFY(lines[i].startsWith(ports[i].systemLocation()));
        if (!ports[i].description().isEmpty())
            QVERIFY(lines[i].contains(ports[i].description()));
    }
}

void TestZarnflashCli::helpDocumentsExitStatuses()
{
    for (const QStringList &args : {QStringList{"--help"}, QStringList{"upload", "--help"}}) {
        const TRunResult run = RunZarnflash(args);
        QCOMPARE(run.ExitCode, EXIT_OK);
        for (const char *line : {"0  успех", "1  устройство отказало", "2  неверная командная строка",
                                 "3  порт не удалось открыть", "4  прервано пользователем"})
            QVERIFY2(run.Out.contains(QString::fromUtf8(line)), line);
    }
    const TRunResult bad = RunZarnflash({QStringLiteral("flash")});
    QCOMPARE(bad.ExitCode, EXIT_BAD);
    QCOMPARE(bad.Err, QStringLiteral("zarnflash: неизвестная команда flash\nСправка: zarnflash --help\n"));
}

// Gives the test a QCoreApplication, so it needs no display, unlike the window tests. The include
// below it brings in the moc output that a Q_OBJECT class defined in a .cpp file needs.
QTEST_GUILESS_MAIN(TestZarnflashCli)
#include "test_zarnflash_cli.moc"
