// The system's texts as the user reads them, against the table written out
// in SystemTexts.h: every stage message and every result code's wording; and
// the port's and the log's failures, worded from what failed, with the port
// or the file named and without it.

#include "Common/Upload.h"
#include "Common/Zarn.h"
#include "Common/errors.h"
#include "SystemTexts.h"

#include <QtTest>

// Builds stage, result-code, port-failure and log-failure texts and compares each with its
// expected wording. The tests come in pairs: Qt Test runs the function ending in _data first to
// fill a table, then calls its partner once per row, where QFETCH reads the columns by name. A
// column's name and type must therefore agree in both halves. The failure tests build their
// failure values from the row, so they open no port or log themselves, and they check the same
// wording through the free text function and through the exception class.
class TestTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A code outside the table must still be readable: 16 gives "Ошибка #16" from ErrorText() but
    // an empty string from TZarn::ErrorMessage().
    void resultTexts_data()
    {
        // Columns come before rows, and the values streamed into a row are matched to them by
        // position and type.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message"); // the link's own text, empty for codes it has none for
        // Both columns get the same text, so for a code in the table the two functions must agree
        // word for word.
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
        // A null and an empty QString compare equal, so either one passes for a code the link has
        // no text for.
        QCOMPARE(TZarn::ErrorMessage(code), message);
    }

    // The actual texts are produced here, while the table is filled; the partner function only
    // compares the two strings.
    void stageMessages_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("enter loader") << EnterLoaderStage() << Texts::EnterLoader;
        QTest::newRow("descriptor") << DescriptorStage() << Texts::Descriptor;
        QTest::newRow("verify") << VerifyStage() << Texts::Verify;
        // Small addresses exercise the zero padding: 64 is 0x000040. The last row of this function
        // compares the table with a literal; without it, a format mistake shared by BlockStage()
        // and Texts::Block() would go unnoticed.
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

    // Each kind with a reason, with the stage it interrupted in front, and
    // with names that hold what the wording itself holds.
    void portFailures_data()
    {
        // The kind travels as an int, a type Qt's meta-type system already knows, and
        // portFailures() casts it back to the enum.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("stage");
        // Both expectations include the stage text when the row has one; they differ only in
        // whether the port is named.
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("unnamed");
        const QString tty = QStringLiteral("/dev/ttyUSB0");
        const QString net = QStringLiteral("rfc2217://host:4000");
        // Typed parameters hold the values in column order. Five of the six columns are strings,
        // so two swapped ones would still be accepted and only show up as a wrong text.
        const auto row = [](const char *name, TPortFailureKind kind, const QString &port, const QString &reason,
                            const QString &stage, const QString &named, const QString &unnamed) {
            QTest::newRow(name) << int(kind) << port << reason << stage << named << unnamed;
        };
        row("not chosen", TPortFailureKind::NotChosen, QString(), QString(), QString(), "Не выбран порт",
            "Не выбран порт");
        row("not chosen, with the hint", TPortFailureKind::NotChosen, QString(), "выберите порт в списке «Port»",
            QString(), "Не выбран порт: выберите порт в списке «Port»", "Не выбран порт: выберите порт в списке «Port»");
        // A port is given here, yet neither wording mentions it; the error must still return it
        // from Failure().Port.
        row("no rate", TPortFailureKind::RateNotChosen, tty, "выберите её в списке «Baudrate»", QString(),
            "Не выбрана скорость обмена: выберите её в списке «Baudrate»",
            "Не выбрана скорость обмена: выберите её в списке «Baudrate»");
        row("open", TPortFailureKind::Open, tty, "нет доступа", QString(),
            "Не удалось открыть порт /dev/ttyUSB0: нет доступа", "Не удалось открыть порт: нет доступа");
        row("open, pty master", TPortFailureKind::Open, "/dev/ptmx",
            "это ведущая сторона псевдотерминала, а не порт устройства (порт — его ведомая сторона, /dev/pts/N)",
            QString(),
            "Не удалось открыть порт /dev/ptmx: это ведущая сторона псевдотерминала, а не порт устройства "
            "(порт — его ведомая сторона, /dev/pts/N)",
            "Не удалось открыть порт: это ведущая сторона псевдотерминала, а не порт устройства "
            "(порт — его ведомая сторона, /dev/pts/N)");
        // Only the port's own place in the sentence may go. Removing "COM1" by searching the
        // finished text would damage the reason as well.
        row("open, the port named in the reason", TPortFailureKind::Open, "COM1", "занят: COM1 и COM2", QString(),
            "Не удалось открыть порт COM1: занят: COM1 и COM2", "Не удалось открыть порт: занят: COM1 и COM2");
        // With chained QString::arg() calls, the %2 in the name would be taken for a placeholder
        // and filled with the reason, giving "/tmp/нет доступа x".
        row("open, a name with %2", TPortFailureKind::Open, "/tmp/%2 x", "нет доступа", QString(),
            "Не удалось открыть порт /tmp/%2 x: нет доступа", "Не удалось открыть порт: нет доступа");
        // With an empty reason the text ends without a colon.
        row("not open", TPortFailureKind::NotOpen, tty, QString(), QString(), "Порт /dev/ttyUSB0 не открыт",
            "Порт не открыт");
        row("write", TPortFailureKind::Write, tty, "ошибка ввода-вывода", QString(),
            "Не удалось записать в порт /dev/ttyUSB0: ошибка ввода-вывода", "Не удалось записать в порт: ошибка ввода-вывода");
        row("send", TPortFailureKind::Send, net, "Network unreachable", QString(),
            "Не удалось передать данные в порт rfc2217://host:4000: Network unreachable",
            "Не удалось передать данные в порт: Network unreachable");
        // Here the whole phrase "через порт ..." disappears, not just the name after it.
        row("lost", TPortFailureKind::Lost, tty, "устройство отключено или линия закрыта", QString(),
            "Связь с устройством через порт /dev/ttyUSB0 потеряна: устройство отключено или линия закрыта",
            "Связь с устройством потеряна: устройство отключено или линия закрыта");
        // The block text ends in a line break, so the failure starts on a line of its own with
        // nothing added between. The host in the reason stays even when the port is left out.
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
        // PortFailureText() is given no stage, so its result can match the expected text only in
        // rows without one.
        if (stage.isEmpty()) {
            QCOMPARE(PortFailureText(failure), named);
            QCOMPARE(PortFailureText(failure, TNaming::WithoutSubject), unnamed);
        }
        // Built for every row: with an empty stage the exception must read exactly like the free
        // function.
        const TPortError error(failure, stage);
        QCOMPARE(error.Message(), named);
        // what() returns bytes, and they must be UTF-8 for the Cyrillic text to survive.
        QCOMPARE(QString::fromUtf8(error.what()), named);
        QCOMPARE(error.MessageWithoutPort(), unnamed);
        // The kind and port stay available as values, so a caller need not parse the message.
        QCOMPARE(int(error.Failure().Kind), kind);
        QCOMPARE(error.Failure().Port, port);
    }

    void logFailures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        // Zero adds nothing to the text; 3 appends "; не записано строк: 3".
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
        // An empty path stands for a stream: there is no name to show, so both forms are the same.
        row("write to a stream", TLogFailureKind::Write, QString(), "обрыв канала", 0, QString(),
            "Не удалось записать журнал устройства: обрыв канала", "Не удалось записать журнал устройства: обрыв канала");
        row("lines missing", TLogFailureKind::Write, log, "нет места на диске", 3, QString(),
            "Не удалось записать журнал устройства /home/user/ZarnFirm.log: нет места на диске; не записано строк: 3",
            "Не удалось записать журнал устройства: нет места на диске; не записано строк: 3");
        // Without a reason the colon goes too, and the count follows the path directly after a
        // semicolon.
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
        // Set before any text is made, so that the count can reach both the free function and the
        // exception.
        failure.Missing = missing;
        // As with the port, the free function knows no stage, so rows with one are checked through
        // TLogError alone.
        if (stage.isEmpty()) {
            QCOMPARE(LogFailureText(failure), named);
            QCOMPARE(LogFailureText(failure, TNaming::WithoutSubject), unnamed);
        }
        const TLogError error(failure, stage);
        QCOMPARE(error.Message(), named);
        QCOMPARE(error.MessageWithoutPath(), unnamed);
    }
};

// Creates a QCoreApplication, so the tests run without a display. The moc file is included below
// because the Q_OBJECT class is defined in this .cpp and its generated code needs that definition.
QTEST_GUILESS_MAIN(TestTexts)
#include "test_texts.moc"
