// The station's parts without the program: the port watch over a folder of
// links and FIFOs, the record file on a good, a refusing and a full disk,
// and what the board draws for given slots.

#include "SmallDisk.h"

#include "zarnflash/Board.h"
#include "zarnflash/PortWatch.h"
#include "zarnflash/RecordFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <utility>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// One step on the watched folder: "fifo NAME", "link NAME TARGET",
// "relink NAME TARGET" (the link made anew between two scans), "rm NAME",
// "mkdir NAME"; names percent-encoded, to carry bytes that are
// not UTF-8.
bool Apply(const QByteArray &folder, const QString &step)
{
    const QStringList words = step.split(QLatin1Char(' '));
    const auto path = [&folder](const QString &word) {
        return folder + '/' + QByteArray::fromPercentEncoding(word.toLatin1());
    };
    const QString &verb = words[0];
    if (verb == QLatin1String("fifo"))
        return ::mkfifo(path(words[1]).constData(), 0600) == 0;
    if (verb == QLatin1String("link"))
        return ::symlink(path(words[2]).constData(), path(words[1]).constData()) == 0;
    if (verb == QLatin1String("relink")) {
        if (::unlink(path(words[1]).constData()) != 0)
            return false;
        // A device taken out and put back: the kernel's clock for file
        // times moves by ticks of a few milliseconds.
        QThread::msleep(10);
        return ::symlink(path(words[2]).constData(), path(words[1]).constData()) == 0;
    }
    if (verb == QLatin1String("rm"))
        return ::unlink(path(words[1]).constData()) == 0;
    if (verb == QLatin1String("mkdir"))
        return ::mkdir(path(words[1]).constData(), 0700) == 0;
    return false;
}

} // namespace

class TestZarnflashParts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void portWatch_data();
    void portWatch();
    void recordLines_data();
    void recordLines();
    void recordRefused_data();
    void recordRefused();
    void recordOnFullDisk();
    void board_data();
    void board();
};

// Each row: the folder before the watch starts, then steps, each followed by
// a rescan and the events it gave, "|" between one step's and the next's.
void TestZarnflashParts::portWatch_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("events"); // the start's, then each step's

    QTest::newRow("there at the start, then gone")
        << "slot*" << QStringList{"fifo dev0", "link slotA dev0", "fifo slotB"} << QStringList{"rm slotA"}
        << "+slotA +slotB|-slotA";
    QTest::newRow("plugged in and taken out")
        << "slot*" << QStringList{"fifo dev0"} << QStringList{"link slotA dev0", "rm slotA", "link slotA dev0"}
        << "|+slotA|-slotA|+slotA";
    QTest::newRow("link before its device")
        << "slot*" << QStringList{"link slotA dev0"} << QStringList{"fifo dev0", "rm dev0"} << "|+slotA|-slotA";
    QTest::newRow("a link made anew is a new device")
        << "slot*" << QStringList{"fifo dev0", "fifo dev1", "link slotA dev0"}
        << QStringList{"relink slotA dev0", "relink slotA dev1"} << "+slotA|-slotA +slotA|-slotA +slotA";
    QTest::newRow("not matched: hidden, folders, other names")
        << "*slot*" << QStringList{"fifo .slotA", "mkdir slotB", "fifo dev0", "link slotC.d dev0"}
        << QStringList{"fifo other", "fifo xslot"} << "+slotC.d||+xslot";
    QTest::newRow("several at once, sorted")
        << "slot?" << QStringList{"fifo dev0"} << QStringList{"link slotB dev0", "link slotA dev0", "fifo slotAA"}
        << "|+slotB|+slotA|";
    QTest::newRow("brackets") << "slot[AB]" << QStringList{"fifo slotA", "fifo slotC"} << QStringList{"fifo slotB"}
                              << "+slotA|+slotB";
    QTest::newRow("a folder made later") << "hub/slot*" << QStringList{}
                                         << QStringList{"mkdir hub", "fifo hub/slotA", "rm hub/slotA"}
                                         << "||+hub/slotA|-hub/slotA";
    QTest::newRow("a plain path") << "port" << QStringList{"fifo dev0"} << QStringList{"link port dev0", "rm port"}
                                  << "|+port|-port";
    QTest::newRow("a name not UTF-8, by its bytes")
        << "slot*" << QStringList{"fifo slot%FF"} << QStringList{"rm slot%FF"} << "+slot\\xFF|-slot\\xFF";
}

