// The files zarnflash reads and writes given as what they must not be, run
// as the user runs it (the built program in a process, no device): a file,
// a folder or a pseudo-terminal's master as the port, logs and images that
// may not be read or written, every kind of file that is no regular one,
// links in a shared folder; and the system's reasons in the user's words.

#include "ZarnflashFixture.h"

#include "Common/base/Reasons.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

class TestZarnflashFiles : public TZarnflashFiles
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void systemReasonsInRussian_data();
    void systemReasonsInRussian();
    void badInputs_data();
    void badInputs();
    void otherKindsOfFile_data();
    void otherKindsOfFile();
    void linksInTheWay_data();
    void linksInTheWay();
};

void TestZarnflashFiles::initTestCase()
{
    MakeFiles();
}

// The system's texts, in English (Qt's) and in the user's locale, name the
// same reason; a rare one keeps the system's text.
void TestZarnflashFiles::systemReasonsInRussian_data()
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

void TestZarnflashFiles::systemReasonsInRussian()
{
    QFETCH(int, error);
    QFETCH(QString, text);
    QCOMPARE(ReasonText(error), text);
    QCOMPARE(ReasonText(QString::fromLocal8Bit(std::strerror(error))), text);
    QFile folder(FDir.path());
    QVERIFY(!folder.open(QIODevice::ReadOnly));
    QCOMPARE(ReasonText(folder), QStringLiteral("это папка")); // Qt's own text, no errno behind it
}

// What a user may give by mistake, each refused before any byte is sent
// with one line naming the thing and the reason.
void TestZarnflashFiles::badInputs_data()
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

void TestZarnflashFiles::badInputs()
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
void TestZarnflashFiles::otherKindsOfFile_data()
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

void TestZarnflashFiles::otherKindsOfFile()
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

// A link in a shared folder (1777, as /tmp) is followed only when it is the
// user's own or root's: pack's OUT and the folders on the way to it, the
// log's folders. The log itself is never a link, whoever owns it. Another
// user's links are made by "nobody", so those rows need root.
void TestZarnflashFiles::linksInTheWay_data()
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

void TestZarnflashFiles::linksInTheWay()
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

QTEST_GUILESS_MAIN(TestZarnflashFiles)
#include "test_zarnflash_files.moc"
