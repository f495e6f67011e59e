// Firmware images through zarnflash, no device: info on good and rejected
// files, as text and as JSON, pack's header and its refusals (the built
// program in a process), and the station's image read again before each
// device.

#include "ZarnflashFixture.h"

#include "zarnflash/ImageGuard.h"

#include "Common/image/Image.h"
#include "Common/image/Pack.h"

#include <QJsonObject>

#include <sys/resource.h>
#include <unistd.h>

// Runs info and pack of the built program and compares status, output and errors, then asks
// TImageGuard directly about a file that stayed, changed, vanished or could not be opened. The
// slots share the files the fixture makes in initTestCase; a case that needs another image writes
// it under a name of its own, built with PackImage or damaged with Corrupt. Expected checksums are
// read out of the good image itself, so they follow its content. What pack writes is checked byte
// by byte and then given to info, which ties the two commands together.
class TestZarnflashImages : public TZarnflashFiles
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void infoGoodFile();
    void infoRejectedFiles_data();
    void infoRejectedFiles();
    void infoJson();
    void packWritesTheHeaderAsked_data();
    void packWritesTheHeaderAsked();
    void packRefuses_data();
    void packRefuses();
    void stationImageReadAgain_data();
    void stationImageReadAgain();
};

void TestZarnflashImages::initTestCase()
{
    // QTest runs this slot before the others, which read the files made here.
    MakeFiles();
}

void TestZarnflashImages::infoGoodFile()
{
    const QString file = Path(QStringLiteral("good.bin"));
    const TRunResult run = RunZarnflash({QStringLiteral("info"), file});
    QCOMPARE(run.ExitCode, EXIT_OK);
    QCOMPARE(run.Err, QString());
    // 1048 bytes are the 24 of the header and 1024 of body, and 1024 / 64 gives the 16 blocks. The
    // checksums are padded to four digits, so a small one keeps its leading zeros.
    QCOMPARE(run.Out, file
                          + QString::asprintf(": 1048 байт, блоков: 16, Type: RTK3817-C42, Version: 1.7, "
                                              "CRC тела 0x%04X, CRC заголовка 0x%04X, дескриптор A1B2C3D4E5F60718\n",
                                              StoredBodyChecksum(FGood), StoredHeaderChecksum(FGood)));
}

// Every rejection prints the image check's own message, naming the file, on
// standard error; the other files are still reported.
void TestZarnflashImages::infoRejectedFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    const QByteArray good = PackImage(QByteArray(100, 'b'), {1, 2, 3, 4, {}});
    // Exactly a header with no body, one byte short of the smallest image.
    QTest::newRow("24 bytes") << QByteArray(24, 'P')
                              << QStringLiteral("Объем файла прошивки (24B) меньше минимально допустимого объема (25B)");
    // 100 - 24 leaves 76 bytes of body, one block of 64 and 12 more. The content has no valid
    // signature either, so this row also fixes that the size is judged first.
    QTest::newRow("100 bytes") << QByteArray(100, 'P') << QStringLiteral("Объем прошивки (76 байт) не кратен 64");
    // The text counts whole kilobytes, so one byte over the limit shows the same 1024KB on both
    // sides.
    QTest::newRow("too big") << QByteArray(IMAGE_MAX_SIZE + 1, '\0')
                             << QStringLiteral("Объем файла прошивки (1024KB) больше максимально допустимого объема (1024KB)");
    // A copy, because the rows below still need the undamaged image.
    QByteArray lower = good;
    lower.replace(0, 3, "phi");
    QTest::newRow("lower-case signature") << lower << QStringLiteral("Сигнатура файла прошивки не опознана");
    // Byte 5 lies within the 24 bytes of the header, byte 30 of the next row in the body behind
    // it; the two must be told apart by their messages.
    QTest::newRow("header damaged") << Corrupt(good, 5) << QStringLiteral("Заголовок файла прошивки поврежден");
    QTest::newRow("body damaged") << Corrupt(good, 30) << QStringLiteral("Файл прошивки поврежден");
    QTest::newRow("missing") << QByteArray() << QStringLiteral("Файл прошивки не существует");
}

