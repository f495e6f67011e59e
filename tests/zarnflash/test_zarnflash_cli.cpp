// zarnflash info, pack, ports and the upload command's refusals that need no
// device, run as the user runs them: the built program in a process.

#include "ZarnflashRun.h"

#include "zarnflash/ImageGuard.h"
#include "zarnflash/Ports.h"

#include "Common/image/Image.h"
#include "Common/image/Pack.h"
#include "Common/base/Reasons.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSerialPortInfo>
#include <QTemporaryDir>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <pty.h>
#include <unistd.h>

namespace {

// Exit statuses as --help documents them.
constexpr int EXIT_OK = 0;
constexpr int EXIT_BAD = 2;
constexpr int EXIT_NO_PORT = 3;

QByteArray Corrupt(QByteArray image, int offset)
{
    image[offset] = char(image[offset] ^ 0x01);
    return image;
}

QList<QJsonObject> JsonLines(const QString &text)
{
    QList<QJsonObject> objects;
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

Q_DECLARE_METATYPE(TPortEntry)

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
    void badInputs_data();
    void badInputs();
    void otherKindsOfFile_data();
    void otherKindsOfFile();
    void portAsAnotherUser_data();
    void portAsAnotherUser();
    void linksInTheWay_data();
    void linksInTheWay();
    void portsListsTheSystemPorts();
    void helpDocumentsExitStatuses();
    void helpPerCommand_data();
    void helpPerCommand();
    void autoPortChoice_data();
    void autoPortChoice();
    void autoPortWithoutUsb();
    void jsonForEveryFailure_data();
    void jsonForEveryFailure();
    void stationImageReadAgain_data();
    void stationImageReadAgain();
    void cleanupTestCase();

private:
    QString Path(const QString &name) const { return FDir.filePath(name); }
    // A link to the pseudo-terminal whose path, "/" as "_", is longer than a
    // file's name may be: too long for the port's lock file.
    QString LongLink() const { return Path(QString(200, QLatin1Char('d')) + QLatin1Char('/') + QString(60, QLatin1Char('p'))); }

    QTemporaryDir FDir;
    QByteArray FGood;
    // A pseudo-terminal no program serves, for names of one device.
    int FPtyMaster = -1;
    int FPtySlave = -1;
    QString FPtyPath;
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
    char name[256] = {};
    QCOMPARE(::openpty(&FPtyMaster, &FPtySlave, name, nullptr, nullptr), 0);
    FPtyPath = QString::fromLocal8Bit(name);
    QVERIFY(QFile::link(FPtyPath, Path(QStringLiteral("pty-link"))));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), Path(QStringLiteral("null-link"))));
    QVERIFY(QDir(FDir.path()).mkdir(QString(200, QLatin1Char('d'))));
    QVERIFY(QFile::link(FPtyPath, LongLink()));
    QVERIFY(QFile::link(QStringLiteral("/dev/ptmx"), Path(QStringLiteral("ptmx-link"))));
}

void TestZarnflashCli::cleanupTestCase()
{
    for (const int fd : {FPtyMaster, FPtySlave})
        if (fd >= 0)
            ::close(fd);
}

// The system's texts, in English (Qt's) and in the user's locale, name the
// same reason; a rare one keeps the system's text.
void TestZarnflashCli::systemReasonsInRussian_data()
{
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
    QTest::newRow("rare: EXDEV") << EXDEV
                                 << QStringLiteral("ошибка системы (%1)").arg(QString::fromLocal8Bit(std::strerror(EXDEV)));
}

void TestZarnflashCli::systemReasonsInRussian()
{
    QFETCH(int, error);
    QFETCH(QString, text);
    QCOMPARE(ReasonText(error), text);
    QCOMPARE(ReasonText(QString::fromLocal8Bit(std::strerror(error))), text);
    QFile folder(FDir.path());
    QVERIFY(!folder.open(QIODevice::ReadOnly));
    QCOMPARE(ReasonText(folder), QStringLiteral("это папка")); // Qt's own text, no errno behind it
}

void TestZarnflashCli::infoGoodFile()
{
    const QString file = Path(QStringLiteral("good.bin"));
    const TRunResult run = RunZarnflash({QStringLiteral("info"), file});
    QCOMPARE(run.ExitCode, EXIT_OK);
    QCOMPARE(run.Err, QString());
    QCOMPARE(run.Out, file
                          + QString::asprintf(": 1048 bytes, 16 blocks, Type: RTK3817-C42, Version: 1.7, "
                                              "body CRC 0x%04X, header CRC 0x%04X, descriptor A1B2C3D4E5F60718\n",
                                              StoredBodyChecksum(FGood), StoredHeaderChecksum(FGood)));
}

// Every rejection prints the image check's own message, naming the file, on
// standard error; the other files are still reported.
void TestZarnflashCli::infoRejectedFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    const QByteArray good = PackImage(QByteArray(100, 'b'), {1, 2, 3, 4, {}});
    QTest::newRow("24 bytes") << QByteArray(24, 'P')
                              << QStringLiteral("Объем файла прошивки (24B) меньше минимально допустимого объема (25B)");
    QTest::newRow("100 bytes") << QByteArray(100, 'P') << QStringLiteral("Объем прошивки (76 байт) не кратен 64");
    QTest::newRow("too big") << QByteArray(IMAGE_MAX_SIZE + 1, '\0')
                             << QStringLiteral("Объем файла прошивки (1024KB) больше максимально допустимого объема (1024KB)");
    QByteArray lower = good;
    lower.replace(0, 3, "phi");
    QTest::newRow("lower-case signature") << lower << QStringLiteral("Сигнатура файла прошивки не опознана");
    QTest::newRow("header damaged") << Corrupt(good, 5) << QStringLiteral("Заголовок файла прошивки поврежден");
    QTest::newRow("body damaged") << Corrupt(good, 30) << QStringLiteral("Файл прошивки поврежден");
    QTest::newRow("missing") << QByteArray() << QStringLiteral("Файл прошивки не существует");
}

