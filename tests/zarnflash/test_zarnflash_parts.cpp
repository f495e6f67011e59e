// The station's parts without the program: the port watch over a folder of
// links and FIFOs, the record file on a good, a refusing and a full disk,
// what the board draws for given slots, ports named by their USB adapter,
// a file of labelled slots.

#include "SmallDisk.h"

#include "zarnflash/Board.h"
#include "zarnflash/Cli.h"
#include "zarnflash/PortWatch.h"
#include "zarnflash/Ports.h"
#include "zarnflash/RecordFile.h"
#include "zarnflash/SlotsFile.h"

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

// Calls the parts in the test's own process and compares what they return, signal or write as
// text. Tests with rows come in pairs: the function ending in _data fills a table, and Qt Test
// runs its namesake once for each row. A row's steps are replayed on real files in a fresh
// temporary folder, or on a board whose output goes to strings. Apply carries out the folder steps
// for both the port watch and the refused records. Refusals come back as reason strings, empty on
// success, except for the slots file, where they arrive as a thrown TUsageError.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from an empty one, so a comparison
    // against empty contents cannot pass by mistake.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // WriteOnly empties a file already there. For empty bytes, write gives 0, which equals the
    // size, so the call succeeds and leaves an empty file.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// One step on the watched folder: "fifo NAME", "link NAME TARGET",
// "relink NAME TARGET" (the link made anew between two scans), "rm NAME",
// "mkdir NAME"; names percent-encoded, to carry bytes that are
// not UTF-8.
bool Apply(const QByteArray &folder, const QString &step)
{
    // The split is at every single space, so a space inside a name has to be written as %20.
    const QStringList words = step.split(QLatin1Char(' '));
    // Works in raw bytes, not QString, because "slot%FF" must become a name ending in the single
    // byte 0xFF, which a round trip through UTF-8 text would not keep.
    const auto path = [&folder](const QString &word) {
        return folder + '/' + QByteArray::fromPercentEncoding(word.toLatin1());
    };
    const QString &verb = words[0];
    if (verb == QLatin1String("fifo"))
        return ::mkfifo(path(words[1]).constData(), 0600) == 0;
    if (verb == QLatin1String("link"))
        return ::symlink(path(words[2]).constData(), path(words[1]).constData()) == 0;
    if (verb == QLatin1String("relink")) {
        // No scan runs between the unlink and the new link, so the name is there in both scans and
        // the watch has to notice the change by something other than the name.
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
    // An unknown verb counts as a failed step, and the callers then print the step's text.
    return false;
}

} // namespace

// Qt Test finds the tests through the private slots and ties a table to its test by name alone:
// portWatch_data serves portWatch. A rename has to change both.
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
    void boardWrapsLongReason();
    void colourWanted_data();
    void colourWanted();
    void usbPorts_data();
    void usbPorts();
    void slotsFile_data();
    void slotsFile();
    void slotsFileUnreadable();
};