void TestZarnflashImages::infoRejectedFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    const QString file = Path(QStringLiteral("rejected-%1.bin").arg(QTest::currentDataTag()));
    // A null array, unlike an empty one, stands for no file: nothing is written and info meets a
    // missing name.
    if (!content.isNull())
        QVERIFY(WriteFile(file, content));
    const QString good = Path(QStringLiteral("good.bin"));

    // The rejected file comes first, so the report on the good one shows that info went on after
    // the failure. One bad file is enough for the failing status.
    const TRunResult run = RunZarnflash({QStringLiteral("info"), file, good});
    QCOMPARE(run.ExitCode, EXIT_BAD);
    QCOMPARE(run.Err, file + QStringLiteral(": ") + message + QLatin1Char('\n'));
    QVERIFY2(run.Out.startsWith(good + QStringLiteral(": 1048 байт")), qPrintable(run.Out));
}

void TestZarnflashImages::infoJson()
{
    const QString good = Path(QStringLiteral("good.bin"));
    const QString bad = Path(QStringLiteral("json-bad.bin"));
    // Byte 40 is in the body, so the header still holds and the failure is that of the body.
    QVERIFY(WriteFile(bad, Corrupt(FGood, 40)));

    const TRunResult run = RunZarnflash({QStringLiteral("info"), QStringLiteral("--json"), good, bad});
    QCOMPARE(run.ExitCode, EXIT_BAD);
    // One object per line, in the order of the arguments; the indexes below rely on it.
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
    // The station record's name, and for one release the old one beside it.
    QCOMPARE(ok[QStringLiteral("bodyCrc")].toString(), QString::asprintf("0x%04X", StoredBodyChecksum(FGood)));
    QCOMPARE(ok[QStringLiteral("bodyChecksum")].toString(), QString::asprintf("0x%04X", StoredBodyChecksum(FGood)));
    QCOMPARE(ok[QStringLiteral("headerChecksum")].toString(),
             QString::asprintf("0x%04X", StoredHeaderChecksum(FGood)));
    QCOMPARE(ok[QStringLiteral("descriptor")].toString(), QStringLiteral("A1B2C3D4E5F60718"));

    const QJsonObject &rejected = objects[1];
    QCOMPARE(rejected[QStringLiteral("file")].toString(), bad);
    // The default is true, so a missing field fails here as well. For the good file above the
    // default false does the same.
    QCOMPARE(rejected[QStringLiteral("valid")].toBool(true), false);
    QCOMPARE(rejected[QStringLiteral("error")].toString(), QStringLiteral("Файл прошивки поврежден"));
    // The rejection goes to standard error as a plain line too, also with --json.
    QCOMPARE(run.Err, bad + QStringLiteral(": Файл прошивки поврежден\n"));

    const QString unknown = Path(QStringLiteral("json-unknown.bin"));
    // Type 1.2 has no name in the program, which the checks below rely on.
    QVERIFY(WriteFile(unknown, PackImage(QByteArray(64, 'u'), {1, 2, 0, 9, {}})));
    const QList<QJsonObject> other = JsonLines(RunZarnflash({QStringLiteral("info"), QStringLiteral("--json"), unknown}).Out);
    QCOMPARE(other.size(), 1);
    QCOMPARE(other[0][QStringLiteral("type")].toString(), QStringLiteral("1.2"));
    // The key must be there and hold null: for a missing key the value is undefined, and isNull is
    // false.
    QVERIFY(other[0][QStringLiteral("typeName")].isNull());
    QCOMPARE(other[0][QStringLiteral("version")].toString(), QStringLiteral("0.9"));
}