void TestZarnflashCli::infoRejectedFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    const QString file = Path(QStringLiteral("rejected-%1.bin").arg(QTest::currentDataTag()));
    if (!content.isNull())
        QVERIFY(WriteFile(file, content));
    const QString good = Path(QStringLiteral("good.bin"));

    const TRunResult run = RunZarnflash({QStringLiteral("info"), file, good});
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
    // Data, not the window's labels.
    QCOMPARE(ok[QStringLiteral("type")].toString(), QStringLiteral("85.77"));
    QCOMPARE(ok[QStringLiteral("typeName")].toString(), QStringLiteral("RTK3817-C42"));
    QCOMPARE(ok[QStringLiteral("typeMajor")].toInt(), 85);
    QCOMPARE(ok[QStringLiteral("typeMinor")].toInt(), 77);
    QCOMPARE(ok[QStringLiteral("version")].toString(), QStringLiteral("1.7"));
    QCOMPARE(ok[QStringLiteral("versionMajor")].toInt(), 1);
    QCOMPARE(ok[QStringLiteral("versionMinor")].toInt(), 7);
    QCOMPARE(ok[QStringLiteral("bodyChecksum")].toString(), QString::asprintf("0x%04X", StoredBodyChecksum(FGood)));
    QCOMPARE(ok[QStringLiteral("headerChecksum")].toString(),
             QString::asprintf("0x%04X", StoredHeaderChecksum(FGood)));
    QCOMPARE(ok[QStringLiteral("descriptor")].toString(), QStringLiteral("A1B2C3D4E5F60718"));

    const QJsonObject &rejected = objects[1];
    QCOMPARE(rejected[QStringLiteral("file")].toString(), bad);
    QCOMPARE(rejected[QStringLiteral("valid")].toBool(true), false);
    QCOMPARE(rejected[QStringLiteral("error")].toString(), QStringLiteral("Файл прошивки поврежден"));
    QCOMPARE(run.Err, bad + QStringLiteral(": Файл прошивки поврежден\n"));

    const QString unknown = Path(QStringLiteral("json-unknown.bin"));
    QVERIFY(WriteFile(unknown, PackImage(QByteArray(64, 'u'), {1, 2, 0, 9, {}})));
    const QList<QJsonObject> other = JsonLines(RunZarnflash({QStringLiteral("info"), QStringLiteral("--json"), unknown}).Out);
    QCOMPARE(other.size(), 1);
    QCOMPARE(other[0][QStringLiteral("type")].toString(), QStringLiteral("1.2"));
    QVERIFY(other[0][QStringLiteral("typeName")].isNull());
    QCOMPARE(other[0][QStringLiteral("version")].toString(), QStringLiteral("0.9"));
}

// The numbers and the descriptor of the command line land where the image
// checks and the upload read them, and info accepts the result.
void TestZarnflashCli::packWritesTheHeaderAsked_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("header"); // bytes 3..6
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<QString>("typeText");
    QTest::newRow("numbers") << QStringList{"--type", "197.34", "--version", "255.0"}
                             << QByteArray::fromHex("C522FF00") << QByteArray(8, '\0')
                             << QStringLiteral("Type: DSE-731-MAX, Version: 255.0");
    QTest::newRow("type name, descriptor") << QStringList{"--type=HNT5947", "--version=0.9", "--descriptor",
                                                          "fedcba9876543210"}
                                           << QByteArray::fromHex("23530009")
                                           << QByteArray::fromHex("FEDCBA9876543210")
                                           << QStringLiteral("Type: HNT5947, Version: 0.9");
    QTest::newRow("unknown type") << QStringList{"--version", "1.2", "--type", "1.2"}
                                  << QByteArray::fromHex("01020102") << QByteArray(8, '\0')
                                  << QStringLiteral("Type: 1.2, Version: 1.2");
}

void TestZarnflashCli::packWritesTheHeaderAsked()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, descriptor);
    QFETCH(QString, typeText);
    const QString out = Path(QStringLiteral("packed-%1.bin").arg(QTest::currentDataTag()).replace(' ', '_'));
    const TRunResult run = RunZarnflash(QStringList{QStringLiteral("pack")} << options
                                        << Path(QStringLiteral("body.raw")) << out);
    QCOMPARE(run.ExitCode, EXIT_OK);
    QCOMPARE(run.Err, QString());
    QVERIFY2(run.Out.startsWith(out + QStringLiteral(": 1048 bytes, 16 blocks, ") + typeText), qPrintable(run.Out));

    const QByteArray image = ReadFile(out);
    QCOMPARE(image.size(), 1048);
    QCOMPARE(image.left(3), QByteArray("PHI"));
    QCOMPARE(image.mid(3, 4), header);
    QCOMPARE(image.mid(IMAGE_DESCRIPTOR_OFFSET, IMAGE_DESCRIPTOR_SIZE), descriptor);
    QCOMPARE(image.mid(IMAGE_HEADER_SIZE, 1000), ReadFile(Path(QStringLiteral("body.raw"))));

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
                                  << Path("none.raw") + QStringLiteral(": Файл тела прошивки не существует\n");
    QTest::newRow("empty body") << QStringList{"--type", "1.1", "--version", "1.0", Path("empty.raw"), out}
                                << QStringLiteral("Тело прошивки пусто");
    QTest::newRow("body over the limit") << QStringList{"--type", "1.1", "--version", "1.0", Path("big.raw"), out}
                                         << QStringLiteral("Тело прошивки (1048513 байт) больше максимально допустимого");
}