void TestZarnflashParts::portWatch()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, before);
    QFETCH(QStringList, steps);
    QFETCH(QString, events);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    for (const QString &step : before)
        QVERIFY2(Apply(folder, step), qPrintable(step));

    TPortWatch watch({dir.filePath(pattern)});
    QList<QString> order;
    connect(&watch, &TPortWatch::Appeared, this, [&order, &watch](const QString &port) {
        order << QLatin1Char('+') + port;
        // Every port it tells leads to what the system knows.
        QVERIFY2(::access(watch.PathBytes(port).constData(), F_OK) == 0, qPrintable(port));
    });
    connect(&watch, &TPortWatch::Disappeared, this, [&order](const QString &port) { order << QLatin1Char('-') + port; });
    const auto take = [&] {
        QStringList seen;
        for (const QString &event : std::as_const(order))
            seen << event.left(1) + QDir(dir.path()).relativeFilePath(event.mid(1));
        order.clear();
        return seen.join(QLatin1Char(' '));
    };
    watch.Start();
    QStringList seen{take()};
    for (const QString &step : steps) {
        QVERIFY2(Apply(folder, step), qPrintable(step));
        watch.Rescan();
        seen << take();
    }
    QCOMPARE(seen.join(QLatin1Char('|')), events);
}

// Each record one line of compact JSON, after what the file had; a last
// line cut short is ended first.
void TestZarnflashParts::recordLines_data()
{
    QTest::addColumn<QByteArray>("before"); // "(none)": no file
    QTest::addColumn<QByteArray>("after");
    const QByteArray lines = "{\"port\":\"/dev/ttyUSB0\",\"status\":0}\n{\"port\":\"/dev/ttyUSB1\",\"status\":1}\n";
    QTest::newRow("new file") << QByteArray("(none)") << lines;
    QTest::newRow("empty file") << QByteArray() << lines;
    QTest::newRow("after whole lines") << QByteArray("{\"old\":1}\n") << "{\"old\":1}\n" + lines;
    QTest::newRow("after a line cut short") << QByteArray("{\"old\":") << "{\"old\":\n" + lines;
}

void TestZarnflashParts::recordLines()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("record.jsonl"));
    if (before != "(none)")
        QVERIFY(WriteAll(path, before));
    TRecordFile record;
    QCOMPARE(record.Open(path), QString());
    TRecordStore &store = record;
    QCOMPARE(store.Where(), path);
    QCOMPARE(store.Keep({{QStringLiteral("port"), QStringLiteral("/dev/ttyUSB0")}, {QStringLiteral("status"), 0}}),
             QString());
    QCOMPARE(store.Keep({{QStringLiteral("port"), QStringLiteral("/dev/ttyUSB1")}, {QStringLiteral("status"), 1}}),
             QString());
    QCOMPARE(ReadAll(path), after);
}

// What cannot be a record is refused when it opens, with the reason, and
// left as it was.
void TestZarnflashParts::recordRefused_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder") << "mkdir r" << "r" << "это папка";
    QTest::newRow("a FIFO") << "fifo r" << "r" << "это не обычный файл";
    QTest::newRow("a link to a FIFO") << "fifo f;link r f" << "r" << "это не обычный файл";
    QTest::newRow("in a folder not there") << "" << "none/r" << "нет такого файла или папки";
    QTest::newRow("under a file") << "file f" << "f/r" << "часть пути не папка";
    QTest::newRow("in a folder not writable") << "mkdir ro;chmod ro" << "ro/r" << "нет доступа";
}

void TestZarnflashParts::recordRefused()
{
    QFETCH(QString, setup);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    for (const QString &step : setup.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (step.startsWith(QLatin1String("file ")))
            QVERIFY(WriteAll(dir.filePath(step.mid(5)), "x"));
        else if (step.startsWith(QLatin1String("chmod "))) {
            if (::geteuid() == 0)
                QSKIP("root may write into any folder");
            QVERIFY(::chmod((folder + '/' + step.mid(6).toUtf8()).constData(), 0500) == 0);
        } else
            QVERIFY2(Apply(folder, step), qPrintable(step));
    }
    // What is not a regular file is refused unopened: opening a serial
    // port can reset the device behind it. The kernel tells every open.
    const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(opens >= 0);
    const auto closeOpens = qScopeGuard([opens] { ::close(opens); });
    ::inotify_add_watch(opens, folder.constData(), IN_OPEN);
    TRecordFile record;
    QCOMPARE(record.Open(dir.filePath(name)), reason);
    char events[4096];
    QCOMPARE(::read(opens, events, sizeof events), ssize_t(-1));
    QVERIFY(!QFileInfo(dir.filePath(name)).isFile());
}