// Each row: the folder before the watch starts, then steps, each followed by
// a rescan and the events it gave, "|" between one step's and the next's.
void TestZarnflashParts::portWatch_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("steps");
    // There is one field more than there are steps, and a silent step leaves its field empty.
    // "|+slotA|-slotA|+slotA" reads: nothing at the start, then one event for each of three steps.
    QTest::addColumn<QString>("events"); // the start's, then each step's

    QTest::newRow("there at the start, then gone")
        << "slot*" << QStringList{"fifo dev0", "link slotA dev0", "fifo slotB"} << QStringList{"rm slotA"}
        << "+slotA +slotB|-slotA";
    QTest::newRow("plugged in and taken out")
        << "slot*" << QStringList{"fifo dev0"} << QStringList{"link slotA dev0", "rm slotA", "link slotA dev0"}
        << "|+slotA|-slotA|+slotA";
    // A link that leads nowhere is no port. It appears once dev0 exists, and goes when dev0 is
    // removed although the link itself stays in the folder.
    QTest::newRow("link before its device")
        << "slot*" << QStringList{"link slotA dev0"} << QStringList{"fifo dev0", "rm dev0"} << "|+slotA|-slotA";
    // The first relink leads to the same dev0 and the second to dev1, and both must give a removal
    // followed by an appearance. Comparing targets alone would miss the first.
    QTest::newRow("a link made anew is a new device")
        << "slot*" << QStringList{"fifo dev0", "fifo dev1", "link slotA dev0"}
        << QStringList{"relink slotA dev0", "relink slotA dev1"} << "+slotA|-slotA +slotA|-slotA +slotA";
    // The leading * would match .slotA too if hidden names were not left out. The empty middle
    // field is the step that makes "other", which the pattern does not match.
    QTest::newRow("not matched: hidden, folders, other names")
        << "*slot*" << QStringList{"fifo .slotA", "mkdir slotB", "fifo dev0", "link slotC.d dev0"}
        << QStringList{"fifo other", "fifo xslot"} << "+slotC.d||+xslot";
    // The ? stands for exactly one character, so slotAA is passed over and the last field stays
    // empty.
    QTest::newRow("several at once, sorted")
        << "slot?" << QStringList{"fifo dev0"} << QStringList{"link slotB dev0", "link slotA dev0", "fifo slotAA"}
        << "|+slotB|+slotA|";
    QTest::newRow("brackets") << "slot[AB]" << QStringList{"fifo slotA", "fifo slotC"} << QStringList{"fifo slotB"}
                              << "+slotA|+slotB";
    // The folder in the pattern is missing when the watch starts. That is no error, and making the
    // folder gives no event by itself; the port inside it does.
    QTest::newRow("a folder made later") << "hub/slot*" << QStringList{}
                                         << QStringList{"mkdir hub", "fifo hub/slotA", "rm hub/slotA"}
                                         << "||+hub/slotA|-hub/slotA";
    QTest::newRow("a plain path") << "port" << QStringList{"fifo dev0"} << QStringList{"link port dev0", "rm port"}
                                  << "|+port|-port";
    // The byte 0xFF is told as the four characters \xFF, so the signal carries printable text.
    // PathBytes has to lead from that text back to the real name.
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
    // These steps run before the watch exists, so what they leave behind may show only in the
    // start's events.
    for (const QString &step : before)
        QVERIFY2(Apply(folder, step), qPrintable(step));

    TPortWatch watch({dir.filePath(pattern)});
    QList<QString> order;
    // Connected before Start, because the ports already there are signalled during Start and would
    // otherwise be lost.
    connect(&watch, &TPortWatch::Appeared, this, [&order, &watch](const QString &port) {
        order << QLatin1Char('+') + port;
        // Every port it tells leads to what the system knows.
        QVERIFY2(::access(watch.PathBytes(port).constData(), F_OK) == 0, qPrintable(port));
    });
    connect(&watch, &TPortWatch::Disappeared, this, [&order](const QString &port) { order << QLatin1Char('-') + port; });
    // Turns the events gathered since the last call into one field and empties the list for the
    // next step. The sign is split off before the path is made relative to the folder, then put
    // back: "+" and the full path of slotA become "+slotA".
    const auto take = [&] {
        QStringList seen;
        for (const QString &event : std::as_const(order))
            seen << event.left(1) + QDir(dir.path()).relativeFilePath(event.mid(1));
        order.clear();
        return seen.join(QLatin1Char(' '));
    };
    watch.Start();
    // The start's field is taken even when empty, since it gives the joined text its leading "|".
    QStringList seen{take()};
    for (const QString &step : steps) {
        QVERIFY2(Apply(folder, step), qPrintable(step));
        // No event loop runs in this test, so nothing is delivered from outside between steps. The
        // explicit scan makes the events come before take is called.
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
    // QJsonObject keeps its keys sorted, so "port" comes before "status" whatever order the record
    // was built in, and the text can be compared byte for byte.
    const QByteArray lines = "{\"port\":\"/dev/ttyUSB0\",\"status\":0}\n{\"port\":\"/dev/ttyUSB1\",\"status\":1}\n";
    QTest::newRow("new file") << QByteArray("(none)") << lines;
    QTest::newRow("empty file") << QByteArray() << lines;
    QTest::newRow("after whole lines") << QByteArray("{\"old\":1}\n") << "{\"old\":1}\n" + lines;
    // Without the added newline the first record would run on from {"old": and both would be
    // unreadable as JSON lines. The broken piece itself is kept.
    QTest::newRow("after a line cut short") << QByteArray("{\"old\":") << "{\"old\":\n" + lines;
}