void TestZarnflashCli::packRefuses()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QVERIFY(WriteFile(Path(QStringLiteral("empty.raw")), QByteArray()));
    QVERIFY(WriteFile(Path(QStringLiteral("big.raw")), QByteArray(PACK_MAX_BODY_SIZE + 1, '\0')));
    const TRunResult run = RunZarnflash(QStringList{QStringLiteral("pack")} << args);
    QCOMPARE(run.ExitCode, EXIT_BAD);
    QVERIFY2(run.Err.contains(error), qPrintable(run.Err));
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
    const QString noRate = QStringLiteral("нужно целое число бод больше нуля");
    QTest::newRow("no port") << QStringList{good} << EXIT_BAD << QStringLiteral("zarnflash: не указан порт (--port PORT)");
    QTest::newRow("rate not a number") << QStringList{"--port", missingPort, "--baud", "fast", good} << EXIT_BAD
        << QStringLiteral("zarnflash: неверная скорость fast: ") + noRate;
    QTest::newRow("rate zero") << QStringList{"--port", missingPort, "--baud", "0", good} << EXIT_BAD
        << QStringLiteral("zarnflash: неверная скорость 0: ") + noRate;
    QTest::newRow("rate past any line") << QStringList{"--port", missingPort, "--baud", "99999999999", good} << EXIT_BAD
        << QStringLiteral("zarnflash: неверная скорость 99999999999: слишком большое число бод");
    // The rate's bounds from both sides: 1 and the largest int are rates
    // (the port then says whether it can set them); 0 and one past the
    // largest int are not.
    QTest::newRow("rate 1, the smallest") << QStringList{"--port", missingPort, "--baud", "1", good} << EXIT_NO_PORT
        << missingPort + QStringLiteral(": Не удалось открыть порт: порт не найден\n");
    QTest::newRow("rate 2147483647, the largest") << QStringList{"--port", missingPort, "--baud", "2147483647", good}
        << EXIT_NO_PORT << missingPort + QStringLiteral(": Не удалось открыть порт: порт не найден\n");
    QTest::newRow("rate 2147483648, past the largest") << QStringList{"--port", missingPort, "--baud", "2147483648", good}
        << EXIT_BAD << QStringLiteral("zarnflash: неверная скорость 2147483648: слишком большое число бод");
    QTest::newRow("rate in the environment") << QStringList{"ZARNFLASH_BAUD=-7", "--port", missingPort, good} << EXIT_BAD
        << QStringLiteral("zarnflash: неверная скорость -7 в ZARNFLASH_BAUD: ") + noRate;
    QTest::newRow("port twice") << QStringList{"-p", missingPort, "--port", missingPort, good} << EXIT_BAD
                                << QStringLiteral("zarnflash: порт %1 указан дважды").arg(missingPort);
    QTest::newRow("port twice, short and full name") << QStringList{"-p", "ttyZ7", "--port", "/dev/ttyZ7", good} << EXIT_BAD
                                                     << QStringLiteral("zarnflash: порт /dev/ttyZ7 указан дважды");
    // One device under two names: written once, the second name refused.
    const QString sameAs = QStringLiteral("zarnflash: порт %1: этот порт уже указан как %2");
    QTest::newRow("a file and its path through .") << QStringList{"-p", good, "-p", FDir.path() + "/./good.bin", good}
        << EXIT_BAD << sameAs.arg(FDir.path() + "/./good.bin", good);
    QTest::newRow("/dev/null and a link to it") << QStringList{"-p", "/dev/null", "-p", Path("null-link"), good}
        << EXIT_BAD << sameAs.arg(Path("null-link"), "/dev/null");
    QTest::newRow("a pseudo-terminal's link, then the terminal") << QStringList{"-p", Path("pty-link"), "-p", FPtyPath, good}
        << EXIT_BAD << sameAs.arg(FPtyPath, Path("pty-link"));
    QTest::newRow("a relative name and the full path") << QStringList{"-p", "./pty-link", "-p", Path("pty-link"), good}
        << EXIT_BAD << sameAs.arg(Path("pty-link"), "./pty-link");
    QTest::newRow("one server port under two schemes")
        << QStringList{"-p", "rfc2217://Server.example:4001", "-p", "socket://server.example:4001", good} << EXIT_BAD
        << sameAs.arg("socket://server.example:4001", "rfc2217://Server.example:4001");
    QTest::newRow("a path too long for the port's lock file")
        << QStringList{"-p", LongLink(), good} << EXIT_NO_PORT
        << LongLink() + QStringLiteral(": Не удалось открыть порт: путь порта слишком длинный для имени его файла "
                                       "блокировки (LCK.. и путь: %1 байт, имя файла — не больше 255); укажите порт "
                                       "путём покороче\n")
                            .arg(5 + QFile::encodeName(LongLink()).size());
    QTest::newRow("one server by name and by address")
        << QStringList{"-p", "socket://localhost:4001", "-p", "socket://127.0.0.1:4001/", good} << EXIT_BAD
        << sameAs.arg("socket://127.0.0.1:4001/", "socket://localhost:4001");
    // Spaces around a value are ignored, for the port and the rate alike;
    // a value of spaces alone is none.
    QTest::newRow("blank port") << QStringList{"-p", " ", good} << EXIT_BAD << QStringLiteral("zarnflash: пустое имя порта");
    QTest::newRow("blank port in the environment") << QStringList{"ZARNFLASH_PORT= ", good} << EXIT_BAD
        << QStringLiteral("zarnflash: пустое имя порта в ZARNFLASH_PORT");
    QTest::newRow("spaces around the port") << QStringList{"-p", " " + missingPort + " ", good} << EXIT_NO_PORT
        << missingPort + QStringLiteral(": Не удалось открыть порт: порт не найден\n");
    QTest::newRow("rate with a space before") << QStringList{"-p", missingPort, "-b", " 115200", good} << EXIT_NO_PORT
        << missingPort + QStringLiteral(": Не удалось открыть порт: порт не найден\n");
    QTest::newRow("rate with a space after") << QStringList{"-p", missingPort, "-b", "115200 ", good} << EXIT_NO_PORT
        << missingPort + QStringLiteral(": Не удалось открыть порт: порт не найден\n");
    QTest::newRow("rate with a space inside") << QStringList{"-p", missingPort, "-b", "115 200", good} << EXIT_BAD
        << QStringLiteral("zarnflash: неверная скорость 115 200: ") + noRate;
    QTest::newRow("blank rate") << QStringList{"-p", missingPort, "-b", " ", good} << EXIT_BAD
        << QStringLiteral("zarnflash: не указана скорость (--baud RATE)");
    QTest::newRow("blank rate in the environment") << QStringList{"ZARNFLASH_BAUD=  ", "-p", missingPort, good} << EXIT_BAD
        << QStringLiteral("zarnflash: не указана скорость в ZARNFLASH_BAUD");
    QTest::newRow("no file") << QStringList{"--port", missingPort} << EXIT_BAD
                             << QStringLiteral("zarnflash: не указан файл прошивки");
    QTest::newRow("value missing after combined flags") << QStringList{good, "-qp"} << EXIT_BAD
        << QStringLiteral("zarnflash: для параметра -p не указано значение");
    QTest::newRow("unknown short flag") << QStringList{"-qx", good} << EXIT_BAD
                                        << QStringLiteral("zarnflash: неизвестный параметр -x");
    QTest::newRow("log and no log") << QStringList{"-p", missingPort, "--log", "x.log", "--no-log", good} << EXIT_BAD
                                    << QStringLiteral("zarnflash: --log и --no-log вместе");
    QTest::newRow("missing file") << QStringList{"--port", missingPort, Path("none.bin")} << EXIT_BAD
                                  << Path("none.bin") + QStringLiteral(": Файл прошивки не существует\n");
    QTest::newRow("damaged file") << QStringList{"--port", missingPort, Path("upload-bad.bin")} << EXIT_BAD
                                  << Path("upload-bad.bin") + QStringLiteral(": Файл прошивки поврежден\n");
    QTest::newRow("port does not exist") << QStringList{"--port", missingPort, "--baud", "250000", good} << EXIT_NO_PORT
        << missingPort + QStringLiteral(": Не удалось открыть порт: порт не найден\n");
    QTest::newRow("port from the environment, combined flags") << QStringList{"ZARNFLASH_PORT=" + missingPort, "-qb115200", good}
        << EXIT_NO_PORT << missingPort + QStringLiteral(": Не удалось открыть порт: порт не найден\n");
    QTest::newRow("--port wins over the environment") << QStringList{"ZARNFLASH_PORT=/dev/null", "-qp", missingPort, good}
        << EXIT_NO_PORT << missingPort + QStringLiteral(": Не удалось открыть порт: порт не найден\n");
}

void TestZarnflashCli::uploadRefuses()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, error);
    QVERIFY(WriteFile(Path(QStringLiteral("upload-bad.bin")), Corrupt(FGood, 1000)));
    QStringList environment;
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("ZARNFLASH_")))
        environment << args.takeFirst();
    const TRunResult run = RunZarnflash(QStringList{QStringLiteral("upload")} << args, FDir.path(), environment);
    QCOMPARE(run.ExitCode, status);
    if (error.startsWith(QLatin1String("zarnflash:")))
        error += QStringLiteral(" (справка: zarnflash upload --help)\n");
    QCOMPARE(run.Err, error);
    QVERIFY(!run.Out.contains(QStringLiteral("Операция выполнена успешно")));
}