// A disk that runs full takes no part of a record: the reason comes back,
// the lines before stay whole, and once there is room the next line is
// whole again.
void TestZarnflashParts::recordOnFullDisk()
{
    SmallDisk disk(64 * 1024);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.whyNot()));
    const QString path = disk.filePath(QStringLiteral("record.jsonl"));
    TRecordFile record;
    QCOMPARE(record.Open(path), QString());
    QCOMPARE(record.Keep({{QStringLiteral("n"), 1}}), QString());
    const QByteArray before = ReadAll(path);
    QVERIFY(disk.fill(QStringLiteral("filler")));
    // Larger than any page left: part of it could fit, none of it may stay.
    const QJsonObject large{{QStringLiteral("text"), QString(9000, QLatin1Char('x'))}};
    QCOMPARE(record.Keep(large), QStringLiteral("нет места на диске"));
    QCOMPARE(ReadAll(path), before);
    QVERIFY(QFile::remove(disk.filePath(QStringLiteral("filler"))));
    QCOMPARE(record.Keep({{QStringLiteral("n"), 2}}), QString());
    QCOMPARE(ReadAll(path), before + "{\"n\":2}\n");
}

// Each row: steps on a board ("slot NAME|LINE|EVENT", "tally TEXT|print",
// "note TEXT", "draw"), and what it wrote to standard output and error.
void TestZarnflashParts::board_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    const QString up3 = QStringLiteral("\x1b[3A");
    const QString end = QStringLiteral("\x1b[K\n");
    const QStringList two{"slot B|B: запись…|B: writing", "slot A|A:  40 %|", "tally записано: 0|", "draw"};

    QTest::newRow("pipe: events and printed tallies as lines")
        << false << 0 << (two + QStringList{"tally записано: 1|print", "note остановка", "draw"})
        << "B: writing\nзаписано: 1\n" << "остановка\n";
    QTest::newRow("terminal: slots in order, the tally under them")
        << true << 0 << two << "\rA:  40 %" + end + "\rB: запись…" + end + "\rзаписано: 0" + end << "";
    QTest::newRow("terminal: redrawn in place")
        << true << 0 << (two + QStringList{"slot A|A: готово|", "draw"})
        << "\rA:  40 %" + end + "\rB: запись…" + end + "\rзаписано: 0" + end + up3 + "\rA: готово" + end
               + "\rB: запись…" + end + "\rзаписано: 0" + end
        << "";
    QTest::newRow("terminal: nothing new, nothing drawn")
        << true << 0 << (two + QStringList{"slot A|A:  40 %|", "tally записано: 0|print", "draw"})
        << "\rA:  40 %" + end + "\rB: запись…" + end + "\rзаписано: 0" + end << "";
    QTest::newRow("terminal: a note above, the board under it")
        << true << 0 << (two + QStringList{"note остановка"})
        << "\rA:  40 %" + end + "\rB: запись…" + end + "\rзаписано: 0" + end + up3 + "\rостановка" + end
               + "\rA:  40 %" + end + "\rB: запись…" + end + "\rзаписано: 0" + end
        << "";
    QTest::newRow("terminal: lines cut to the width")
        << true << 6 << two << "\rA:  40" + end + "\rB: зап" + end + "\rзаписа" + end << "";
}

void TestZarnflashParts::board()
{
    QFETCH(bool, inPlace);
    QFETCH(int, width);
    QFETCH(QStringList, steps);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QString wroteOut;
    QString wroteErr;
    TBoard board(inPlace, {[&wroteOut](const QString &text) { wroteOut += text; },
                           [&wroteErr](const QString &text) { wroteErr += text; }, [width] { return width; }});
    for (const QString &step : steps) {
        const int space = int(step.indexOf(QLatin1Char(' ')));
        const QString verb = step.left(space);
        const QStringList parts = step.mid(space + 1).split(QLatin1Char('|'));
        if (verb == QLatin1String("slot"))
            board.SetSlot(parts[0], parts[1], parts[2]);
        else if (verb == QLatin1String("tally"))
            board.SetTally(parts[0], parts[1] == QLatin1String("print"));
        else if (verb == QLatin1String("note"))
            board.Note(parts[0]);
        else
            board.Draw(true);
    }
    QCOMPARE(wroteOut, out);
    QCOMPARE(wroteErr, err);
}

QTEST_GUILESS_MAIN(TestZarnflashParts)
#include "test_zarnflash_parts.moc"
