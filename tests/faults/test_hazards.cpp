// Inputs that must not hang, damage a file, half-write a device or slip
// through: a FIFO where a firmware file, a settings file or a pack body
// belongs; a full disk under the settings file and under the log; the
// working directory removed mid-upload; a device that prints without line
// feeds, into a log that stays unwritable, or more lines than a result
// carries; a port already taken, under another name, by a lock file or a
// flock; the program's own terminal as the port. Each case names where it
// enters (the window, zarnflash, the link or the log) and what the user
// must be told.

#include "WindowFixture.h"
#include "ZarnflashRun.h"

#include "Common/link/DeviceLog.h"
#include "Common/wire/ReceiveParser.h"
#include "Common/link/Zarn.h"
#include "Common/base/Errors.h"
#include "Common/base/SafePath.h"
#include "Fifo.h"
#include "LogFile.h"
#include "PtyPeer.h"
#include "SimProcess.h"
#include "SmallDisk.h"
#include "SystemTexts.h"
#include "TestImages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStringDecoder>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_PORT = 3;

// A test's working directory elsewhere, put back when the test ends.
class TWorkingDirectory
{
public:
    explicit TWorkingDirectory(const QString &path) : FOld(QDir::currentPath()) { FOk = QDir::setCurrent(path); }
    ~TWorkingDirectory() { QDir::setCurrent(FOld); }
    bool IsOk() const { return FOk; }

private:
    QString FOld;
    bool FOk = false;
};

} // namespace