// What a user may give by mistake, each refused before any byte is sent
// with one line naming the thing and the reason.
void TestZarnflashCli::badInputs_data()
{
    QTest::addColumn<QStringList>("args"); // after "upload"; FILE is the good image
    QTest::addColumn<bool>("unprivileged"); // needs a permission that binds the program
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    const QString good = Path(QStringLiteral("good.bin"));
    const QString notPort = QStringLiteral(": Не удалось открыть порт: это не последовательный порт\n");
    QTest::newRow("a file as port") << QStringList{"-p", good, good} << false << EXIT_NO_PORT << good + notPort;
    QTest::newRow("/dev/null as port") << QStringList{"-p", "/dev/null", good} << false << EXIT_NO_PORT
                                       << QStringLiteral("/dev/null") + notPort;
    QTest::newRow("a folder as port") << QStringList{"-p", FDir.path(), good} << false << EXIT_NO_PORT << FDir.path() + notPort;
    // A pseudo-terminal's master is no port (its reads would wait for ever):
    // refused under any name, and the program ends.
    const QString master = QStringLiteral(": Не удалось открыть порт: это ведущая сторона псевдотерминала, а не порт "
                                          "устройства (порт — его ведомая сторона, /dev/pts/N)\n");
    QTest::newRow("/dev/ptmx as port") << QStringList{"-p", "/dev/ptmx", good} << false << EXIT_NO_PORT
                                       << QStringLiteral("/dev/ptmx") + master;
    QTest::newRow("/dev/pts/ptmx as port") << QStringList{"-p", "/dev/pts/ptmx", good} << false << EXIT_NO_PORT
                                           << QStringLiteral("/dev/pts/ptmx") + master;
    QTest::newRow("a link to /dev/ptmx as port") << QStringList{"-p", Path("ptmx-link"), good} << false << EXIT_NO_PORT
                                                 << Path("ptmx-link") + master;
    QTest::newRow("unreadable image") << QStringList{"-p", "/dev/null", Path("locked.bin")} << true << EXIT_BAD
                                      << Path("locked.bin") + QStringLiteral(": Не удалось открыть файл прошивки: нет доступа\n");
    QTest::newRow("log is a folder") << QStringList{"-p", "/dev/null", "--log", Path("logs"), good} << false << EXIT_BAD
                                     << Path("logs") + QStringLiteral(": Не удалось открыть журнал устройства: это папка\n");
    QTest::newRow("log in a read-only folder") << QStringList{"-p", "/dev/null", "--log", Path("ro/x.log"), good} << true
                                               << EXIT_BAD
                                               << Path("ro/x.log") + QStringLiteral(": Не удалось открыть журнал устройства: нет доступа\n");
    const QString isImage = QStringLiteral(": Не удалось открыть журнал устройства: это загружаемый файл прошивки ");
    QTest::newRow("log is the image") << QStringList{"-p", "/dev/null", "--log", good, good} << false << EXIT_BAD
                                      << good + isImage + good + "\n";
    QTest::newRow("log is the image under another name") << QStringList{"-p", "/dev/null", "--log", Path("hard.log"), good}
                                                         << false << EXIT_BAD << Path("hard.log") + isImage + good + "\n";
    QTest::newRow("log is a second name of another file")
        << QStringList{"-p", "/dev/null", "--log", Path("second.log"), good} << false << EXIT_BAD
        << Path("second.log") + QStringLiteral(": Не удалось открыть журнал устройства: у файла есть другие имена (жёсткие ссылки: 2)\n");
    QTest::newRow("log is a FIFO") << QStringList{"-p", "/dev/null", "--log", Path("fifo.log"), good} << false << EXIT_BAD
                                   << Path("fifo.log") + QStringLiteral(": Не удалось открыть журнал устройства: это не обычный файл\n");
    QTest::newRow("log is a device") << QStringList{"-p", "/dev/null", "--log", "/dev/null", good} << false << EXIT_BAD
                                     << QStringLiteral("/dev/null: Не удалось открыть журнал устройства: это не обычный файл\n");
    QTest::newRow("log is a link of one's own") << QStringList{"-p", "/dev/null", "--log", Path("link.log"), good} << false
                                                << EXIT_BAD
                                                << Path("link.log") + QStringLiteral(": Не удалось открыть журнал устройства: это символическая ссылка\n");
    QTest::newRow("image in a folder that may not be entered") << QStringList{"-p", "/dev/null", Path("closed/fw.bin")}
                                                               << true << EXIT_BAD
                                                               << Path("closed/fw.bin") + QStringLiteral(": Не удалось открыть файл прошивки: нет доступа\n");
}

void TestZarnflashCli::badInputs()
{
    QFETCH(QStringList, args);
    QFETCH(bool, unprivileged);
    QFETCH(int, status);
    QFETCH(QString, error);
    QStringList prefix;
    if (unprivileged) {
        prefix = AsUnprivileged();
        if (prefix.isEmpty())
            QSKIP("running as root without setpriv: the permission cannot be enforced");
    }
    const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                     | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                     | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QDir(FDir.path()).mkpath(QStringLiteral("logs"));
    QDir(FDir.path()).mkpath(QStringLiteral("ro"));
    QVERIFY(QFile::setPermissions(FDir.path(), all));
    QVERIFY(QFile::setPermissions(Path(QStringLiteral("good.bin")), QFileDevice::ReadOwner | QFileDevice::ReadOther));
    QVERIFY(QFile::setPermissions(Path(QStringLiteral("ro")), QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                                   | QFileDevice::ReadOther | QFileDevice::ExeOther));
    QVERIFY(WriteFile(Path(QStringLiteral("locked.bin")), FGood));
    QVERIFY(QFile::setPermissions(Path(QStringLiteral("locked.bin")), QFileDevice::WriteOwner));
    // A hard link to the image, a FIFO, a link to a log that would be
    // created, and an image behind a folder nobody but root may enter.
    for (const char *name : {"hard.log", "second.log", "victim", "fifo.log", "link.log", "linked.log"})
        QFile::remove(Path(QString::fromLatin1(name)));
    QVERIFY(WriteFile(Path(QStringLiteral("victim")), "root:x:0:0::/root:/bin/sh\n"));
    QCOMPARE(::link(QFile::encodeName(Path(QStringLiteral("victim"))).constData(),
                    QFile::encodeName(Path(QStringLiteral("second.log"))).constData()), 0);
    QCOMPARE(::link(QFile::encodeName(Path(QStringLiteral("good.bin"))).constData(),
                    QFile::encodeName(Path(QStringLiteral("hard.log"))).constData()), 0);
    QCOMPARE(::mkfifo(QFile::encodeName(Path(QStringLiteral("fifo.log"))).constData(), 0666), 0);
    QVERIFY(QFile::link(Path(QStringLiteral("linked.log")), Path(QStringLiteral("link.log"))));
    QDir(FDir.path()).mkpath(QStringLiteral("closed"));
    QFile::setPermissions(Path(QStringLiteral("closed")), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                              | QFileDevice::ExeOwner);
    QVERIFY(WriteFile(Path(QStringLiteral("closed/fw.bin")), FGood));
    QVERIFY(QFile::setPermissions(Path(QStringLiteral("closed")), QFileDevice::Permissions()));
    const auto reopen = qScopeGuard([this] {
        QFile::setPermissions(Path(QStringLiteral("closed")), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                  | QFileDevice::ExeOwner);
    });

    const TRunResult run = RunZarnflash(QStringList{QStringLiteral("upload")} << args, FDir.path(), {}, 120000, prefix);
    QVERIFY2(!run.Crashed, "zarnflash did not end");
    QCOMPARE(run.Err, error);
    QCOMPARE(run.ExitCode, status);
    QVERIFY(!run.Out.contains(QStringLiteral("Операция выполнена успешно")));
    QVERIFY(!QFile::exists(Path(QStringLiteral("ZarnFirm.log"))));
    QVERIFY(!QFile::exists(Path(QStringLiteral("linked.log"))));
    QCOMPARE(ReadFile(Path(QStringLiteral("good.bin"))), FGood);
    QCOMPARE(ReadFile(Path(QStringLiteral("victim"))), QByteArray("root:x:0:0::/root:/bin/sh\n"));
}