// The numbers and the descriptor of the command line land where the image
// checks and the upload read them, and info accepts the result.
void TestZarnflashImages::packWritesTheHeaderAsked_data()
{
    QTest::addColumn<QStringList>("options");
    // Type major, type minor, version major, version minor, one byte each.
    QTest::addColumn<QByteArray>("header"); // bytes 3..6
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<QString>("typeText");
    // 197 is C5, 34 is 22, 255 is FF and 0 is 00. 255 is the largest number a byte takes. Without
    // --descriptor eight zero bytes are expected.
    QTest::newRow("numbers") << QStringList{"--type", "197.34", "--version", "255.0"}
                             << QByteArray::fromHex("C522FF00") << QByteArray(8, '\0')
                             << QStringLiteral("Type: DSE-731-MAX, Version: 255.0");
    // The name stands for the type 35.83, hex 23 and 53, and the version 0.9 gives 00 and 09. The
    // descriptor is given in small letters and lands in the order written. The options with "="
    // are covered here too.
    QTest::newRow("type name, descriptor") << QStringList{"--type=HNT5947", "--version=0.9", "--descriptor",
                                                          "fedcba9876543210"}
                                           << QByteArray::fromHex("23530009")
                                           << QByteArray::fromHex("FEDCBA9876543210")
                                           << QStringLiteral("Type: HNT5947, Version: 0.9");
    // The options come in the other order, and a type without a name is shown by its numbers.
    QTest::newRow("unknown type") << QStringList{"--version", "1.2", "--type", "1.2"}
                                  << QByteArray::fromHex("01020102") << QByteArray(8, '\0')
                                  << QStringLiteral("Type: 1.2, Version: 1.2");
}

void TestZarnflashImages::packWritesTheHeaderAsked()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, descriptor);
    QFETCH(QString, typeText);
    // The row's name becomes part of the file name, with its spaces replaced, so the rows do not
    // overwrite each other's output.
    const QString out = Path(QStringLiteral("packed-%1.bin").arg(QTest::currentDataTag()).replace(' ', '_'));
    const TRunResult run = RunZarnflash(QStringList{QStringLiteral("pack")} << options
                                        << Path(QStringLiteral("body.raw")) << out);
    QCOMPARE(run.ExitCode, EXIT_OK);
    QCOMPARE(run.Err, QString());
    // The beginning alone is compared: the checksums and the descriptor follow it.
    QVERIFY2(run.Out.startsWith(out + QStringLiteral(": 1048 байт, блоков: 16, ") + typeText), qPrintable(run.Out));

    const QByteArray image = ReadFile(out);
    QCOMPARE(image.size(), 1048);
    QCOMPARE(image.left(3), QByteArray("PHI"));
    QCOMPARE(image.mid(3, 4), header);
    QCOMPARE(image.mid(IMAGE_DESCRIPTOR_OFFSET, IMAGE_DESCRIPTOR_SIZE), descriptor);
    // The body file's 1000 bytes must stand unchanged right behind the header. The 24 bytes that
    // fill it up to 16 blocks are left out of the comparison.
    QCOMPARE(image.mid(IMAGE_HEADER_SIZE, 1000), ReadFile(Path(QStringLiteral("body.raw"))));

    const TRunResult info = RunZarnflash({QStringLiteral("info"), out});
    QCOMPARE(info.ExitCode, EXIT_OK);
}

