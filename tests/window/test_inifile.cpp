// The settings file's reader and writer: lookup rules, what saving keeps,
// the two encodings, and failures that name the file.

#include "Gui/IniFile.h"
#include "Common/base/Errors.h"
#include "Fifo.h"
#include "SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const QByteArray BOM("\xEF\xBB\xBF");

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray Cp1251(const QString &text)
{
    QStringEncoder encoder("windows-1251");
    return encoder.encode(text);
}

const char SAMPLE[] = "; written by hand\r\n"
                      "[ComPort]\r\n"
                      "  Port = COM3  \r\n"
                      "EventChar=#0\r\n"
                      "port=COM9\r\n"
                      "; a note\r\n"
                      "\r\n"
                      "[ Firmware ]\r\n"
                      "Firmware=C:\\Firmware\\new.bin\r\n"
                      "Equation=a=b\r\n"
                      "[Other]\r\n"
                      "Key=other\r\n";

// A symbolic link for the link tests: Name (in the shared folder) points to
// Target; ByNobody makes it as the user nobody, as another user of a shared
// folder would plant it.
struct TLink
{
    QString Name;
    QString Target;
    bool ByNobody;
};

bool MakeLink(const QString &folder, const TLink &link, const QString &target)
{
    const QString path = QDir(folder).filePath(link.Name);
    if (!link.ByNobody)
        return QFile::link(target, path);
    QProcess ln;
    ln.start(QStringLiteral("setpriv"), {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "ln", "-s",
                                         target, path});
    return ln.waitForFinished() && ln.exitStatus() == QProcess::NormalExit && ln.exitCode() == 0;
}

// Every entry of a folder, hidden ones and links included.
QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

Q_DECLARE_METATYPE(TLink)

class TestIniFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!QStringEncoder("windows-1251").isValid())
            QFAIL("this Qt has no windows-1251 converter (ICU missing)");
    }

    void read_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("value");
        QTest::newRow("spaces around key and value") << "ComPort" << "Port" << true << "COM3";
        QTest::newRow("first of duplicate keys") << "COMPORT" << "PORT" << true << "COM3";
        QTest::newRow("section name in spaces, any case") << "firmware" << "FIRMWARE" << true
                                                          << "C:\\Firmware\\new.bin";
        QTest::newRow("equals sign inside the value") << "Firmware" << "Equation" << true << "a=b";
        QTest::newRow("key of another section") << "ComPort" << "Key" << false << "default";
        QTest::newRow("comment is no key") << "ComPort" << "; a note" << false << "default";
        QTest::newRow("missing section") << "Nothing" << "Port" << false << "default";
    }

    void read()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(bool, exists);
        QFETCH(QString, value);
        TIniFile ini(QStringLiteral("unused.ini"));
        ini.SetText(QString::fromLatin1(SAMPLE));
        QCOMPARE(ini.ValueExists(section, key), exists);
        QCOMPARE(ini.ReadString(section, key, QStringLiteral("default")), value);
    }

    void readInteger()
    {
        TIniFile ini(QStringLiteral("unused.ini"));
        ini.SetText(QStringLiteral("[A]\nGood=115200\nBad=12ab\nEmpty=\n"));
        QCOMPARE(ini.ReadInteger("A", "Good", 9600), 115200);
        QCOMPARE(ini.ReadInteger("A", "Bad", 9600), 9600);
        QCOMPARE(ini.ReadInteger("A", "Empty", 9600), 9600);
        QCOMPARE(ini.ReadInteger("A", "Missing", 9600), 9600);
    }

    // Writing replaces values where they are and adds the rest at the end of
    // their section; every other line stays as it was.
    void writeKeepsEverythingElse()
    {
        TIniFile ini(QStringLiteral("unused.ini"));
        ini.SetText(QString::fromLatin1(SAMPLE));
        ini.WriteString("comport", "PORT", "/dev/ttyUSB0");
        ini.WriteString("ComPort", "BaudRate", "115200");
        ini.WriteString("Firmware", "Firmware", "D:\\fw\\old.bin");
        ini.WriteString("New", "Key", "x");
        QCOMPARE(ini.Text(), QString::fromLatin1("; written by hand\r\n"
                                                 "[ComPort]\r\n"
                                                 "PORT=/dev/ttyUSB0\r\n"
                                                 "EventChar=#0\r\n"
                                                 "port=COM9\r\n"
                                                 "; a note\r\n"
                                                 "BaudRate=115200\r\n"
                                                 "\r\n"
                                                 "[ Firmware ]\r\n"
                                                 "Firmware=D:\\fw\\old.bin\r\n"
                                                 "Equation=a=b\r\n"
                                                 "[Other]\r\n"
                                                 "Key=other\r\n"
                                                 "\r\n"
                                                 "[New]\r\n"
                                                 "Key=x\r\n"));
    }

    void writeIntoEmptyFileAndLineBreaksInValues()
    {
        TIniFile ini(QStringLiteral("unused.ini"));
        ini.WriteString("Firmware", "Firmware", "two\nlines");
        QCOMPARE(ini.Text(), QStringLiteral("[Firmware]\r\nFirmware=two lines\r\n"));
        QCOMPARE(ini.ReadString("Firmware", "Firmware"), QStringLiteral("two lines"));
    }

    void encodings_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("utf8");
        QTest::newRow("ASCII") << QStringLiteral("C:\\Firmware\\new.bin") << false;
        QTest::newRow("Cyrillic fits the code page") << QStringLiteral("C:\\Прошивки\\ЗАРН №2.bin") << false;
        QTest::newRow("CJK needs UTF-8") << QStringLiteral("/home/user/固件/new.bin") << true;
        QTest::newRow("Greek needs UTF-8") << QStringLiteral("/tmp/λ.bin") << true;
    }

    // The file holds Windows-1251 bytes unless the text does not fit; then
    // the whole file is UTF-8 behind a byte-order mark. Both read back.
    void encodings()
    {
        QFETCH(QString, value);
        QFETCH(bool, utf8);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("ZarnFirm.ini"));
        TIniFile ini(path);
        ini.WriteString("ComPort", "Port", "COM1");
        ini.WriteString("Firmware", "Firmware", value);
        ini.Save();

        const QByteArray bytes = ReadAll(path);
        const QString text = "[ComPort]\r\nPort=COM1\r\n\r\n[Firmware]\r\nFirmware=" + value + "\r\n";
        QCOMPARE(bytes, utf8 ? BOM + text.toUtf8() : Cp1251(text));

        TIniFile again(path);
        again.Load();
        QCOMPARE(again.ReadString("Firmware", "Firmware"), value);
    }

    void readsFilesOfOtherWriters_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("value");
        QTest::newRow("Windows-1251, CRLF") << Cp1251("[Firmware]\r\nFirmware=C:\\Прошивка.bin\r\n")
                                            << QStringLiteral("C:\\Прошивка.bin");
        QTest::newRow("Windows-1251, LF, no final line end") << Cp1251("[Firmware]\nFirmware=Ёж")
                                                             << QStringLiteral("Ёж");
        QTest::newRow("UTF-8 with BOM") << BOM + QStringLiteral("[Firmware]\nFirmware=Ёж固件\n").toUtf8()
                                        << QStringLiteral("Ёж固件");
        // Without the mark, UTF-8 bytes are taken as Windows-1251 letters.
        QTest::newRow("UTF-8 without BOM") << QStringLiteral("[Firmware]\nFirmware=Ж\n").toUtf8()
                                           << QStringLiteral("Р–");
    }

    void readsFilesOfOtherWriters()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, value);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("ZarnFirm.ini"));
        WriteAll(path, bytes);
        TIniFile ini(path);
        ini.Load();
        QCOMPARE(ini.ReadString("Firmware", "Firmware"), value);
    }

    // The new text replaces the old file whole: nothing of a longer old file
    // is left behind, and no temporary file stays in the folder.
    void saveReplacesWholeFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("ZarnFirm.ini"));
        WriteAll(path, "[A]\r\nLong=" + QByteArray(4000, 'x') + "\r\n");
        TIniFile ini(path);
        ini.Load();
        ini.WriteString("A", "Long", "short");
        ini.Save();
        QCOMPARE(ReadAll(path), QByteArray("[A]\r\nLong=short\r\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"ZarnFirm.ini"});
    }

    void missingFileReadsEmpty()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        TIniFile ini(dir.filePath(QStringLiteral("none.ini")));
        ini.Load();
        QVERIFY(!ini.SectionExists("ComPort"));
        QCOMPARE(ini.Text(), QString());
    }

    void failuresNameTheFile_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("reason"); // empty: any
        QTest::newRow("save into a missing folder") << true << "missing/ZarnFirm.ini"
                                                    << "Не удалось записать файл настроек " << QString();
        QTest::newRow("save over a folder") << true << "folder" << "Не удалось записать файл настроек "
                                            << "это папка";
        QTest::newRow("load a folder") << false << "folder" << "Не удалось прочитать файл настроек "
                                       << "это папка, а не файл";
        // A node of /dev/null's device in the test's folder, where a wrong
        // save harms nothing else.
        QTest::newRow("save over a device node") << true << "null" << "Не удалось записать файл настроек "
                                                 << "это не обычный файл";
    }

    void failuresNameTheFile()
    {
        QFETCH(bool, save);
        QFETCH(QString, name);
        QFETCH(QString, start);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        const QString path = dir.filePath(name);
        if (name == QLatin1String("null")
            && ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("no device node can be made here (not root)");
        TIniFile ini(path);
        ini.WriteString("A", "B", "C");
        try {
            if (save)
                ini.Save();
            else
                ini.Load();
            QFAIL("no error raised");
        } catch (const TFileError &e) {
            const QString expected = start + QDir::toNativeSeparators(path) + QStringLiteral(": ");
            QVERIFY2(e.Message().startsWith(expected), qPrintable(e.Message()));
            QVERIFY2(e.Message().size() > expected.size(), "no reason given");
            if (!reason.isEmpty())
                QCOMPARE(e.Message(), expected + reason);
        }
        if (name == QLatin1String("null"))
            QVERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile()); // left as it was
    }

    // A save that cannot write the whole new file leaves the old one as it
    // was, says why, and leaves no temporary file behind.
    void fullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<qint64>("free");
        QTest::newRow("no space left") << qint64(0);
        QTest::newRow("4 KiB left, the file needs more") << qint64(4096);
    }

    void fullDiskKeepsTheOldFile()
    {
        QFETCH(qint64, free);
        SmallDisk disk(64 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNot()));
        const QString path = disk.filePath(QStringLiteral("ZarnFirm.ini"));
        QByteArray old = "[ComPort]\r\nPort=/dev/ttyUSB0\r\nBaudRate=115200\r\n\r\n[Firmware]\r\nFirmware=/fw/a.bin\r\n";
        old += "; " + QByteArray(6577 - old.size() - 4, 'n') + "\r\n"; // 6577 bytes, as in the field
        WriteAll(path, old);
        QVERIFY(disk.fill(QStringLiteral("filler"), free));

        TIniFile ini(path);
        ini.Load();
        ini.WriteString("Firmware", "Firmware", "/fw/" + QString(100, QLatin1Char('b')) + ".bin");
        try {
            ini.Save();
            QFAIL("a save onto a full disk reported no error");
        } catch (const TFileError &e) {
            QCOMPARE(e.Message(), "Не удалось записать файл настроек " + path + ": нет места на диске");
        }
        QCOMPARE(ReadAll(path), old);
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"filler", "ZarnFirm.ini"}));
    }

    // Replacing a read-only file (root can) keeps its mode and its owner.
    void saveKeepsModeAndOwner()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("ZarnFirm.ini"));
        WriteAll(path, "[A]\r\nB=old\r\n");
        const QByteArray name = QFile::encodeName(path);
        const bool root = ::geteuid() == 0;
        const uid_t owner = root ? 4321 : ::geteuid();
        const gid_t group = root ? 8765 : ::getegid();
        QCOMPARE(::chown(name.constData(), owner, group), 0);
        QCOMPARE(::chmod(name.constData(), 0440), 0);

        TIniFile ini(path);
        ini.Load();
        ini.WriteString("A", "B", "new");
        ini.Save();
        QCOMPARE(ReadAll(path), QByteArray("[A]\r\nB=new\r\n"));
        struct stat info {};
        QCOMPARE(::stat(name.constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0440));
        QCOMPARE(info.st_uid, owner);
        QCOMPARE(info.st_gid, group);
        if (!root)
            QSKIP("mode checked; the owner of a replaced file can only be kept by root");
    }

    // A FIFO in place of the file is refused before a read could wait for
    // a writer that never comes; the writer standing ready here would hand a
    // wrong reader a text to accept instead.
    void fifoIsRefused_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("expected");
        QTest::newRow("load") << false << "Не удалось открыть файл настроек %1: это не обычный файл";
        QTest::newRow("save") << true << "Не удалось записать файл настроек %1: это не обычный файл";
    }

    void fifoIsRefused()
    {
        QFETCH(bool, save);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("ZarnFirm.ini"));
        Fifo fifo(path, "[Firmware]\r\nFirmware=x.bin\r\n");
        QVERIFY(fifo.isValid());
        TIniFile ini(path);
        ini.WriteString("A", "B", "C");
        try {
            save ? ini.Save() : ini.Load();
            QFAIL("a FIFO was taken for the settings file");
        } catch (const TFileError &e) {
            QCOMPARE(e.Message(), expected.arg(path));
        }
        QVERIFY(!fifo.wasOpened());
        QVERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile());
    }

    // A save through symbolic links: a link of the user running the program
    // (or of root) is followed and stays a link; one that another user
    // planted in a shared folder, as the file itself, on the way to another
    // link or as a folder on the way, is refused with a message naming the
    // file, and nothing the links point to is written. In the targets, %P is
    // a private folder holding "passwd", %R the same folder as seen from the
    // shared one ("../name").
    void saveThroughLinks_data()
    {
        QTest::addColumn<QList<TLink>>("links");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("refusal"); // empty when the save goes through to %P/passwd
        QTest::newRow("own link") << QList<TLink>{{"ZarnFirm.ini", "%P/passwd", false}} << "ZarnFirm.ini"
                                  << QString();
        QTest::newRow("own relative link through ..")
            << QList<TLink>{{"ZarnFirm.ini", "%R/passwd", false}} << "ZarnFirm.ini" << QString();
        QTest::newRow("own link to own link")
            << QList<TLink>{{"hop", "%P/passwd", false}, {"ZarnFirm.ini", "hop", false}} << "ZarnFirm.ini"
            << QString();
        QTest::newRow("link of another user")
            << QList<TLink>{{"ZarnFirm.ini", "%P/passwd", true}} << "ZarnFirm.ini"
            << "ссылка принадлежит другому пользователю (nobody)";
        QTest::newRow("dangling link of another user")
            << QList<TLink>{{"ZarnFirm.ini", "%P/made", true}} << "ZarnFirm.ini"
            << "ссылка принадлежит другому пользователю (nobody)";
        QTest::newRow("own link to a link of another user")
            << QList<TLink>{{"hop", "%P/passwd", true}, {"ZarnFirm.ini", "hop", false}} << "ZarnFirm.ini"
            << "ссылка %S/hop на пути к файлу принадлежит другому пользователю (nobody)";
        QTest::newRow("folder link of another user")
            << QList<TLink>{{"sub", "%P", true}} << "sub/ZarnFirm.ini"
            << "ссылка %S/sub на пути к файлу принадлежит другому пользователю (nobody)";
    }

    void saveThroughLinks()
    {
        QFETCH(QList<TLink>, links);
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        const bool byNobody =
            std::any_of(links.cbegin(), links.cend(), [](const TLink &l) { return l.ByNobody; });
        if (byNobody && (::geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty()))
            QSKIP("a link of another user is made as root with setpriv");

        // A world-writable sticky folder, as /tmp, and a folder of root's own.
        QTemporaryDir shared, own;
        QVERIFY(shared.isValid() && own.isValid());
        QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
        const QByteArray passwd = "root:x:0:0:root:/root:/bin/bash\n";
        WriteAll(own.filePath("passwd"), passwd);
        for (const TLink &link : links) {
            QString target = link.Target;
            target.replace("%P", own.path()).replace("%R", "../" + QFileInfo(own.path()).fileName());
            QVERIFY2(MakeLink(shared.path(), link, target), qPrintable(link.Name));
            struct stat made {};
            QCOMPARE(::lstat(QFile::encodeName(shared.filePath(link.Name)).constData(), &made), 0);
            QVERIFY(S_ISLNK(made.st_mode));
            QCOMPARE(made.st_uid == ::geteuid(), !link.ByNobody);
        }
        const QString path = shared.filePath(name);
        const QStringList sharedBefore = Entries(shared.path());

        TIniFile ini(path);
        ini.Load();
        ini.WriteString("ComPort", "Port", "/dev/ttyUSB0");
        QString message;
        try {
            ini.Save();
        } catch (const TFileError &e) {
            message = e.Message();
        }
        if (refusal.isEmpty()) {
            QCOMPARE(message, QString());
            QCOMPARE(ReadAll(own.filePath("passwd")),
                     passwd.trimmed() + "\r\n\r\n[ComPort]\r\nPort=/dev/ttyUSB0\r\n");
        } else {
            QCOMPARE(message, QStringLiteral("Не удалось записать файл настроек %1: %2")
                                  .arg(path, QString(refusal).replace("%S", shared.path())));
            QCOMPARE(ReadAll(own.filePath("passwd")), passwd);
        }
        // The links are still links, and no file was made anywhere.
        for (const TLink &link : links)
            QVERIFY2(QFileInfo(shared.filePath(link.Name)).isSymLink(), qPrintable(link.Name));
        QCOMPARE(Entries(shared.path()), sharedBefore);
        QCOMPARE(Entries(own.path()), QStringList{"passwd"});
    }

    // What Load reads is bounded: a settings file is a few hundred bytes, so
    // a file over MAX_FILE_SIZE is refused, naming it, before anything is
    // read (a sparse 3 GB file costs the test nothing), and one at the limit
    // is read.
    void sizeLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("at the limit") << TIniFile::MAX_FILE_SIZE;
        QTest::newRow("one byte over") << TIniFile::MAX_FILE_SIZE + 1;
        QTest::newRow("3 GB") << qint64(3) * 1024 * 1024 * 1024;
    }

    void sizeLimit()
    {
        QFETCH(qint64, size);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("ZarnFirm.ini"));
        const QByteArray head = "[ComPort]\r\nPort=/dev/ttyUSB0\r\n; ";
        WriteAll(path, head);
        {
            // The rest is a comment of spaces, and beyond 1 MiB a hole.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Append));
            const qint64 filled = std::min(size, TIniFile::MAX_FILE_SIZE + 1) - head.size() - 2;
            QCOMPARE(file.write(QByteArray(filled, ' ') + "\r\n"), filled + 2);
            QVERIFY(file.resize(size));
        }
        QCOMPARE(QFileInfo(path).size(), size);
        TIniFile ini(path);
        QString message;
        try {
            ini.Load();
        } catch (const TFileError &e) {
            message = e.Message();
        }
        if (size <= TIniFile::MAX_FILE_SIZE) {
            QCOMPARE(message, QString());
            QCOMPARE(ini.ReadString("ComPort", "Port"), QStringLiteral("/dev/ttyUSB0"));
        } else {
            QCOMPARE(message, QStringLiteral("Не удалось прочитать файл настроек %1: файл слишком велик "
                                             "(%2 байт, допустимо не более 1048576)")
                                  .arg(path)
                                  .arg(size));
            QVERIFY(!ini.SectionExists("ComPort"));
        }
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "test_inifile.moc"