// Every file a command reads or writes, given as something that is no
// regular file: a folder, a FIFO, a device that reads without end
// (/dev/zero), a terminal, a device node in the user's folder. Each is
// refused with its kind named and left as it was; a program that read
// /dev/zero would run into its memory limit here, not the machine's.
void TestZarnflashCli::otherKindsOfFile_data()
{
    QTest::addColumn<QStringList>("args"); // FOLDER, FIFO, NODE, TERMINAL stand for the files below
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error"); // after "NAME: "
    const QString image = QStringLiteral("Не удалось открыть файл прошивки: ");
    const QString body = QStringLiteral("Не удалось открыть файл тела прошивки: ");
    const QString out = QStringLiteral("Не удалось записать файл прошивки: ");
    const QString notPort = QStringLiteral("Не удалось открыть порт: это не последовательный порт");
    const QString folder = QStringLiteral("это папка");
    const QString other = QStringLiteral("это не обычный файл");
    const QString good = Path(QStringLiteral("good.bin"));
    const QString raw = Path(QStringLiteral("body.raw"));
    const QStringList pack{"pack", "--type", "85.77", "--version", "1.7"};
    for (const QString &kind : {QStringLiteral("FOLDER"), QStringLiteral("/dev/zero"), QStringLiteral("TERMINAL")}) {
        const QString reason = kind == QLatin1String("FOLDER") ? folder : other;
        QTest::addRow("upload: image is %s", qPrintable(kind))
            << QStringList{"upload", "-p", "/dev/null", kind} << EXIT_BAD << image + reason;
        QTest::addRow("info: image is %s", qPrintable(kind)) << QStringList{"info", kind} << EXIT_BAD << image + reason;
        QTest::addRow("pack: body is %s", qPrintable(kind))
            << (QStringList(pack) << kind << Path("out.bin")) << EXIT_BAD << body + reason;
    }
    QTest::newRow("pack: OUT is a folder") << (QStringList(pack) << raw << "FOLDER") << EXIT_BAD << out + folder;
    QTest::newRow("pack: OUT is a FIFO") << (QStringList(pack) << raw << "FIFO") << EXIT_BAD << out + other;
    QTest::newRow("pack: OUT is a device node") << (QStringList(pack) << raw << "NODE") << EXIT_BAD << out + other;
    QTest::newRow("upload: port is a FIFO") << QStringList{"upload", "-p", "FIFO", good} << EXIT_NO_PORT << notPort;
    QTest::newRow("upload: port is /dev/zero") << QStringList{"upload", "-p", "/dev/zero", good} << EXIT_NO_PORT
                                               << notPort;
}