void TestZarnflashImages::packRefuses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    const QString body = Path(QStringLiteral("body.raw"));
    // The same output name in all rows, so that the test can check for it without knowing the row.
    const QString out = Path(QStringLiteral("refused.bin"));
    QTest::newRow("no type") << QStringList{"--version", "1.0", body, out} << QStringLiteral("не указан тип устройства");
    QTest::newRow("no version") << QStringList{"--type", "1.0", body, out} << QStringLiteral("не указана версия");
    // 256 does not fit the header's single byte.
    QTest::newRow("type over 255") << QStringList{"--type", "256.1", "--version", "1.0", body, out}
                                   << QStringLiteral("неверный тип устройства «256.1»");
    QTest::newRow("version not a pair") << QStringList{"--type", "1.1", "--version", "1", body, out}
                                        << QStringLiteral("неверная версия «1»");
    // Eight hex digits make four bytes, and the descriptor takes eight, that is sixteen digits.
    QTest::newRow("short descriptor") << QStringList{"--type", "1.1", "--version", "1.0", "--descriptor", "00112233", body, out}
                                      << QStringLiteral("неверный дескриптор «00112233»");
    QTest::newRow("one file") << QStringList{"--type", "1.1", "--version", "1.0", body}
                              << QStringLiteral("нужны два файла");
    // The type and the version are missing as well, but the unknown option is what gets named.
    QTest::newRow("unknown option") << QStringList{"--typo", "1.1", body, out} << QStringLiteral("неизвестный параметр --typo");
    QTest::newRow("missing body") << QStringList{"--type", "1.1", "--version", "1.0", Path("none.raw"), out}
                                  << Path("none.raw") + QStringLiteral(": Файл тела прошивки не существует\n");
    QTest::newRow("empty body") << QStringList{"--type", "1.1", "--version", "1.0", Path("empty.raw"), out}
                                << QStringLiteral("Тело прошивки пусто");
    // The largest body is 1048512 bytes, 16383 blocks of 64; the file is one byte longer.
    QTest::newRow("body over the limit") << QStringList{"--type", "1.1", "--version", "1.0", Path("big.raw"), out}
                                         << QStringLiteral("Тело прошивки (1048513 байт) больше максимально допустимого");
}

void TestZarnflashImages::packRefuses()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    // Both files are written for every row, though one row each reads them: the rows' data only
    // name the paths.
    QVERIFY(WriteFile(Path(QStringLiteral("empty.raw")), QByteArray()));
    QVERIFY(WriteFile(Path(QStringLiteral("big.raw")), QByteArray(PACK_MAX_BODY_SIZE + 1, '\0')));
    const TRunResult run = RunZarnflash(QStringList{QStringLiteral("pack")} << args);
    QCOMPARE(run.ExitCode, EXIT_BAD);
    // A part of the text is enough here, since the rows give the reason and not the whole line.
    QVERIFY2(run.Err.contains(error), qPrintable(run.Err));
    // A refusal must leave no output behind. A file left by one row would also fail the rows after
    // it.
    QVERIFY(!QFile::exists(Path(QStringLiteral("refused.bin"))));
}

// The station reads its image again before each device: another image is
// "changed" (no later device gets it), a file that could not be read this
// time is said to be so, with the reason, and not called changed.
void TestZarnflashImages::stationImageReadAgain_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("message"); // %1: the file
    // The state is kept as an int, as the enum has no metatype declared here.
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

void TestZarnflashImages::stationImageReadAgain()
{
    QFETCH(QString, what);
    QFETCH(int, state);
    QFETCH(QString, message);
    const QString path = Path(QStringLiteral("guarded.bin"));
    QVERIFY(WriteFile(path, FGood));
    // The guard gets the image as it is now, before the file is touched; the later check is held
    // against this one.
    const TImageGuard guard(path, LoadImageFile(path));
    TImageGuard::TCheck check;
    if (what == QLatin1String("rewrite")) {
        // Another valid image, of the same type but version 1.8 and a different body. It is
        // refused for being another one, not for being damaged.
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
        // dup returns the lowest free number. If 0 to 6 are taken it gives 7, and a limit of 7
        // allows numbers up to 6, which are all in use.
        const int lowest = ::dup(0);
        QVERIFY(lowest >= 0);
        ::close(lowest);
        // Only the soft limit is lowered. The hard one stays as it was, so the old value can be
        // set again without privileges.
        rlimit low = saved;
        low.rlim_cur = rlim_t(lowest);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
        // Nothing but the check runs under the low limit. A test macro in between could return
        // early and leave the process unable to open files.
        check = guard.Check();
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    } else {
        check = guard.Check();
    }
    QCOMPARE(int(check.State), state);
    // An empty text has no %1, and arg on it would print a warning, so it is compared as it is.
    QCOMPARE(check.Message, message.isEmpty() ? message : message.arg(path));
    QFile::remove(path);
}

// Creates a core application without a GUI; no display is needed.
QTEST_GUILESS_MAIN(TestZarnflashImages)
#include "test_zarnflash_images.moc"