void TestZarnflashParts::recordLines()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("record.jsonl"));
    // An empty "before" still creates the file, which keeps the empty-file row apart from the row
    // with no file.
    if (before != "(none)")
        QVERIFY(WriteAll(path, before));
    TRecordFile record;
    QCOMPARE(record.Open(path), QString());
    // From here the record is used through its base, as by a caller that knows only TRecordStore.
    TRecordStore &store = record;
    QCOMPARE(store.Where(), path);
    QCOMPARE(store.Keep({{QStringLiteral("port"), QStringLiteral("/dev/ttyUSB0")}, {QStringLiteral("status"), 0}}),
             QString());
    QCOMPARE(store.Keep({{QStringLiteral("port"), QStringLiteral("/dev/ttyUSB1")}, {QStringLiteral("status"), 1}}),
             QString());
    // The record is still open here, so each line must have reached the file by the time Keep
    // returns, not wait in a buffer for the close.
    QCOMPARE(ReadAll(path), after);
}

// What cannot be a record is refused when it opens, with the reason, and
// left as it was.
void TestZarnflashParts::recordRefused_data()
{
    // Steps are separated by ";". "file" and "chmod" are handled in the test itself, and the
    // others go to Apply.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder") << "mkdir r" << "r" << "это папка";
    QTest::newRow("a FIFO") << "fifo r" << "r" << "это не обычный файл";
    // The link is judged by what it leads to: r is a link, but the refusal speaks of the FIFO
    // behind it.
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
            // Root is not held back by the folder's mode, so the refusal this row expects could
            // not happen.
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
    // The checks below return from the function when they fail, so the descriptor is closed by a
    // guard and not at the end.
    const auto closeOpens = qScopeGuard([opens] { ::close(opens); });
    ::inotify_add_watch(opens, folder.constData(), IN_OPEN);
    TRecordFile record;
    QCOMPARE(record.Open(dir.filePath(name)), reason);
    char events[4096];
    // The watch was added after the setup, so the setup's own opens are not in the queue. On a
    // non-blocking descriptor an empty queue gives -1; a single open of an entry in the folder
    // would give a positive size.
    QCOMPARE(::read(opens, events, sizeof events), ssize_t(-1));
    // A refusal must not leave a new regular file behind under the refused name.
    QVERIFY(!QFileInfo(dir.filePath(name)).isFile());
}

// A disk that runs full takes no part of a record: the reason comes back,
// the lines before stay whole, and once there is room the next line is
// whole again.
void TestZarnflashParts::recordOnFullDisk()
{
    SmallDisk disk(64 * 1024);
    // Making a small disk may not be possible on this machine; the test is then skipped with the
    // reason, not failed.
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.whyNot()));
    const QString path = disk.filePath(QStringLiteral("record.jsonl"));
    TRecordFile record;
    QCOMPARE(record.Open(path), QString());
    // Kept before the disk fills, so there is a whole line to protect and the file already has
    // space of its own.
    QCOMPARE(record.Keep({{QStringLiteral("n"), 1}}), QString());
    const QByteArray before = ReadAll(path);
    QVERIFY(disk.fill(QStringLiteral("filler")));
    // Larger than any page left: part of it could fit, none of it may stay.
    const QJsonObject large{{QStringLiteral("text"), QString(9000, QLatin1Char('x'))}};
    // The line is 9011 bytes and a newline. The space left behind the first short line could take
    // its beginning, so a write may succeed in part before the disk refuses the rest.
    QCOMPARE(record.Keep(large), QStringLiteral("нет места на диске"));
    QCOMPARE(ReadAll(path), before);
    QVERIFY(QFile::remove(disk.filePath(QStringLiteral("filler"))));
    QCOMPARE(record.Keep({{QStringLiteral("n"), 2}}), QString());
    // The new line starts exactly where the first one ended: no remains of the large record and no
    // blank line between them.
    QCOMPARE(ReadAll(path), before + "{\"n\":2}\n");
}