void TestZarnflashCli::otherKindsOfFile()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, error);
    const QString folder = Path(QStringLiteral("kinds"));
    const QString fifo = Path(QStringLiteral("kinds.fifo"));
    const QString node = Path(QStringLiteral("kinds.null"));
    QVERIFY(QDir().mkpath(folder));
    QFile::remove(fifo);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    if (args.contains(QStringLiteral("NODE"))) {
        QFile::remove(node);
        // A node of /dev/null's own device, where only it is harmed.
        if (::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("no device node can be made here (not root)");
    }
    QString named;
    for (QString &arg : args) {
        const QString was = arg;
        arg = arg == QLatin1String("FOLDER") ? folder
              : arg == QLatin1String("FIFO") ? fifo
              : arg == QLatin1String("NODE") ? node
              : arg == QLatin1String("TERMINAL") ? FPtyPath
                                                 : arg;
        if (arg != was || arg == QLatin1String("/dev/zero"))
            named = arg;
    }
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' runtime maps far more address space than any limit on
    // it would let through; its own memory limits bound the program.
    const QStringList bound;
    const QStringList environment{QStringLiteral("ASAN_OPTIONS=") + qEnvironmentVariable("ASAN_OPTIONS")
                                  + QStringLiteral(":hard_rss_limit_mb=1000:max_allocation_size_mb=1000")};
#else
    const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
    if (prlimit.isEmpty() && args.contains(QStringLiteral("/dev/zero")))
        QSKIP("prlimit is not installed: a wrong read of /dev/zero would have no bound");
    const QStringList bound = prlimit.isEmpty() ? QStringList() : QStringList{prlimit, QStringLiteral("--as=1000000000")};
    const QStringList environment;
#endif
    const TRunResult run = RunZarnflash(args, FDir.path(), environment, 20000, bound);
    QVERIFY2(!run.Crashed, "zarnflash hung or crashed");
    QCOMPARE(run.Err, named + QStringLiteral(": ") + error + QLatin1Char('\n'));
    QCOMPARE(run.ExitCode, status);
    QVERIFY(!QFile::exists(Path(QStringLiteral("out.bin"))));
    QVERIFY(QFileInfo(folder).isDir());
    struct stat info {};
    QVERIFY(::stat(QFile::encodeName(fifo).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
    if (args.contains(node))
        QVERIFY(::stat(QFile::encodeName(node).constData(), &info) == 0 && S_ISCHR(info.st_mode));
}

// What only a user other than root meets at a port, as root the program
// runs as nobody: a lock file naming a running process it may not signal
// (kill gives EPERM), which still makes the port busy; and a device node it
// may not open (the pseudo-terminal is root's, group tty), where the
// message says how to get access. Run by another user, the lock names the
// first process when that is another user's.
void TestZarnflashCli::portAsAnotherUser_data()
{
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("reason"); // %1: the lock's process
    QTest::newRow("lock of another user's process") << true << QStringLiteral("порт занят другой программой (процесс %1)");
    QTest::newRow("device not open to the user")
        << false
        << QStringLiteral("нет доступа. Добавьте пользователя в группу dialout (sudo usermod -aG dialout $USER) "
                          "и войдите в систему заново");
}

void TestZarnflashCli::portAsAnotherUser()
{
    QFETCH(bool, locked);
    QFETCH(QString, reason);
    const QStringList prefix = AsUnprivileged();
    if (prefix.isEmpty())
        QSKIP("running as root without setpriv or runuser: nothing here belongs to another user");
    if (!locked && ::access(QFile::encodeName(FPtyPath).constData(), R_OK | W_OK) == 0 && prefix.first().isEmpty())
        QSKIP("the pseudo-terminal is this user's own");
    QProcess sleeper;
    qint64 owner = 1;
    if (locked && ::geteuid() == 0) {
        sleeper.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(sleeper.waitForStarted());
        owner = sleeper.processId();
    } else if (locked) {
        struct stat first {};
        if (::stat("/proc/1", &first) != 0 || first.st_uid == ::geteuid())
            QSKIP("the first process is this user's own");
    }
    const auto stopSleeper = qScopeGuard([&sleeper] {
        if (sleeper.state() != QProcess::NotRunning) {
            sleeper.kill();
            sleeper.waitForFinished();
        }
    });
    // The lock goes where the program looks first and may write.
    QString lock;
    for (const char *folder : {"/var/lock", "/run/lock", "/tmp"}) {
        if (QFileInfo(QLatin1String(folder)).isWritable()) {
            lock = QDir(QLatin1String(folder)).filePath(QStringLiteral("LCK..") + FPtyPath.mid(5).replace('/', '_'));
            break;
        }
    }
    if (lock.isEmpty())
        QSKIP("no lock folder is writable here");
    QVERIFY2(!QFile::exists(lock), qPrintable(lock));
    if (locked) {
        QVERIFY(WriteFile(lock, QByteArray::number(owner).rightJustified(10, ' ') + "\n"));
        QVERIFY(QFile::setPermissions(lock, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                | QFileDevice::ReadOther));
    }
    const auto removeLock = qScopeGuard([&lock, locked] {
        if (locked)
            QFile::remove(lock);
    });
    // An image the other user may read.
    QTemporaryDir open;
    QVERIFY(open.isValid());
    QVERIFY(QFile::setPermissions(open.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                   | QFileDevice::ReadOther | QFileDevice::ExeOther));
    const QString image = open.filePath(QStringLiteral("fw.bin"));
    QVERIFY(WriteFile(image, FGood));
    QVERIFY(QFile::setPermissions(image, QFileDevice::ReadOwner | QFileDevice::ReadOther));

    const TRunResult run = RunZarnflash({QStringLiteral("upload"), QStringLiteral("--no-log"), QStringLiteral("-p"),
                                         FPtyPath, image},
                                        open.path(), {}, 20000, prefix);
    QVERIFY2(!run.Crashed, "zarnflash hung or crashed");
    QCOMPARE(run.Err, FPtyPath + QStringLiteral(": Не удалось открыть порт: ")
                          + (locked ? reason.arg(owner) : reason) + QLatin1Char('\n'));
    QCOMPARE(run.ExitCode, EXIT_NO_PORT);
    QCOMPARE(QFile::exists(lock), locked); // another program's lock stays; none is left behind
}

// A link in a shared folder (1777, as /tmp) is followed only when it is the
// user's own or root's: pack's OUT and the folders on the way to it, the
// log's folders. The log itself is never a link, whoever owns it. Another
// user's links are made by "nobody", so those rows need root.
void TestZarnflashCli::linksInTheWay_data()
{
    QTest::addColumn<QString>("command"); // "pack" (to OUT) or "upload" (--log)
    QTest::addColumn<QString>("name");    // OUT or the log, in the shared folder
    QTest::addColumn<QString>("linkOwner"); // of the link "shared/link": "nobody", "root" or "self"
    QTest::addColumn<bool>("asNobody");     // the program runs as nobody
    QTest::addColumn<QString>("error");     // after "NAME: "; empty: written through the link
    const QString packRefused = QStringLiteral("Не удалось записать файл прошивки: ");
    const QString logRefused = QStringLiteral("Не удалось открыть журнал устройства: ");
    const QString foreign = QStringLiteral("ссылка принадлежит другому пользователю (nobody)");
    const QString foreignFolder = QStringLiteral("ссылка %1 на пути к файлу принадлежит другому пользователю (nobody)");
    QTest::newRow("pack: OUT another user's link") << "pack" << "link" << "nobody" << false << packRefused + foreign;
    QTest::newRow("pack: folder link of another user") << "pack" << "link/out.bin" << "nobody" << false
                                                       << packRefused + foreignFolder;
    QTest::newRow("pack: OUT one's own link") << "pack" << "link" << "self" << false << QString();
    QTest::newRow("pack: OUT root's link, run as nobody") << "pack" << "link" << "root" << true << QString();
    QTest::newRow("pack: own folder link") << "pack" << "link/out.bin" << "self" << false << QString();
    QTest::newRow("log: another user's link") << "upload" << "link" << "nobody" << false
                                              << logRefused + QStringLiteral("это символическая ссылка");
    QTest::newRow("log: one's own link") << "upload" << "link" << "self" << false
                                         << logRefused + QStringLiteral("это символическая ссылка");
    QTest::newRow("log: folder link of another user") << "upload" << "link/x.log" << "nobody" << false
                                                      << logRefused + foreignFolder;
}

void TestZarnflashCli::linksInTheWay()
{
    QFETCH(QString, command);
    QFETCH(QString, name);
    QFETCH(QString, linkOwner);
    QFETCH(bool, asNobody);
    QFETCH(QString, error);
    const bool root = ::geteuid() == 0;
    const QStringList nobody = AsUnprivileged();
    if ((linkOwner != "self" || asNobody) && (!root || nobody.isEmpty()))
        QSKIP("another user's link needs root and setpriv");

    // shared/ is world-writable and sticky; the link points at victim, or
    // at the folder holding it, owned by whoever runs the program.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString shared = dir.filePath(QStringLiteral("shared"));
    const QString target = dir.filePath(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(shared) && QDir().mkpath(target));
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString victim = target + QStringLiteral("/victim");
    const QByteArray victimText = "root:x:0:0:root:/root:/bin/bash\n";
    QVERIFY(WriteFile(victim, victimText));
    if (asNobody)
        QCOMPARE(::chown(QFile::encodeName(target).constData(), 65534, 65534)
                     | ::chown(QFile::encodeName(victim).constData(), 65534, 65534), 0);
    const bool folderLink = name.contains('/');
    const QString link = shared + QStringLiteral("/link");
    const QString linkTarget = folderLink ? target : victim;
    QProcess ln;
    const QStringList lnArgs{QStringLiteral("-s"), linkTarget, link};
    if (linkOwner == "nobody")
        ln.start(nobody.first(), nobody.mid(1) << QStringLiteral("ln") << lnArgs);
    else
        ln.start(QStringLiteral("ln"), lnArgs);
    QVERIFY(ln.waitForFinished() && ln.exitCode() == 0);
    struct stat made {};
    QCOMPARE(::lstat(QFile::encodeName(link).constData(), &made), 0);
    QVERIFY(S_ISLNK(made.st_mode));
    QCOMPARE(made.st_uid, linkOwner == "nobody" ? 65534u : ::geteuid());
    QVERIFY(WriteFile(shared + QStringLiteral("/fw.bin"), FGood));
    QVERIFY(WriteFile(shared + QStringLiteral("/body.raw"), ReadFile(Path(QStringLiteral("body.raw")))));

    const QString path = shared + QLatin1Char('/') + name;
    const QStringList args = command == "pack"
                                 ? QStringList{"pack", "--type", "85.77", "--version", "1.7", "body.raw", path}
                                 : QStringList{"upload", "-p", "/dev/null", "--log", path, "fw.bin"};
    const TRunResult run = RunZarnflash(args, shared, {}, 20000, asNobody ? nobody : QStringList());
    QVERIFY(QFileInfo(link).isSymLink());
    if (error.isEmpty()) {
        QCOMPARE(run.Err, QString());
        QCOMPARE(run.ExitCode, EXIT_OK);
        const QString written = folderLink ? target + QStringLiteral("/out.bin") : victim;
        QCOMPARE(ReadFile(written), PackImage(ReadFile(Path(QStringLiteral("body.raw"))),
                                              {85, 77, 1, 7, QByteArray()}));
        return;
    }
    QCOMPARE(run.Err, path + QStringLiteral(": ") + (error.contains("%1") ? error.arg(link) : error) + QLatin1Char('\n'));
    QCOMPARE(run.ExitCode, EXIT_BAD);
    QCOMPARE(ReadFile(victim), victimText);
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("victim")});
}

