// The system's texts as the user reads them, against the table written out
// in SystemTexts.h: every stage message and every result code's wording; and
// the port's and the log's failures, worded from what failed, with the port
// or the file named and without it.

#include "Common/wire/ResultText.h"
#include "Common/upload/Upload.h"
#include "Common/base/Errors.h"
#include "SystemTexts.h"

#include <QtTest>

// Data-driven Qt tests that hold the wording functions to expected strings, some taken from the
// Texts tables and some written out as literals. A slot ending in _data fills a table of rows, and
// the slot of the same name runs once per row, fetching the columns by name, so a column's name
// and type must agree in both. Whole TOutcome values travel through such a table, hence the
// metatype declaration. The port and log tests also build an outcome from a stage's text through
// FailedAt, to check a failure worded behind the stage it interrupted. Rows share no state, so
// their order does not matter.
Q_DECLARE_METATYPE(TOutcome)

class TestTexts : public QObject
{
    Q_OBJECT

    // An outcome of cause at the stage whose message the table names.
    static TOutcome FailedAt(const QString &stageText, TCause cause)
    {
        TOutcome outcome;
        outcome.Cause = cause;
        // The port and log failures carry their own reason, so this code must not show up in the
        // expected text.
        outcome.Code = ERR_UNKNOWN;
        // Block(64) is the one block text recognised here; a row that interrupts a block must use
        // that address.
        const bool block = stageText == Texts::Block(64);
        // Verify is the fallback, not a match: a text that equals none of the three before it,
        // such as Block(128), becomes a verify outcome.
        outcome.Stage = stageText == Texts::EnterLoader ? TStage::Enter
                        : stageText == Texts::Descriptor ? TStage::Descriptor
                        : block                          ? TStage::Block
                                                         : TStage::Verify;
        // Equal first and last stages, and equal addresses below, mean one known request.
        // Different values would select the wording for a range of requests.
        outcome.LastStage = outcome.Stage;
        // A block gets address 64 in both fields, the other stages get -1 for no address.
        outcome.Address = outcome.LastAddress = block ? 64 : -1;
        return outcome;
    }

private Q_SLOTS:
    void resultTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message"); // the code's own text, empty for codes the table has none for
        // A code in the table has the same words in both columns. The codes added after this loop
        // part them: 16 expects "Ошибка #16" from ErrorText but an empty string from
        // ResultMessage.
        for (const Texts::TResultText &result : Texts::Results)
            QTest::newRow(qPrintable(QString::number(result.Code)))
                << result.Code << QString::fromUtf8(result.Text) << QString::fromUtf8(result.Text);
        // Codes next to the known ones and at the ends of the range.
        for (const int code : {-4, 1, 16, 25, 26, 28, 100, 255})
            QTest::newRow(qPrintable(QString::number(code))) << code << QStringLiteral("Ошибка #%1").arg(code) << QString();
    }

    void resultTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QCOMPARE(ErrorText(code), text);
        // QCOMPARE treats a null and an empty QString as equal, so either satisfies the rows
        // without a message.
        QCOMPARE(ResultMessage(code), message);
    }

    void stageMessages_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("enter loader") << EnterLoaderStage() << Texts::EnterLoader;
        QTest::newRow("descriptor") << DescriptorStage() << Texts::Descriptor;
        QTest::newRow("verify") << VerifyStage() << Texts::Verify;
        // The addresses run from zero to five hex digits, so zero padding is exercised at several
        // widths. Comparing BlockStage with Texts::Block cannot show a mistake common to both; the
        // literal row after the loop pins the format itself.
        for (const int address : {0, 64, 4096, 0xFFFC0})
            QTest::newRow(qPrintable(QStringLiteral("block at %1").arg(address))) << BlockStage(address) << Texts::Block(address);
        // The table's block text itself: six upper-case hex digits.
        QTest::newRow("the table's block format") << Texts::Block(0xABC0)
                                                  << "Ошибка при загрузке прошивки по адресу 0x00ABC0: \r\n";
    }

    void stageMessages()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    // An outcome worded in both layouts, and its stage's key: the message
    // box's text is the system's stage message and reason; the one-line form
    // is the same words with the reason after ": ".
    void outcomeTexts_data()
    {
        QTest::addColumn<TOutcome>("outcome");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("key");
        // Builds an outcome tied to a single request: first and last stage are the same, and so
        // are first and last address. Rows about a range start from this and then move LastStage
        // or LastAddress. Stages without a block leave the address at -1.
        const auto make = [](TCause cause, TStage stage, int code, int address = -1) {
            TOutcome outcome;
            outcome.Cause = cause;
            outcome.Stage = outcome.LastStage = stage;
            outcome.Code = code;
            outcome.Address = outcome.LastAddress = address;
            return outcome;
        };
        const QString flash = Texts::Result(DEV_ERR_FLASH_WRITE);
        // A default-constructed outcome counts as success: it reads as result 0 in both layouts
        // and has an empty stage key.
        QTest::newRow("success") << TOutcome() << Texts::Result(0) << Texts::Result(0) << QString();
        // The stage and address are filled in on purpose: a cancel must show neither, and its key
        // stays empty although it came at block 0x40.
        QTest::newRow("cancelled at a block") << make(TCause::Cancelled, TStage::Block, ERR_CANCELLED, 0x40)
                                              << Texts::Result(ERR_CANCELLED) << Texts::Result(ERR_CANCELLED)
                                              << QString();
        // The one-line form is written out as a literal, so the change from the table's line break
        // to a plain ": " is checked against fixed words.
        QTest::newRow("no reply to enter") << make(TCause::NoReply, TStage::Enter, ERR_NO_REPLY)
                                           << Texts::EnterLoader + Texts::Result(ERR_NO_REPLY)
                                           << "Ошибка при входе в режим загрузки прошивки: " + Texts::Result(ERR_NO_REPLY)
                                           << "enter";
        QTest::newRow("descriptor refused") << make(TCause::Refused, TStage::Descriptor, DEV_ERR_DEVICE_TYPE)
                                            << Texts::Descriptor + Texts::Result(DEV_ERR_DEVICE_TYPE)
                                            << "Ошибка при загрузке дескриптора прошивки: "
                                                   + Texts::Result(DEV_ERR_DEVICE_TYPE)
                                            << "descriptor";
        QTest::newRow("block refused") << make(TCause::Refused, TStage::Block, DEV_ERR_FLASH_WRITE, 0x1000)
                                       << Texts::Block(0x1000) + flash
                                       << "Ошибка при загрузке прошивки по адресу 0x001000: " + flash << "block";
        // Code 99 has no text in the table, so the reason falls back to its number, still behind
        // the stage's message.
        QTest::newRow("verify, unknown code") << make(TCause::Refused, TStage::Verify, 99)
                                              << Texts::Verify + "Ошибка #99"
                                              << "Ошибка при проверке загруженной прошивки: Ошибка #99" << "verify";
        // With cause Port the reason comes from the Port member, and ERR_UNKNOWN must leave no
        // trace in the text.
        TOutcome lost = make(TCause::Port, TStage::Block, ERR_UNKNOWN, 0x80);
        lost.Port = {TPortFailureKind::Lost, QStringLiteral("/dev/ttyUSB0"), QStringLiteral("устройство отключено")};
        QTest::newRow("port lost at a block")
            << lost << Texts::Block(0x80) + "Связь с устройством через порт /dev/ttyUSB0 потеряна: устройство отключено"
            << "Ошибка при загрузке прошивки по адресу 0x000080: Связь с устройством через порт /dev/ttyUSB0 "
               "потеряна: устройство отключено"
            << "block";
        // A failed open has no stage message in front, so both layouts give the same sentence, yet
        // the key still names the stage as "open".
        TOutcome open = make(TCause::Port, TStage::Open, ERR_UNKNOWN);
        open.Port = {TPortFailureKind::Open, QStringLiteral("/dev/ttyUSB0"), QStringLiteral("нет доступа")};
        QTest::newRow("open failed") << open << "Не удалось открыть порт /dev/ttyUSB0: нет доступа"
                                     << "Не удалось открыть порт /dev/ttyUSB0: нет доступа" << "open";
        // The refusal lies somewhere from 0xDF80 to 0x10040, and different addresses select the
        // range wording. The counts fit a line that doubles replies: with 64-byte blocks, 0x10040
        // is the 1026th block, which with enter and descriptor makes 1028 requests, and 2 x 1028 =
        // 2056 replies.
        TOutcome range = make(TCause::Refused, TStage::Block, DEV_ERR_FLASH_WRITE, 0xDF80);
        range.LastAddress = 0x10040;
        range.Replies = 2056;
        range.Requests = 1028;
        const QString rangeText = QStringLiteral(
            "Ошибка при загрузке прошивки по одному из адресов 0x00DF80–0x010040 (по какому именно, по линии не "
            "определить; линия дублирует ответы: пришло ответов 2056 на 1028 запросов)");
        // The key stays "block" because both ends of the range are in the block stage.
        QTest::newRow("refusal within blocks") << range << rangeText + ": \r\n" + flash << rangeText + ": " + flash
                                               << "block";
        // Here the ends lie in different stages, so no single stage message fits: the text names
        // both ends, only the block with an address, and the key becomes "requests". The reply
        // counts keep their defaults, and the expected text has no remark about doubled replies.
        TOutcome stages = make(TCause::Refused, TStage::Descriptor, DEV_ERR_FLASH_WRITE);
        stages.LastStage = TStage::Block;
        stages.LastAddress = 0x900;
        const QString stagesText = QStringLiteral(
            "Ошибка при загрузке прошивки: устройство отклонило один из запросов от «дескриптор» до «блок 0x000900» "
            "(какой именно, по линии не определить)");
        QTest::newRow("refusal across stages") << stages << stagesText + ": \r\n" + flash
                                               << stagesText + ": " + flash << "requests";
        // Answered, but the line's replies cannot prove it was done: the
        // block, or the blocks from it on that are not proven either.
        TOutcome unproven = make(TCause::Unproven, TStage::Block, ERR_NO_REPLY, 0x10000);
        // ERR_NO_REPLY is the code, but the expected reason is the unproven wording, not that
        // code's text. Equal addresses give the singular form with one address.
        QTest::newRow("a block not proven")
            << unproven << Texts::Block(0x10000) + "по линии не подтвердить запись блока 0x010000"
            << "Ошибка при загрузке прошивки по адресу 0x010000: по линии не подтвердить запись блока 0x010000"
            << "block";
        // The row above already holds its own copy, so the outcome can be changed and used again.
        // The reason now gives both ends, 0x10000 and 0x10FC0, in the plural, while the stage
        // message keeps the first address.
        unproven.LastAddress = 0x10FC0;
        QTest::newRow("blocks not proven")
            << unproven << Texts::Block(0x10000) + "по линии не подтвердить запись блоков 0x010000–0x010FC0"
            << "Ошибка при загрузке прошивки по адресу 0x010000: по линии не подтвердить запись блоков "
               "0x010000–0x010FC0"
            << "block";
        // Outside the block stage there is no address to give, so the reason names the request
        // instead.
        QTest::newRow("enter not proven")
            << make(TCause::Unproven, TStage::Enter, ERR_NO_REPLY)
            << Texts::EnterLoader + "по линии не подтвердить, что устройство выполнило запрос «вход в режим загрузки»"
            << "Ошибка при входе в режим загрузки прошивки: по линии не подтвердить, что устройство выполнило "
               "запрос «вход в режим загрузки»"
            << "enter";
    }

    void outcomeTexts()
    {
        QFETCH(TOutcome, outcome);
        QFETCH(QString, message);
        QFETCH(QString, line);
        QFETCH(QString, key);
        QCOMPARE(OutcomeText(outcome, TLayout::MessageBox), message);
        QCOMPARE(OutcomeText(outcome, TLayout::OneLine), line);
        QCOMPARE(StageKey(outcome), key);
        // The exact comparison above would accept a line break that was also in the row's expected
        // text; this check keeps the rows themselves to one line.
        QVERIFY(!OutcomeText(outcome, TLayout::OneLine).contains(QLatin1Char('\n')));
    }

    // Each kind with a reason, with the stage it interrupted in front, and
    // with names that hold what the wording itself holds.
    void portFailures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("unnamed");
        const QString tty = QStringLiteral("/dev/ttyUSB0");
        const QString net = QStringLiteral("rfc2217://host:4000");
        // Fixes the column order for the rows below. Five of the arguments are plain QStrings, so
        // swapping two, such as port and reason, still compiles and shows only as a wrong
        // expectation. The kind travels as an int and is cast back in portFailures.
        const auto row = [](const char *name, TPortFailureKind kind, const QString &port, const QString &reason,
                            const QString &stage, const QString &named, const QString &unnamed) {
            QTest::newRow(name) << int(kind) << port << reason << stage << named << unnamed;
        };
        // With no port to name, the two namings must give the same sentence.
        row("not chosen", TPortFailureKind::NotChosen, QString(), QString(), QString(), "Не выбран порт",
            "Не выбран порт");
        row("open", TPortFailureKind::Open, tty, "нет доступа", QString(),
            "Не удалось открыть порт /dev/ttyUSB0: нет доступа", "Не удалось открыть порт: нет доступа");
        row("open, pty master", TPortFailureKind::Open, "/dev/ptmx",
            "это ведущая сторона псевдотерминала, а не порт устройства (порт — его ведомая сторона, /dev/pts/N)",
            QString(),
            "Не удалось открыть порт /dev/ptmx: это ведущая сторона псевдотерминала, а не порт устройства "
            "(порт — его ведомая сторона, /dev/pts/N)",
            "Не удалось открыть порт: это ведущая сторона псевдотерминала, а не порт устройства "
            "(порт — его ведомая сторона, /dev/pts/N)");
        // The unnamed form must leave out the port as the subject, not erase its name from the
        // finished sentence: COM1 inside the reason has to stay.
        row("open, the port named in the reason", TPortFailureKind::Open, "COM1", "занят: COM1 и COM2", QString(),
            "Не удалось открыть порт COM1: занят: COM1 и COM2", "Не удалось открыть порт: занят: COM1 и COM2");
        // Guards against filling the placeholders one after another. With "%1: %2", putting in the
        // name first gives "/tmp/%2 x: %2", and the next arg() would replace both marks, turning
        // the path into "/tmp/нет доступа x".
        row("open, a name with %2", TPortFailureKind::Open, "/tmp/%2 x", "нет доступа", QString(),
            "Не удалось открыть порт /tmp/%2 x: нет доступа", "Не удалось открыть порт: нет доступа");
        // Without a reason the sentence must end with no colon after it.
        row("not open", TPortFailureKind::NotOpen, tty, QString(), QString(), "Порт /dev/ttyUSB0 не открыт",
            "Порт не открыт");
        row("write", TPortFailureKind::Write, tty, "ошибка ввода-вывода", QString(),
            "Не удалось записать в порт /dev/ttyUSB0: ошибка ввода-вывода", "Не удалось записать в порт: ошибка ввода-вывода");
        row("send", TPortFailureKind::Send, net, "Network unreachable", QString(),
            "Не удалось передать данные в порт rfc2217://host:4000: Network unreachable",
            "Не удалось передать данные в порт: Network unreachable");
        // The whole phrase "через порт ..." goes in the unnamed form, not just the port's name.
        row("lost", TPortFailureKind::Lost, tty, "устройство отключено или линия закрыта", QString(),
            "Связь с устройством через порт /dev/ttyUSB0 потеряна: устройство отключено или линия закрыта",
            "Связь с устройством потеряна: устройство отключено или линия закрыта");
        // The stage's message stays in front in both namings, and host:4000 survives in the reason
        // even when the port is left out.
        row("lost in a block", TPortFailureKind::Lost, net, "сервер host:4000 закрыл соединение", Texts::Block(64),
            Texts::Block(64) + "Связь с устройством через порт rfc2217://host:4000 потеряна: сервер host:4000 закрыл соединение",
            Texts::Block(64) + "Связь с устройством потеряна: сервер host:4000 закрыл соединение");
        row("not open at the verify", TPortFailureKind::NotOpen, tty, QString(), Texts::Verify,
            Texts::Verify + "Порт /dev/ttyUSB0 не открыт", Texts::Verify + "Порт не открыт");
    }

    void portFailures()
    {
        QFETCH(int, kind);
        QFETCH(QString, port);
        QFETCH(QString, reason);
        QFETCH(QString, stage);
        QFETCH(QString, named);
        QFETCH(QString, unnamed);
        const TPortFailure failure(TPortFailureKind(kind), port, reason);
        // Rows without a stage check the bare failure text here and go on to the exception checks
        // at the end.
        if (stage.isEmpty()) {
            QCOMPARE(PortFailureText(failure), named);
            QCOMPARE(PortFailureText(failure, TNaming::WithoutSubject), unnamed);
        }
        if (!stage.isEmpty()) {
            TOutcome outcome = FailedAt(stage, TCause::Port);
            outcome.Port = failure;
            QCOMPARE(OutcomeText(outcome, TLayout::MessageBox), named);
            QCOMPARE(OutcomeText(outcome, TLayout::MessageBox, TNaming::WithoutSubject), unnamed);
            // The exception is built from the failure alone and knows no stage, so its message
            // could not match a text that begins with one.
            return;
        }
        const TPortError error(failure);
        QCOMPARE(error.Message(), named);
        // what() must carry the same words as UTF-8, since the text is Cyrillic and is decoded
        // that way here.
        QCOMPARE(QString::fromUtf8(error.what()), named);
        QCOMPARE(error.MessageWithoutPort(), unnamed);
        // The failure must also come back from the exception as data, so that a handler can word
        // it anew or read the port from it.
        QCOMPARE(int(error.Failure().Kind), kind);
        QCOMPARE(error.Failure().Port, port);
    }

    void logFailures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("missing");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("unnamed");
        const QString log = QStringLiteral("/home/user/ZarnFirm.log");
        const auto row = [](const char *name, TLogFailureKind kind, const QString &path, const QString &reason,
                            int missing, const QString &stage, const QString &named, const QString &unnamed) {
            QTest::newRow(name) << int(kind) << path << reason << missing << stage << named << unnamed;
        };
        row("open", TLogFailureKind::Open, log, "это папка", 0, QString(),
            "Не удалось открыть журнал устройства /home/user/ZarnFirm.log: это папка",
            "Не удалось открыть журнал устройства: это папка");
        row("write", TLogFailureKind::Write, log, "нет места на диске", 0, QString(),
            "Не удалось записать журнал устройства /home/user/ZarnFirm.log: нет места на диске",
            "Не удалось записать журнал устройства: нет места на диске");
        // An empty path stands for a log that is a stream: there is no file to name, so both
        // namings agree.
        row("write to a stream", TLogFailureKind::Write, QString(), "обрыв канала", 0, QString(),
            "Не удалось записать журнал устройства: обрыв канала", "Не удалось записать журнал устройства: обрыв канала");
        // The count of lost lines follows the reason after "; ". A count of 0, as in the rows
        // above, must add nothing.
        row("lines missing", TLogFailureKind::Write, log, "нет места на диске", 3, QString(),
            "Не удалось записать журнал устройства /home/user/ZarnFirm.log: нет места на диске; не записано строк: 3",
            "Не удалось записать журнал устройства: нет места на диске; не записано строк: 3");
        // With a count but no reason, the colon goes too and "; " follows the path directly.
        row("lines missing, no reason", TLogFailureKind::Write, log, QString(), 1, QString(),
            "Не удалось записать журнал устройства /home/user/ZarnFirm.log; не записано строк: 1",
            "Не удалось записать журнал устройства; не записано строк: 1");
        row("lines missing on a stream", TLogFailureKind::Write, QString(), QString(), 2, QString(),
            "Не удалось записать журнал устройства; не записано строк: 2",
            "Не удалось записать журнал устройства; не записано строк: 2");
        row("open, in the descriptor stage", TLogFailureKind::Open, "ZarnFirm.log", "рабочая папка удалена", 0,
            Texts::Descriptor, Texts::Descriptor + "Не удалось открыть журнал устройства ZarnFirm.log: рабочая папка удалена",
            Texts::Descriptor + "Не удалось открыть журнал устройства: рабочая папка удалена");
    }

    void logFailures()
    {
        QFETCH(int, kind);
        QFETCH(QString, path);
        QFETCH(QString, reason);
        QFETCH(int, missing);
        QFETCH(QString, stage);
        QFETCH(QString, named);
        QFETCH(QString, unnamed);
        TLogFailure failure(TLogFailureKind(kind), path, reason);
        // The count is set apart from the constructor, and before the failure is worded or put
        // into an outcome or exception, so that all of them include it.
        failure.Missing = missing;
        if (stage.isEmpty()) {
            QCOMPARE(LogFailureText(failure), named);
            QCOMPARE(LogFailureText(failure, TNaming::WithoutSubject), unnamed);
        }
        if (!stage.isEmpty()) {
            // Cause Log makes the outcome take its reason from the Log member, just as Port does
            // for the port's failures.
            TOutcome outcome = FailedAt(stage, TCause::Log);
            outcome.Log = failure;
            QCOMPARE(OutcomeText(outcome, TLayout::MessageBox), named);
            // A line that names the port still needs the log's file.
            QCOMPARE(OutcomeText(outcome, TLayout::MessageBox, TNaming::WithoutSubject), named);
            // As with the port, TLogError gets no stage, so the checks below hold only for rows
            // without one.
            return;
        }
        const TLogError error(failure);
        QCOMPARE(error.Message(), named);
        QCOMPARE(error.MessageWithoutPath(), unnamed);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTexts)
#include "test_texts.moc"