class TestHazards : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What the FIFO offers is a valid image (or ini naming one), so a front
    // end that wrongly reads it accepts it and the case fails instead of
    // hanging.
    void fifoIsNoFile_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("expected"); // %1: the FIFO's path
        const QString firmware = QStringLiteral("Не удалось открыть файл прошивки %1: это не обычный файл");
        // zarnflash names the file once, in front.
        const QString once = QStringLiteral("%1: Не удалось открыть файл прошивки: это не обычный файл\n");
        QTest::newRow("zarnflash info") << "info" << once;
        QTest::newRow("zarnflash upload") << "upload" << once;
        QTest::newRow("zarnflash pack body")
            << "pack" << "%1: Не удалось открыть файл тела прошивки: это не обычный файл\n";
        QTest::newRow("window: settings file") << "ini" << "Не удалось открыть файл настроек %1: это не обычный файл";
        QTest::newRow("window: Firmware= in the settings") << "Firmware=" << QString(); // dropped without a word
        QTest::newRow("window: browse") << "browse" << firmware;
        QTest::newRow("window: Upload") << "upload button" << firmware;
    }

    void fifoIsNoFile()
    {
        QFETCH(QString, where);
        QFETCH(QString, expected);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        const QByteArray image = MakeImage(PatternBody(1));
        const QString good = fixture.Write("good.bin", image);
        const QString path = fixture.Path(where == "ini" ? "ZarnFirm.ini" : "fifo.bin");
        if (where == "Firmware=")
            fixture.Write("ZarnFirm.ini", "[Firmware]\r\nFirmware=" + QFile::encodeName(path) + "\r\n");
        Fifo fifo(path, where == "ini" ? "[Firmware]\r\nFirmware=" + QFile::encodeName(good) + "\r\n" : image);
        QVERIFY(fifo.isValid());
        const QString message = expected.arg(path);

        if (where == "info" || where == "upload" || where == "pack") {
            const QStringList args = where == "info"     ? QStringList{"info", path}
                                     : where == "upload" ? QStringList{"upload", "--port", "/dev/null", path}
                                                         : QStringList{"pack", "--type", "85.77", "--version", "1.7",
                                                                       path, fixture.Path("out.bin")};
            const TRunResult run = RunZarnflash(args, fixture.Path("."), {}, 20000);
            QVERIFY2(!run.Crashed, "zarnflash hung or crashed");
            QCOMPARE(run.Err, message);
            QCOMPARE(run.ExitCode, EXIT_USAGE);
            QVERIFY(!QFile::exists(fixture.Path("out.bin")));
        } else {
            PtyPeer peer;
            QVERIFY(peer.isValid());
            TfrmMain window({peer.slavePath()});
            QSignalSpy sent(&window, &TfrmMain::FrameSent);
            auto *firmwareBox = Control<QComboBox>(window, "cbFirmware");
            if (where == "browse") {
                Browse(window, path);
            } else if (where == "upload button") {
                firmwareBox->setEditText(good);
                window.LoadFirmware();
                SelectText(Control<QComboBox>(window, "cbPort"), peer.slavePath());
                SelectText(Control<QComboBox>(window, "cbBaudrate"), QStringLiteral("115200"));
                firmwareBox->setEditText(path);
                QTest::mouseClick(Control<QPushButton>(window, "btnUpload"), Qt::LeftButton);
            }
            QCOMPARE(fixture.Errors, message.isEmpty() ? QStringList() : QStringList{message});
            QVERIFY(window.Image().isEmpty());
            QVERIFY(!Control<QPushButton>(window, "btnUpload")->isEnabled());
            if (where == "Firmware=")
                QCOMPARE(firmwareBox->currentText(), QString());
            QCOMPARE(sent.size(), 0);
        }
        QVERIFY2(!fifo.wasOpened(), "the FIFO was opened");
    }

    // An upload whose settings file cannot be saved on a full disk stops
    // before the port opens, names the reason, and the old file stays whole.
    void fullDiskUnderSettings()
    {
        SmallDisk disk(64 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNot()));
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        TWorkingDirectory cwd(disk.path());
        QVERIFY(cwd.IsOk());
        QStringList &errors = fixture.Errors;

        PtyPeer peer;
        QVERIFY(peer.isValid());
        QFile image(disk.filePath("fw.bin"));
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write(MakeImage(PatternBody(1)));
        image.close();
        const QByteArray ini = "[ComPort]\r\nPort=COM1\r\n\r\n[Firmware]\r\nFirmware=" + QFile::encodeName(image.fileName())
                               + "\r\n; " + QByteArray(6400, 'n') + "\r\n";
        QFile file(disk.filePath("ZarnFirm.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(ini), ini.size());
        file.close();

        {
            TfrmMain window({peer.slavePath()});
            QCOMPARE(errors, QStringList());
            QVERIFY(!window.Image().isEmpty());
            SelectText(Control<QComboBox>(window, "cbPort"), peer.slavePath());
            SelectText(Control<QComboBox>(window, "cbBaudrate"), QStringLiteral("115200"));
            QSignalSpy sent(&window, &TfrmMain::FrameSent);
            QVERIFY(disk.fill(QStringLiteral("filler"), 0));
            QTest::mouseClick(Control<QPushButton>(window, "btnUpload"), Qt::LeftButton);
            QCOMPARE(errors, QStringList{"Не удалось записать файл настроек " + window.SettingsPath()
                                         + ": нет места на диске"});
            QCOMPARE(Control<QLabel>(window, "lblStatus")->text(), QStringLiteral("Неизвестная ошибка"));
            QCOMPARE(sent.size(), 0);
            QVERIFY(peer.requests().isEmpty());
            QVERIFY(!window.PortOpen());
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), ini);
    }

    // The log fails mid-upload: the disk under it fills up, or the working
    // directory it is in is removed. The device is written whole all the
    // same, the result says so, and the log failure follows it with its real
    // reason and the count of lines not written; no entry is left without its
    // line end, and nothing goes to a log in another folder. zarnflash fixes
    // the log's full path when it starts; the window names the log by its
    // bare name, found in the working directory at each entry.
    void logFailsMidUpload_data()
    {
        QTest::addColumn<QString>("front");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason"); // %1: the log as the message names it
        const QString full = QStringLiteral("Не удалось записать журнал устройства %1: нет места на диске");
        QTest::newRow("zarnflash, disk full") << "zarnflash" << "disk full" << full;
        QTest::newRow("zarnflash, working directory removed")
            << "zarnflash" << "folder removed" << "Не удалось открыть журнал устройства %1: нет такого файла или папки";
        QTest::newRow("window, disk full") << "window" << "disk full" << full;
        QTest::newRow("window, working directory removed")
            << "window" << "folder removed" << "Не удалось открыть журнал устройства ZarnFirm.log: рабочая папка удалена";
    }

    void logFailsMidUpload()
    {
        QFETCH(QString, front);
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        SmallDisk disk(16 * 1024);
        if (fault == "disk full" && !disk.isMounted())
            QSKIP(qPrintable(disk.whyNot()));
        TWindowFixture fixture; // the window's settings file goes here, never into the failing folder
        QVERIFY(fixture.IsValid());
        const QString folder = fault == "disk full" ? disk.path() : fixture.Path("run");
        QVERIFY(QDir().mkpath(folder));
        const QByteArray image = MakeImage(PatternBody(256, 5));
        const QString firmware = fixture.Write("fw.bin", image);
        // A line of 120 bytes per block: 31 KB in all, twice what the disk takes.
        const QByteArray token = "zarn-hazard-" + QByteArray::number(::getpid());
        SimProcess sim({"--dump", fixture.Path("dump.bin"), "--baud", "115200", "--text",
                        "cmd=3:before:" + token + " block stored " + QByteArray(80, '.') + "\\r\\n"});
        QVERIFY(sim.start());
        const QString log = QDir(folder).filePath("ZarnFirm.log");

        QString failure; // the log's failure as the user is told
        if (front == "zarnflash") {
            QProcess upload;
            upload.setWorkingDirectory(folder);
            upload.start(QStringLiteral(ZARNFLASH_PATH),
                         {"upload", "--port", sim.portPath(), "--baud", "115200", "--json", firmware});
            QVERIFY(upload.waitForStarted());
            if (fault == "folder removed") {
                // Mid-upload, with the log already begun in it.
                while (ReadFile(log).count("block stored") < 40 && upload.state() == QProcess::Running)
                    QTest::qWait(10);
                QVERIFY(QDir(folder).removeRecursively());
            }
            QVERIFY(upload.waitForFinished(60000));
            const QByteArray out = upload.readAllStandardOutput();
            const QString err = QString::fromUtf8(upload.readAllStandardError());
            QCOMPARE(upload.exitCode(), EXIT_OK);
            const QJsonObject result = QJsonDocument::fromJson(out).object();
            QVERIFY2(result.value("status") == 0 && result.value("code") == 0, out.constData());
            QVERIFY2(err.startsWith(sim.portPath() + ": ") && err.endsWith('\n') && err.count('\n') == 1,
                     qPrintable(err));
            failure = err.mid(sim.portPath().size() + 2).chopped(1);
            QCOMPARE(result.value("warning").toString(), failure); // the station's record has it too
        } else {
            TUploadRig rig(fixture, sim.portPath(), image);
            TWorkingDirectory cwd(folder); // after the window took its settings file's place
            QVERIFY(cwd.IsOk());
            int frames = 0;
            QObject::connect(rig.Window, &TfrmMain::FrameSent, [&] {
                // After a few blocks and their entries, with the upload under way.
                if (++frames == 10 && fault == "folder removed")
                    QVERIFY(QDir(folder).removeRecursively());
            });
            rig.Click();
            QCOMPARE(rig.Status(), Texts::Result(0));
            QCOMPARE(rig.Window->ErrorCode(), 0);
            QVERIFY(frames >= 10);
            QCOMPARE(fixture.Errors.size(), 1);
            failure = fixture.Errors.first();
        }
        const QString expected = (reason.contains("%1") ? reason.arg(log) : reason) + "; не записано строк: ";
        QVERIFY2(failure.startsWith(expected), qPrintable(failure));
        QVERIFY2(failure.mid(expected.size()).toInt() > 0, qPrintable(failure));
        QVERIFY(sim.stop());
        QCOMPARE(fixture.Read("dump.bin"), image.mid(24)); // every block is in the device

        if (fault == "disk full") {
            const QList<QByteArray> entries = LogEntries(log);
            QVERIFY(entries.size() > 10);
            for (const QByteArray &entry : entries)
                QVERIFY2(entry == "ZARN boot loader 2.1\r" || entry.startsWith(token), entry.constData());
        } else {
            QVERIFY(!QFileInfo::exists(folder));
            QVERIFY(!ReadFile(QStringLiteral("/ZarnFirm.log")).contains(token));
        }
    }

    // A long line is handed on in pieces of 4096 bytes, the same pieces
    // whether it arrives at once or in small reads: on both sides of the
    // limit, and with its line feed right behind a piece.
    void longLinePieces_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QList<int>>("pieces");
        QTest::newRow("empty") << 0 << QList<int>{0};
        QTest::newRow("4095") << 4095 << QList<int>{4095};
        QTest::newRow("4096") << 4096 << QList<int>{4096};
        QTest::newRow("4097") << 4097 << QList<int>{4096, 1};
        QTest::newRow("8192") << 8192 << QList<int>{4096, 4096};
        QTest::newRow("10000") << 10000 << QList<int>{4096, 4096, 1808};
    }

    void longLinePieces()
    {
        QFETCH(int, length);
        QFETCH(QList<int>, pieces);
        const QByteArray text = QByteArray(length, 'x') + "\nnext\n";
        for (const int chunk : {int(text.size()), 1000, 512, 1}) {
            TReceiveParser parser;
            QList<int> got;
            parser.OnLine = [&](const QByteArray &line) {
                QVERIFY(line == QByteArray(line.size(), 'x') || line == "next");
                got << int(line.size());
            };
            for (int at = 0; at < text.size(); at += chunk)
                parser.ProcessInput(text.mid(at, chunk), false);
            QCOMPARE(got, pieces + QList<int>{4});
            QCOMPARE(parser.TextLine(), QByteArray());
        }
    }

    // A device that prints without line feeds costs bounded memory: the
    // pending line goes to the log whenever it reaches 4 KiB.
    void endlessTextWithoutLineFeed()
    {
        TWindowFixture fixture; // a working directory for the log
        QVERIFY(fixture.IsValid());
        PtyPeer peer;
        QVERIFY(peer.isValid());
        TZarn zarn;
        zarn.Log().SetFileName(QStringLiteral("ZarnFirm.log"));
        zarn.SetPortName(peer.slavePath());
        zarn.Open();
        constexpr int total = 2 * 1024 * 1024;
        int sent = 0;
        int longest = 0;
        const QByteArray chunk(1000, 'x');
        while (sent < total) {
            peer.send(chunk);
            sent += chunk.size();
            QTRY_VERIFY(zarn.Parser().TextLine().size() + zarn.Parser().RxBuffer().size() < 4096 + 1000
                        && fixture.Read("ZarnFirm.log").size() >= (sent / 4096) * (4096 + 27));
            longest = std::max(longest, int(zarn.Parser().TextLine().size()));
        }
        QVERIFY2(longest < 4096, qPrintable(QString::number(longest)));
        const QList<QByteArray> entries = LogEntries(fixture.Path("ZarnFirm.log"));
        QCOMPARE(entries.size(), total / 4096);
        for (const QByteArray &entry : entries)
            QCOMPARE(entry, QByteArray(4096, 'x'));
    }

    // The bound on what a failing log keeps, from both sides: an entry
    // (stamp, two spaces, line, CR LF) that brings the kept bytes to
    // exactly 256 KiB is kept, one byte more is lost.
    void logKeptBound_data()
    {
        QTest::addColumn<QList<int>>("lines"); // lengths, in order
        QTest::addColumn<QList<bool>>("kept"); // which of them are kept
        constexpr int entry = Texts::LOG_STAMP_LENGTH + 2; // what an empty line costs
        constexpr int bound = TDeviceLog::MAX_KEPT_BYTES;
        QTest::newRow("one line, a byte under") << QList<int>{bound - entry - 1} << QList<bool>{true};
        QTest::newRow("one line, at the bound") << QList<int>{bound - entry} << QList<bool>{true};
        QTest::newRow("one line, a byte over") << QList<int>{bound - entry + 1} << QList<bool>{false};
        QTest::newRow("an empty line that fills it") << QList<int>{bound - 2 * entry, 0} << QList<bool>{true, true};
        QTest::newRow("an empty line a byte too many")
            << QList<int>{bound - 2 * entry + 1, 0} << QList<bool>{true, false};
        QTest::newRow("a shorter line after a lost one")
            << QList<int>{bound - entry - 9 - entry, 10, 9} << QList<bool>{true, false, true};
    }

    void logKeptBound()
    {
        QFETCH(QList<int>, lines);
        QFETCH(QList<bool>, kept);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        TDeviceLog log;
        log.SetFileName(QStringLiteral("ZarnFirm.log"));
        QVERIFY(QDir(fixture.Path(".")).mkdir("ZarnFirm.log")); // every write fails
        QList<QByteArray> expected;
        for (int i = 0; i < lines.size(); ++i) {
            const QByteArray line(lines[i], char('a' + i));
            // A line too long to keep, with nothing kept before it, is
            // counted as lost without a write being tried: Record says it
            // is not in the file all the same.
            QVERIFY(!log.Record(line));
            if (kept[i])
                expected << line;
        }
        QCOMPARE(log.Unwritten(), int(expected.size()));
        QCOMPARE(log.Lost(), int(lines.size() - expected.size()));
        QVERIFY(QDir(fixture.Path(".")).rmdir("ZarnFirm.log"));
        log.Flush();
        QCOMPARE(log.Unwritten(), 0);
        QCOMPARE(LogEntries(fixture.Path("ZarnFirm.log")), expected);
    }

    // A log that cannot be written keeps what the device printed, stamped
    // when it came, for its next write, but no more than 256 KiB of it:
    // lines beyond are counted, and the count reaches the user.
    void logKeepsBoundedWhileFailing()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        TDeviceLog log;
        log.SetFileName(QStringLiteral("ZarnFirm.log"));
        // A folder in the log's place makes every write fail.
        QVERIFY(QDir(fixture.Path(".")).mkdir("ZarnFirm.log"));
        constexpr int lines = 400; // 400 KB, more than is kept
        for (int i = 0; i < lines; ++i)
            QVERIFY(!log.Record(QByteArray::number(i).rightJustified(1000, '.')));
        const int kept = log.Unwritten();
        QCOMPARE(kept, 256 * 1024 / (1000 + Texts::LOG_STAMP_LENGTH + 2));
        QCOMPARE(log.Lost(), lines - kept);
        QCOMPARE(LogFailureText(log.TakeFailure()), "Не удалось открыть журнал устройства " + fixture.Path("ZarnFirm.log")
                                        + ": это папка; не записано строк: " + QString::number(lines));
        QCOMPARE(LogFailureText(log.TakeFailure()), "Не удалось открыть журнал устройства " + fixture.Path("ZarnFirm.log")
                                        + ": это папка; не записано строк: " + QString::number(kept));

        QTest::qWait(20); // a later stamp for the next line
        QVERIFY(QDir(fixture.Path(".")).rmdir("ZarnFirm.log"));
        log.Write("after");
        QCOMPARE(log.Unwritten(), 0);
        QCOMPARE(LogFailureText(log.TakeFailure()), QString());
        const QList<QByteArray> entries = LogEntries(fixture.Path("ZarnFirm.log"));
        QCOMPARE(entries.size(), kept + 1);
        for (int i = 0; i < kept; ++i)
            QCOMPARE(entries[i], QByteArray::number(i).rightJustified(1000, '.'));
        QCOMPARE(entries.last(), QByteArray("after"));
        // The kept lines carry the time they came, not the time they were written.
        const QList<QByteArray> raw = fixture.Read("ZarnFirm.log").split('\n');
        QVERIFY2(raw[kept - 1].left(Texts::LOG_STAMP_LENGTH) < raw[kept].left(Texts::LOG_STAMP_LENGTH),
                 raw[kept - 1].left(Texts::LOG_STAMP_LENGTH) + " / " + raw[kept].left(Texts::LOG_STAMP_LENGTH));
    }

    // One run appends at most MAX_RUN_BYTES of entries: a line whose entry
    // would end past the bound is dropped, and the run's end (TakeFailure,
    // or the log's destruction) writes one entry with the count. The last
    // line's entry ends one byte below the bound, at it, one byte past it.
    void logBoundedPerRun_data()
    {
        QTest::addColumn<int>("offset"); // where the last line's entry ends, from the bound
        QTest::addColumn<bool>("written");
        QTest::addColumn<bool>("endByDestruction");
        QTest::newRow("one byte below the bound") << -1 << true << false;
        QTest::newRow("at the bound") << 0 << true << true;
        QTest::newRow("one byte past the bound") << 1 << false << false;
    }

    void logBoundedPerRun()
    {
        QFETCH(int, offset);
        QFETCH(bool, written);
        QFETCH(bool, endByDestruction);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        const QString file = fixture.Path("ZarnFirm.log");
        constexpr int piece = 4096; // an entry as long as the device's lines become
        constexpr int pieces = int(TDeviceLog::MAX_RUN_BYTES / piece);
        const QByteArray prefix = "dev: ";
        const int around = Texts::LOG_STAMP_LENGTH + int(prefix.size()) + 2; // stamp, prefix, CR LF
        const QByteArray last(piece - around + offset, 'z');
        const QByteArray late = "after the bound";
        int seen = 0;
        {
            TDeviceLog log;
            log.SetFileName(QStringLiteral("ZarnFirm.log"));
            log.SetPrefix(prefix);
            log.OnWritten = [&seen](const QByteArray &, const QByteArray &) { ++seen; };
            static_assert(TDeviceLog::MAX_RUN_BYTES == 64 * 1024 * 1024, "the documented bound");
            const QByteArray filler(piece - around, 'a');
            for (int i = 0; i < pieces - 1; ++i)
                QVERIFY(log.Record(filler));
            QVERIFY(log.Record(last));
            QVERIFY(log.Record(late)); // past the bound in every row
            QCOMPARE(QFileInfo(file).size(), written ? TDeviceLog::MAX_RUN_BYTES + offset : TDeviceLog::MAX_RUN_BYTES - piece);
            QCOMPARE(log.Dropped(), written ? 1 : 2);
            QCOMPARE(seen, written ? pieces : pieces - 1); // dropped lines are not reported as logged
            if (!endByDestruction) {
                QCOMPARE(LogFailureText(log.TakeFailure()), QString()); // dropped is not missing
                QCOMPARE(log.Dropped(), 0);
                log.Write("next run"); // the bound starts afresh
                QCOMPARE(LogFailureText(log.TakeFailure()), QString());
            }
        }
        QCOMPARE(seen, (written ? pieces : pieces - 1) + (endByDestruction ? 0 : 1));
        QList<QByteArray> entries = LogEntries(file);
        if (!endByDestruction)
            QCOMPARE(entries.takeLast(), prefix + "next run");
        const qsizetype droppedBytes = late.size() + (written ? 0 : last.size());
        QCOMPARE(QStringDecoder("windows-1251").decode(entries.takeLast()),
                 QString::fromUtf8(prefix) + QStringLiteral("Журнал устройства: предел 64 МиБ за запуск исчерпан, "
                                                            "отброшено строк: %1 (%2 байт)")
                                                 .arg(written ? 1 : 2)
                                                 .arg(droppedBytes));
        QCOMPARE(entries.size(), written ? pieces : pieces - 1);
        QCOMPARE(entries.last(), prefix + (written ? last : QByteArray(piece - around, 'a')));
    }

    // Which symbolic links a write follows (WriteRefusal): the user's own
    // and root's, at every step of the way, links inside link targets and
    // ".." after a link taken physically; another user's nowhere. The
    // folder is shared (1777); as root, "nobody" makes the other user's
    // links, elsewhere those rows are skipped.
    void writeRefusal_data()
    {
        QTest::addColumn<QString>("path");   // in the folder
        QTest::addColumn<QString>("reason"); // %1: the folder and a slash, or nothing for a relative path
        QTest::addColumn<QString>("target"); // the file reached, in the folder
        const QString foreignFolder = QStringLiteral("ссылка %1foreign-dir на пути к файлу принадлежит другому пользователю (nobody)");
        QTest::newRow("a new file") << "new.bin" << "" << "new.bin";
        QTest::newRow("a plain file") << "real/file" << "" << "real/file";
        QTest::newRow("own link to a file") << "own-file" << "" << "real/file";
        QTest::newRow("own link to a file yet to be made") << "own-new" << "" << "real/new.bin";
        QTest::newRow("own folder link") << "own-dir/file" << "" << "real/file";
        QTest::newRow("own link, .. after a link") << "own-chain" << "" << "real/file";
        QTest::newRow("a missing folder on the way") << "none/x.bin" << "" << "none/x.bin";
        QTest::newRow("a link loop") << "loop-a" << "слишком много символических ссылок" << "";
        QTest::newRow("another user's link to a file") << "foreign-file" << "ссылка принадлежит другому пользователю (nobody)" << "";
        QTest::newRow("another user's folder link") << "foreign-dir/file" << foreignFolder << "";
        QTest::newRow("own link to another user's link") << "own-to-foreign/file" << foreignFolder << "";
    }

    void writeRefusal()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        QFETCH(QString, target);
        const bool foreign = QByteArray(QTest::currentDataTag()).contains("another user");
        const QStringList nobody = AsUnprivileged();
        if (foreign && (::geteuid() != 0 || nobody.isEmpty()))
            QSKIP("another user's link needs root and setpriv");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.path();
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
        QVERIFY(QDir(folder).mkpath("real/sub"));
        QVERIFY(QFile(folder + "/real/file").open(QIODevice::WriteOnly));
        const auto link = [&](const QString &name, const QString &to, bool byNobody) {
            QProcess ln;
            const QStringList args{QStringLiteral("-s"), to, folder + QLatin1Char('/') + name};
            if (byNobody)
                ln.start(nobody.first(), nobody.mid(1) << QStringLiteral("ln") << args);
            else
                ln.start(QStringLiteral("ln"), args);
            return ln.waitForFinished() && ln.exitCode() == 0;
        };
        QVERIFY(link("own-file", "real/file", false));
        QVERIFY(link("own-new", "real/new.bin", false));
        QVERIFY(link("own-dir", "real", false));
        QVERIFY(link("own-deep", "real/sub", false));
        QVERIFY(link("own-chain", "own-deep/../file", false)); // real/sub/.. is real, not the folder
        QVERIFY(link("loop-a", "loop-b", false));
        QVERIFY(link("loop-b", "loop-a", false));
        if (foreign) {
            QVERIFY(link("foreign-file", "real/file", true));
            QVERIFY(link("foreign-dir", "real", true));
            QVERIFY(link("own-to-foreign", "foreign-dir", false));
        }
        QString reached;
        QCOMPARE(WriteRefusal(folder + QLatin1Char('/') + path, &reached), reason.contains("%1") ? reason.arg(folder + '/') : reason);
        if (!target.isEmpty())
            QCOMPARE(reached, folder + QLatin1Char('/') + target);
        // Relative, from the folder, the same.
        TWorkingDirectory here(folder);
        QVERIFY(here.IsOk());
        QCOMPARE(WriteRefusal(path, &reached), reason.contains("%1") ? reason.arg(QString()) : reason);
        if (!target.isEmpty())
            QCOMPARE(reached, target);
    }

    // zarnflash --json carries at most 1000 of the device's lines; the log
    // has them all.
    void jsonDeviceLinesBounded()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        const QString firmware = fixture.Write("fw.bin", MakeImage(PatternBody(100)));
        QByteArray text = "cmd=3:before:";
        for (int i = 0; i < 12; ++i)
            text += "line " + QByteArray::number(i) + "\\r\\n";
        SimProcess sim({"--text", text}); // 1200 lines between the greeting and the farewell
        QVERIFY(sim.start());
        const TRunResult run = RunZarnflash({"upload", "--port", sim.portPath(), "--json", firmware}, fixture.Path("."));
        QVERIFY(sim.stop());
        QCOMPARE(run.ExitCode, EXIT_OK);
        const QJsonObject result = QJsonDocument::fromJson(run.Out.toUtf8()).object();
        QCOMPARE(result.value("deviceLines").toArray().size(), 1000);
        QCOMPARE(result.value("deviceLines").toArray().last().toString(), QStringLiteral("line 2")); // the greeting, then 83 blocks and 3 lines
        QCOMPARE(LogEntries(fixture.Path("ZarnFirm.log")).size(), 1202);
    }

    // The port is taken already: by another opener through another name of
    // the same device, by a program holding a flock on it, or by a program
    // that locked it with a UUCP lock file and still runs. Also as root.
    void portTakenElsewhere_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("second opener, same name") << "same name";
        QTest::newRow("second opener through a link") << "alias";
        QTest::newRow("a flock held on the device") << "flock";
        QTest::newRow("UUCP lock file of a running program") << "lock file";
    }

    void portTakenElsewhere()
    {
        QFETCH(QString, how);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        PtyPeer peer;
        QVERIFY(peer.isValid());
        const QString alias = dir.filePath("ttyZARN");
        QVERIFY(QFile::link(peer.slavePath(), alias));
        TZarn first;
        first.Log().SetFileName(QString());
        int holder = -1;
        QProcess owner;
        qint64 ownerPid = 0;
        QString lock;
        if (how == "same name" || how == "alias") {
            first.SetPortName(peer.slavePath());
            first.Open();
        } else if (how == "flock") {
            holder = ::open(QFile::encodeName(peer.slavePath()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            QVERIFY(holder >= 0);
            QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
        } else {
            lock = QStringLiteral("/var/lock/LCK..") + peer.slavePath().mid(5).replace('/', '_');
            owner.start(QStringLiteral("sleep"), {"30"});
            QVERIFY(owner.waitForStarted());
            ownerPid = owner.processId();
            if (!WriteFile(lock, QByteArray::number(ownerPid).rightJustified(10, ' ') + "\n"))
                QSKIP("no writable /var/lock here");
        }
        TZarn second;
        second.Log().SetFileName(QString());
        second.SetPortName(how == "same name" ? peer.slavePath() : alias);
        QString message;
        try {
            second.Open();
        } catch (const TPortError &e) {
            message = e.Message();
        }
        if (holder >= 0)
            ::close(holder);
        const bool lockKept = lock.isEmpty() || QFile::exists(lock);
        if (!lock.isEmpty()) {
            QFile::remove(lock);
            owner.kill();
            owner.waitForFinished();
        }
        const QString start = "Не удалось открыть порт " + second.PortName() + ": порт занят другой программой";
        QVERIFY2(message.startsWith(start), qPrintable(message));
        if (!lock.isEmpty())
            QCOMPARE(message, start + QStringLiteral(" (процесс %1)").arg(ownerPid));
        QVERIFY2(lockKept, "another program's lock file was removed");
        QVERIFY(!second.IsOpen());
    }

    // The program's own terminal is no port: zarnflash run on a terminal
    // refuses /dev/tty and the terminal's own device name before writing a
    // byte into it.
    void ownTerminalIsNoPort_data()
    {
        QTest::addColumn<bool>("byDeviceName");
        QTest::newRow("/dev/tty") << false;
        QTest::newRow("the terminal's device name") << true;
    }

    void ownTerminalIsNoPort()
    {
        QFETCH(bool, byDeviceName);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        const QString firmware = fixture.Write("fw.bin", MakeImage(PatternBody(1)));
        int master = -1;
        int slave = -1;
        char name[256] = {};
        QCOMPARE(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        const QString port = byDeviceName ? QString::fromLocal8Bit(name) : QStringLiteral("/dev/tty");
        QProcess upload;
        upload.setWorkingDirectory(fixture.Path("."));
        // The terminal becomes the program's controlling terminal.
        upload.setChildProcessModifier([slave] {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
        });
        upload.start(QStringLiteral(ZARNFLASH_PATH), {"upload", "--port", port, "--quiet", firmware});
        QVERIFY(upload.waitForStarted());
        const bool finished = upload.waitForFinished(20000);
        ::close(slave);
        QByteArray screen;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(master, buffer, sizeof buffer)) > 0)
            screen.append(buffer, int(n));
        ::close(master);
        if (!finished)
            upload.kill();
        QVERIFY(finished);
        QCOMPARE(QString::fromUtf8(upload.readAllStandardError()),
                 port + ": Не удалось открыть порт: это терминал самой программы, а не порт устройства\n");
        QCOMPARE(upload.exitCode(), EXIT_PORT);
        QVERIFY2(!screen.contains(char(0xCE)), screen.toHex(' ').constData());
    }
};

QTEST_MAIN(TestHazards)
#include "test_hazards.moc"