void TestZarnflashCli::portsListsTheSystemPorts()
{
    const TRunResult json = RunZarnflash({QStringLiteral("ports"), QStringLiteral("--json")});
    QCOMPARE(json.ExitCode, EXIT_OK);
    const QList<QJsonObject> objects = JsonLines(json.Out);
    QCOMPARE(objects.size(), json.Out.count(QLatin1Char('\n')));
    const QList<TPortEntry> entries = SystemPorts();
    QCOMPARE(objects.size(), entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        QCOMPARE(objects[i][QStringLiteral("port")].toString(), entries[i].Location);
        QCOMPARE(objects[i][QStringLiteral("usb")].toBool(), entries[i].Usb);
        QVERIFY(objects[i][QStringLiteral("port")].toString().startsWith(QLatin1Char('/')));
    }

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
    QCOMPARE(bad.Err, QStringLiteral("zarnflash: неизвестная команда flash (справка: zarnflash --help)\n"));
}

// Each command's help is its own and names every option it takes, short
// forms included; the overview names every command.
void TestZarnflashCli::helpPerCommand_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    QTest::newRow("upload") << QStringList{"upload", "--help"}
                            << QStringList{"-p, --port", "-b, --baud", "-q, --quiet", "--trace", "--json", "--log FILE",
                                           "--no-log", "auto", "ZARNFLASH_PORT", "ZARNFLASH_BAUD"}
                            << QStringList{"zarnflash pack", "zarnflash info"};
    QTest::newRow("upload -h after options") << QStringList{"upload", "-q", "-h"} << QStringList{"zarnflash upload"}
                                             << QStringList{"zarnflash pack"};
    QTest::newRow("info") << QStringList{"info", "-h"} << QStringList{"zarnflash info", "--json"}
                          << QStringList{"zarnflash upload"};
    QTest::newRow("pack") << QStringList{"pack", "--help"}
                          << QStringList{"zarnflash pack", "--type", "--version", "--descriptor"}
                          << QStringList{"zarnflash upload"};
    QTest::newRow("ports") << QStringList{"ports", "--help"} << QStringList{"zarnflash ports", "--json"}
                           << QStringList{"zarnflash upload"};
    QTest::newRow("overview") << QStringList{"--help"}
                              << QStringList{"zarnflash upload", "zarnflash info", "zarnflash pack", "zarnflash ports",
                                             "zarnflash --version"}
                              << QStringList{};
}

void TestZarnflashCli::helpPerCommand()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    const TRunResult run = RunZarnflash(args);
    QCOMPARE(run.ExitCode, EXIT_OK);
    QCOMPARE(run.Err, QString());
    for (const QString &text : present)
        QVERIFY2(run.Out.contains(text), qPrintable(text));
    for (const QString &text : absent)
        QVERIFY2(!run.Out.contains(text), qPrintable(text));

    const TRunResult version = RunZarnflash({QStringLiteral("--version")});
    QCOMPARE(version.ExitCode, EXIT_OK);
    QCOMPARE(version.Out, QStringLiteral("zarnflash 1.7\n"));
}

// --port auto takes the one USB port; anything else is refused with the
// ports there are.
void TestZarnflashCli::autoPortChoice_data()
{
    QTest::addColumn<QList<TPortEntry>>("ports");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("error");
    const TPortEntry s0{QStringLiteral("/dev/ttyS0"), false, 0, 0, {}, {}, {}};
    const TPortEntry s1{QStringLiteral("/dev/ttyS1"), false, 0, 0, {}, {}, {}};
    const TPortEntry usb0{QStringLiteral("/dev/ttyUSB0"), true, 0x0403, 0x6001, {}, {}, {}};
    const TPortEntry acm0{QStringLiteral("/dev/ttyACM0"), true, 0x2341, 0x0043, {}, {}, {}};
    QTest::newRow("none") << QList<TPortEntry>{} << QString()
                          << QStringLiteral("в системе нет ни одного последовательного порта");
    QTest::newRow("one USB among others") << QList<TPortEntry>{s0, usb0, s1} << QStringLiteral("/dev/ttyUSB0") << QString();
    QTest::newRow("several USB") << QList<TPortEntry>{usb0, s0, acm0} << QString()
                                 << QStringLiteral("портов USB несколько (/dev/ttyUSB0, /dev/ttyACM0): укажите нужный в --port");
    QTest::newRow("no USB, others") << QList<TPortEntry>{s0, s1} << QString()
                                    << QStringLiteral("нет ни одного порта USB (есть только /dev/ttyS0, /dev/ttyS1): "
                                                      "укажите порт в --port");
}

void TestZarnflashCli::autoPortChoice()
{
    QFETCH(QList<TPortEntry>, ports);
    QFETCH(QString, port);
    QFETCH(QString, error);
    const TPortChoice choice = ChooseAutoPort(ports);
    QCOMPARE(choice.Port, port);
    QCOMPARE(choice.Error, error);
}