// Each row: steps on a board ("slot NAME|LINE|EVENT", "tally TEXT|print",
// "note TEXT", "draw"), and what it wrote to standard output and error.
void TestZarnflashParts::board_data()
{
    // True draws the board over itself as on a terminal; false writes plain lines as for a pipe. A
    // width of 0 leaves lines unwrapped.
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    // Moves the cursor up three rows, back to the top of a board of two slots and a tally.
    const QString up3 = QStringLiteral("\x1b[3A");
    // Clears what an older, longer row left to the right of the new text, then goes to the next
    // row.
    const QString end = QStringLiteral("\x1b[K\n");
    // B is set before A on purpose, so the rows on a terminal show that the board sorts its slots
    // by name.
    const QStringList two{"slot B|B: запись…|B: writing", "slot A|A:  40 %|", "tally записано: 0|", "draw"};

    // In a pipe "draw" writes nothing. B's event text is printed and A's empty one is not; the
    // tally 0 stays silent and the tally 1, marked print, comes out. The note goes to standard
    // error.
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
    // Setting the same texts again counts as no change, even for a tally marked print, so the
    // second draw writes nothing.
    QTest::newRow("terminal: nothing new, nothing drawn")
        << true << 0 << (two + QStringList{"slot A|A:  40 %|", "tally записано: 0|print", "draw"})
        << "\rA:  40 %" + end + "\rB: запись…" + end + "\rзаписано: 0" + end << "";
    // The note is written over the board's first row, and the board is drawn again one row lower
    // without waiting for a "draw". On a terminal the note goes to standard output.
    QTest::newRow("terminal: a note above, the board under it")
        << true << 0 << (two + QStringList{"note остановка"})
        << "\rA:  40 %" + end + "\rB: запись…" + end + "\rзаписано: 0" + end + up3 + "\rостановка" + end
               + "\rA:  40 %" + end + "\rB: запись…" + end + "\rзаписано: 0" + end
        << "";
    // "A: нет ответа" would be 13 characters, one too many for 12, so the row breaks after "нет".
    // The last row is 2 of indent and 10 of word: exactly 12 still fits.
    QTest::newRow("terminal: a long line wrapped at spaces, the rest indented")
        << true << 12 << QStringList{"slot A|A: нет ответа от устройства|", "draw"}
        << "\rA: нет" + end + "\r  ответа от" + end + "\r  устройства" + end << "";
    // The first row takes all 6 characters. The second has room for 4 after the indent of 2, which
    // is just what EFGH needs.
    QTest::newRow("terminal: a word wider than the terminal cut into rows")
        << true << 6 << QStringList{"slot A|A:ABCDEFGH|", "draw"} << "\rA:ABCD" + end + "\r  EFGH" + end << "";
    // The old board had three rows and the new one needs one, so two empty rows are written to
    // wipe the rest. Without them the old words would stay on the screen.
    QTest::newRow("terminal: a shorter line, the rows left over cleared")
        << true << 12 << QStringList{"slot A|A: нет ответа от устройства|", "draw", "slot A|A: готово|", "draw"}
        << "\rA: нет" + end + "\r  ответа от" + end + "\r  устройства" + end + up3 + "\rA: готово" + end + "\r" + end + "\r" + end
        << "";
    // Z comes before M because the given order says so, not the alphabet; A is not in that order
    // and follows.
    QTest::newRow("terminal: the given order first, the others after")
        << true << 0 << QStringList{"slot A|A: 1|", "slot Z|Z: пусто|", "slot M|M: 2|", "order Z,M", "draw"}
        << "\rZ: пусто" + end + "\rM: 2" + end + "\rA: 1" + end << "";
    // The last two parts are the mark and where its colour begins. With 3, the "A: " in front
    // stays plain.
    QTest::newRow("colour: a pass green, a failure red, the name plain")
        << true << 0 << QStringList{"colour", "slot A|A: готово||pass|3", "slot B|B: отказ||fail|3", "draw"}
        << "\rA: \x1b[32mготово\x1b[0m" + end + "\rB: \x1b[31mотказ\x1b[0m" + end << "";
    // Each row opens and resets its own colour, so none runs past the row's end. The colour codes
    // take no width: the rows break just as they do without colour.
    QTest::newRow("colour: each wrapped row coloured on its own")
        << true << 12 << QStringList{"colour", "slot A|A: нет ответа от устройства||fail|3", "draw"}
        << "\rA: \x1b[31mнет\x1b[0m" + end + "\r\x1b[31m  ответа от\x1b[0m" + end + "\r\x1b[31m  устройства\x1b[0m" + end
        << "";
    QTest::newRow("no colour: the same lines plain")
        << true << 0 << QStringList{"slot A|A: готово||pass|3", "slot B|B: отказ||fail|3", "draw"}
        << "\rA: готово" + end + "\rB: отказ" + end << "";
    QTest::newRow("bell on a terminal")
        << true << 0 << QStringList{"ring"} << "\a" << "";
    QTest::newRow("no bell in a pipe")
        << false << 0 << QStringList{"ring"} << "" << "";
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
    // Colour is fixed when the board is built, so the word is looked for among all the steps first
    // and passed over in the loop.
    const bool colour = steps.contains(QStringLiteral("colour"));
    TBoard board(inPlace, {[&wroteOut](const QString &text) { wroteOut += text; },
                           [&wroteErr](const QString &text) { wroteErr += text; }, [width] { return width; },
                           colour});
    for (const QString &step : steps) {
        // A step without a space, such as "draw", gives -1: left(-1) returns the whole string and
        // mid(0) does too, so the verb is still right.
        const int space = int(step.indexOf(QLatin1Char(' ')));
        const QString verb = step.left(space);
        const QStringList parts = step.mid(space + 1).split(QLatin1Char('|'));
        if (verb == QLatin1String("colour"))
            continue;
        // The long form is NAME|LINE|EVENT|MARK|START. The event must be present even if empty, or
        // the mark would be read in its place; a mark other than "pass" counts as a failure.
        if (verb == QLatin1String("slot") && parts.size() > 3)
            board.SetSlot(parts[0], parts[1], parts[2], parts[3] == QLatin1String("pass") ? TMark::Pass : TMark::Fail,
                          parts[4].toInt());
        else if (verb == QLatin1String("slot"))
            board.SetSlot(parts[0], parts[1], parts[2]);
        else if (verb == QLatin1String("order"))
            board.SetOrder(parts[0].split(QLatin1Char(',')));
        else if (verb == QLatin1String("ring"))
            board.Ring();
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

// A failure's whole reason at 80 columns: no row wider, every word kept in
// its order, the board's rows counted for the next redraw.
void TestZarnflashParts::boardWrapsLongReason()
{
    const QString line = QStringLiteral(
        "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2.1:1.0-port0: Ошибка при загрузке блока прошивки 0x0400: "
        "устройство не ответило за 2000 мс ни на одну из 5 попыток, 1.93 s — извлеките и вставьте снова");
    QString wrote;
    TBoard board(true, {[&wrote](const QString &text) { wrote += text; }, [](const QString &) {}, [] { return 80; }});
    board.SetSlot(QStringLiteral("A"), line);
    board.Draw(true);
    QStringList rows = wrote.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(rows.size() >= 3, qPrintable(wrote));
    QStringList words;
    for (QString row : rows) {
        QVERIFY(row.startsWith(QLatin1Char('\r')) && row.endsWith(QStringLiteral("\x1b[K")));
        // Strips the leading carriage return and the three characters of the clearing code,
        // leaving what is seen on the screen.
        row = row.mid(1).chopped(3);
        QVERIFY2(row.size() <= 80, qPrintable(row));
        words << row.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    // Dropping empty parts above removed the indents, so equal text means no word was lost, cut or
    // moved. This needs a reason with single spaces and no word wider than a row.
    QCOMPARE(words.join(QLatin1Char(' ')), line);
    // The redraw goes back over every row.
    wrote.clear();
    board.SetSlot(QStringLiteral("A"), QStringLiteral("A: готово"));
    board.Draw(true);
    QVERIFY2(wrote.startsWith(QStringLiteral("\x1b[%1A").arg(rows.size())), qPrintable(wrote));
}

void TestZarnflashParts::colourWanted_data()
{
    QTest::addColumn<QByteArray>("noColor");
    QTest::addColumn<QByteArray>("term");
    QTest::addColumn<bool>("colour");
    QTest::newRow("a terminal") << QByteArray() << QByteArray("xterm-256color") << true;
    QTest::newRow("NO_COLOR") << QByteArray("1") << QByteArray("xterm") << false;
    QTest::newRow("TERM=dumb") << QByteArray() << QByteArray("dumb") << false;
}

void TestZarnflashParts::colourWanted()
{
    QFETCH(QByteArray, noColor);
    QFETCH(QByteArray, term);
    QFETCH(bool, colour);
    // Both values are passed in, so the result does not depend on the environment the tests run
    // in.
    QCOMPARE(ColourWanted(noColor, term), colour);
}

// Ports named by their adapter, matched against a list the system would
// give (injected through its file, as the tests on this machine must).
void TestZarnflashParts::usbPorts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QString>("error");
    QTest::newRow("serial") << "usb:A5XK3RJT" << QStringList{"/dev/ttyUSB1"} << "";
    QTest::newRow("serial, case counts") << "usb:a5xk3rjt" << QStringList() << "нет порта usb:a5xk3rjt; есть: ";
    // A vendor and product pair names a kind, not one adapter, so both matches come back, in the
    // system's order.
    QTest::newRow("every adapter of a kind") << "usb:0403:6001" << QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1"} << "";
    // The prefix and the hex IDs are matched without regard to case, unlike the serial number,
    // which must match exactly.
    QTest::newRow("IDs in any case") << "USB:10C4:ea60" << QStringList{"/dev/ttyUSB2"} << "";
    QTest::newRow("kind and serial") << "usb:0403:6001:FT000001" << QStringList{"/dev/ttyUSB0"} << "";
    // The refusal lists what is there in the form the user can type back, with IDs in lower case.
    // The port without USB is listed by its path alone.
    QTest::newRow("kind right, serial not")
        << "usb:0403:6001:CP000001" << QStringList()
        << "нет порта usb:0403:6001:CP000001; есть: /dev/ttyUSB0 (usb:0403:6001:FT000001), /dev/ttyUSB1 "
           "(usb:0403:6001:A5XK3RJT), /dev/ttyUSB2 (usb:10c4:ea60:CP000001), /dev/ttyS0";
    QTest::newRow("no kind there") << "usb:1a86:7523" << QStringList() << "нет порта usb:1a86:7523; есть: ";
    // A port without USB has no IDs, and these must not pass for zeros that this name would match.
    QTest::newRow("a port without USB never matches") << "usb:0000:0000" << QStringList() << "нет порта usb:0000:0000";
    QTest::newRow("nothing after usb:") << "usb:" << QStringList() << "порт usb: не понят";
    QTest::newRow("IDs not hex") << "usb:04G3:6001" << QStringList() << "порт usb:04G3:6001 не понят";
    // A trailing colon promises a serial number. It is refused as not understood, not read as the
    // whole kind.
    QTest::newRow("kind without serial after it") << "usb:0403:6001:" << QStringList() << "не понят";
}

void TestZarnflashParts::usbPorts()
{
    QFETCH(QString, name);
    QFETCH(QStringList, ports);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString list = dir.filePath(QStringLiteral("ports.json"));
    QVERIFY(WriteAll(list, R"([
        {"location": "/dev/ttyUSB0", "vendorId": "0403", "productId": "6001", "serialNumber": "FT000001"},
        {"location": "/dev/ttyUSB1", "vendorId": "0403", "productId": "6001", "serialNumber": "A5XK3RJT"},
        {"location": "/dev/ttyUSB2", "vendorId": "10C4", "productId": "EA60", "serialNumber": "CP000001"},
        {"location": "/dev/ttyS0"}
    ])"));
    qputenv(SYSTEM_PORTS_FILE_VARIABLE, QFile::encodeName(list));
    // Unset however the test ends, so a later reader of the system's ports gets the machine's own
    // list again.
    const auto unset = qScopeGuard([] { qunsetenv(SYSTEM_PORTS_FILE_VARIABLE); });
    const TUsbMatch match = MatchUsbPort(name, SystemPorts());
    QCOMPARE(match.Ports, ports);
    if (error.isEmpty())
        QCOMPARE(match.Error, QString());
    else
        QVERIFY2(match.Error.startsWith(error) || match.Error.contains(error), qPrintable(match.Error));
    // The two results exclude each other: ports without an error, or an error without ports.
    QCOMPARE(match.Error.isEmpty(), !ports.isEmpty());
}

// A file of slots: labels and ports in the file's order; a line that is
// not "LABEL PORT" is refused with the file and the line.
void TestZarnflashParts::slotsFile_data()
{
    QTest::addColumn<QByteArray>("text");
    // The trailing underscore keeps the name clear of Qt's "slots" keyword macro.
    QTest::addColumn<QStringList>("slots_");
    QTest::addColumn<QString>("error");
    QTest::newRow("labels in order, comments and blank lines")
        << QByteArray("# rack 3\n\nA1 /dev/serial/by-path/pci-0:2.1\n  B2\tusb:0403:6001:FT01  # left socket\n"
                      "C3 rfc2217://10.0.0.5:4001\nA0 'rack/*'\n")
        << QStringList{"A1 /dev/serial/by-path/pci-0:2.1", "B2 usb:0403:6001:FT01", "C3 rfc2217://10.0.0.5:4001",
                       "A0 'rack/*'"}
        << "";
    // A # starts a comment only at the start of a line or after a space, so one inside a port's
    // name belongs to it.
    QTest::newRow("a port with # inside kept") << QByteArray("S1 rack/a#1\n") << QStringList{"S1 rack/a#1"} << "";
    QTest::newRow("a label without port")
        << QByteArray("A1 /dev/ttyUSB0\n# two\nB2\n") << QStringList()
        << "slots.txt:3: нет порта после метки B2 (нужно: МЕТКА ПОРТ)";
    QTest::newRow("more than two fields")
        << QByteArray("A1 /dev/ttyUSB0 115200\n") << QStringList()
        << "slots.txt:1: лишнее после порта /dev/ttyUSB0: 115200 (нужно: МЕТКА ПОРТ)";
    QTest::newRow("a label twice")
        << QByteArray("A1 /dev/ttyUSB0\nA1 /dev/ttyUSB1\n") << QStringList()
        << "slots.txt:2: метка A1 уже есть в строке 1";
    QTest::newRow("a port twice")
        << QByteArray("A1 /dev/ttyUSB0\n\nB1 /dev/ttyUSB0\n") << QStringList()
        << "slots.txt:3: порт /dev/ttyUSB0 уже указан в строке 1";
    // The whole file is at fault here, so the message names no line.
    QTest::newRow("only comments") << QByteArray("# none yet\n\n") << QStringList()
                                   << "slots.txt: нет ни одного слота (строки: МЕТКА ПОРТ)";
}

void TestZarnflashParts::slotsFile()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, slots_);
    QFETCH(QString, error);
    QStringList got;
    QString refused;
    try {
        // ParseSlots gives all the slots or throws. After a throw "got" is still empty, so a
        // refused file yields no slots from its good lines.
        for (const TSlotLabel &slot : ParseSlots(QStringLiteral("slots.txt"), text))
            got << slot.Label + QLatin1Char(' ') + slot.Port;
    } catch (const TUsageError &e) {
        refused = e.Message();
    }
    QCOMPARE(refused, error);
    QCOMPARE(got, slots_);
}

// A slots file that is not there, or not a file, is refused with the
// system's reason in its words; a FIFO before anything would block on it.
void TestZarnflashParts::slotsFileUnreadable()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct
    {
        QString Path, Error;
    } cases[] = {
        {dir.filePath(QStringLiteral("missing.txt")), QStringLiteral("нет такого файла или папки")},
        {fifo, QStringLiteral("это не обычный файл")},
        {dir.path(), QStringLiteral("это папка")},
    };
    for (const auto &c : cases) {
        // If nothing is thrown this stays empty and the comparison below fails, so a file wrongly
        // accepted is noticed.
        QString refused;
        try {
            ReadSlotsFile(c.Path);
        } catch (const TUsageError &e) {
            refused = e.Message();
        }
        // Both values go into one arg call, so a percent sign in the path cannot be taken for a
        // place marker.
        QCOMPARE(refused, QStringLiteral("Не удалось открыть файл слотов %1: %2").arg(c.Path, c.Error));
    }
}

// Runs the tests with a QCoreApplication and no GUI, so no display is needed. The moc file is
// included after it because the Q_OBJECT class is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TestZarnflashParts)
#include "test_zarnflash_parts.moc"