// The machine's own ports, with no USB adapter plugged in: refused before
// any port is opened, status 3.
void TestZarnflashCli::autoPortWithoutUsb()
{
    const QList<TPortEntry> ports = SystemPorts();
    if (std::any_of(ports.cbegin(), ports.cend(), [](const TPortEntry &p) { return p.Usb; }))
        QSKIP("a USB serial port is present");
    const TRunResult run = RunZarnflash({QStringLiteral("upload"), QStringLiteral("--port"), QStringLiteral("auto"),
                                         Path(QStringLiteral("good.bin"))},
                                        FDir.path());
    QCOMPARE(run.ExitCode, EXIT_NO_PORT);
    QCOMPARE(run.Err, QStringLiteral("auto: Не удалось выбрать порт: ") + ChooseAutoPort(ports).Error + QLatin1Char('\n'));
    QVERIFY(!QFile::exists(Path(QStringLiteral("ZarnFirm.log"))) || ReadFile(Path(QStringLiteral("ZarnFirm.log"))).isEmpty());
}

// With --json every run prints its result as JSON, also one that ends
// before any port is tried: one object per port it was to write (the port
// null when the command line could not be read so far), the failure's stage,
// its status and the message standard error shows.
void TestZarnflashCli::jsonForEveryFailure_data()
{
    QTest::addColumn<QStringList>("args"); // after "upload"
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QStringList>("ports"); // empty entry: null
    const QString good = Path(QStringLiteral("good.bin"));
    const QString missing = Path(QStringLiteral("no-such-port"));
    const QString other = Path(QStringLiteral("no-other-port"));
    QTest::newRow("usage error, --json before it") << QStringList{"--json", "-p", missing, "-b", "x", good} << EXIT_BAD
                                                   << QStringLiteral("usage") << QStringList{QString()};
    QTest::newRow("usage error, --json after it") << QStringList{"-b", "x", "-p", missing, good, "--json"} << EXIT_BAD
                                                  << QStringLiteral("usage") << QStringList{QString()};
    QTest::newRow("unknown option") << QStringList{"--json", "--frobnicate", good} << EXIT_BAD
                                    << QStringLiteral("usage") << QStringList{QString()};
    QTest::newRow("image rejected, two ports") << QStringList{"--json", "-p", missing, "-p", other, Path("upload-bad.bin")}
                                               << EXIT_BAD << QStringLiteral("image") << QStringList{missing, other};
    QTest::newRow("log that is a folder") << QStringList{"--json", "-p", missing, "--log", Path("logs"), good} << EXIT_BAD
                                          << QStringLiteral("log") << QStringList{missing};
    QTest::newRow("port that does not exist") << QStringList{"--json", "-p", missing, good} << EXIT_NO_PORT
                                              << QStringLiteral("open") << QStringList{missing};
}

void TestZarnflashCli::jsonForEveryFailure()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, stage);
    QFETCH(QStringList, ports);
    QVERIFY(WriteFile(Path(QStringLiteral("upload-bad.bin")), Corrupt(FGood, 1000)));
    QDir(FDir.path()).mkpath(QStringLiteral("logs"));
    const TRunResult run = RunZarnflash(QStringList{QStringLiteral("upload")} << args, FDir.path());
    QCOMPARE(run.ExitCode, status);
    const QList<QJsonObject> objects = JsonLines(run.Out);
    QCOMPARE(objects.size(), ports.size());
    QVERIFY2(run.Out.count(QLatin1Char('\n')) == ports.size(), qPrintable(run.Out));
    for (int i = 0; i < ports.size(); ++i) {
        const QJsonObject &result = objects[i];
        if (ports[i].isEmpty())
            QVERIFY(result.value(QStringLiteral("port")).isNull());
        else
            QCOMPARE(result.value(QStringLiteral("port")).toString(), ports[i]);
        QCOMPARE(result.value(QStringLiteral("status")).toInt(), status);
        QCOMPARE(result.value(QStringLiteral("stage")).toString(), stage);
        const QString message = result.value(QStringLiteral("message")).toString();
        QVERIFY(!message.isEmpty());
        QVERIFY2(run.Err.contains(message + (stage == QLatin1String("usage") ? QStringLiteral(" (справка") : QStringLiteral("\n"))),
                 qPrintable(message + QStringLiteral(" / ") + run.Err));
        QCOMPARE(result.value(QStringLiteral("bytes")).toInt(-1), 0);
        // No line was opened: nothing was counted on it.
        for (const char *field : {"seconds", "bytesPerSecond", "requests", "replies", "address", "warning"})
            QVERIFY2(result.value(QLatin1String(field)).isNull(), field);
    }
}

// The station reads its image again before each device: another image is
// "changed" (no later device gets it), a file that could not be read this
// time is said to be so, with the reason, and not called changed.
void TestZarnflashCli::stationImageReadAgain_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("message"); // %1: the file
    QTest::newRow("untouched") << QStringLiteral("none") << int(TImageGuard::TState::Same) << QString();
    QTest::newRow("rewritten") << QStringLiteral("rewrite") << int(TImageGuard::TState::Changed)
                               << QStringLiteral("%1: файл прошивки изменился после начала сеанса; новые устройства "
                                                 "им не прошиваются, перезапустите zarnflash station");
    QTest::newRow("removed") << QStringLiteral("remove") << int(TImageGuard::TState::Changed)
                             << QStringLiteral("%1: файл прошивки изменился после начала сеанса (Файл прошивки не "
                                               "существует); новые устройства им не прошиваются, перезапустите "
                                               "zarnflash station");
    QTest::newRow("no descriptor free") << QStringLiteral("descriptors") << int(TImageGuard::TState::Unread)
                                        << QStringLiteral("%1: Не удалось открыть файл прошивки: открыто слишком "
                                                          "много файлов; устройство не прошито");
}

void TestZarnflashCli::stationImageReadAgain()
{
    QFETCH(QString, what);
    QFETCH(int, state);
    QFETCH(QString, message);
    const QString path = Path(QStringLiteral("guarded.bin"));
    QVERIFY(WriteFile(path, FGood));
    const TImageGuard guard(path, LoadImageFile(path));
    TImageGuard::TCheck check;
    if (what == QLatin1String("rewrite")) {
        QVERIFY(WriteFile(path, PackImage(QByteArray(1000, 'x'), {85, 77, 1, 8, QByteArray(8, '\0')})));
    } else if (what == QLatin1String("remove")) {
        QVERIFY(QFile::remove(path));
    }
    if (what == QLatin1String("descriptors")) {
#ifdef __SANITIZE_ADDRESS__
        // The sanitizers' runtime opens a pipe of its own to check the call
        // that reads the failure's message: with no descriptor free, it
        // reports its own failure instead.
        QSKIP("the sanitizers' runtime needs a free descriptor of its own");
#endif
        // The lowest free descriptor made the limit: the next open fails.
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        const int lowest = ::dup(0);
        QVERIFY(lowest >= 0);
        ::close(lowest);
        rlimit low = saved;
        low.rlim_cur = rlim_t(lowest);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
        check = guard.Check();
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    } else {
        check = guard.Check();
    }
    QCOMPARE(int(check.State), state);
    QCOMPARE(check.Message, message.isEmpty() ? message : message.arg(path));
    QFile::remove(path);
}

QTEST_GUILESS_MAIN(TestZarnflashCli)
#include "test_zarnflash_cli.moc"
