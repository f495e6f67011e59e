// The system's texts as the user reads them, against the table written out
// in SystemTexts.h: every stage message and every result code's wording.

#include "Common/ResultText.h"
#include "Common/Upload.h"
#include "Common/Zarn.h"
#include "SystemTexts.h"

#include <QtTest>

Q_DECLARE_METATYPE(TOutcome)

class TestTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resultTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message"); // the link's own text, empty for codes it has none for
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
        QCOMPARE(TZarn::ErrorMessage(code), message);
    }

    void stageMessages_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("enter loader") << EnterLoaderStage() << Texts::EnterLoader;
        QTest::newRow("descriptor") << DescriptorStage() << Texts::Descriptor;
        QTest::newRow("verify") << VerifyStage() << Texts::Verify;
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
        const auto make = [](TCause cause, TStage stage, int code, int address = -1) {
            TOutcome outcome;
            outcome.Cause = cause;
            outcome.Stage = outcome.LastStage = stage;
            outcome.Code = code;
            outcome.Address = outcome.LastAddress = address;
            return outcome;
        };
        const QString flash = Texts::Result(DEV_ERR_FLASH_WRITE);
        QTest::newRow("success") << TOutcome() << Texts::Result(0) << Texts::Result(0) << QString();
        QTest::newRow("cancelled at a block") << make(TCause::Cancelled, TStage::Block, ERR_CANCELLED, 0x40)
                                              << Texts::Result(ERR_CANCELLED) << Texts::Result(ERR_CANCELLED)
                                              << QString();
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
        QTest::newRow("verify, unknown code") << make(TCause::Refused, TStage::Verify, 99)
                                              << Texts::Verify + "Ошибка #99"
                                              << "Ошибка при проверке загруженной прошивки: Ошибка #99" << "verify";
        TOutcome lost = make(TCause::Port, TStage::Block, ERR_UNKNOWN, 0x80);
        lost.Failure = QStringLiteral("Связь с устройством через порт /dev/ttyUSB0 потеряна: устройство отключено");
        QTest::newRow("port lost at a block") << lost << Texts::Block(0x80) + lost.Failure
                                              << "Ошибка при загрузке прошивки по адресу 0x000080: " + lost.Failure
                                              << "block";
        TOutcome open = make(TCause::Port, TStage::Open, ERR_UNKNOWN);
        open.Failure = QStringLiteral("Не удалось открыть порт /dev/ttyUSB0: нет доступа");
        QTest::newRow("open failed") << open << open.Failure << open.Failure << "open";
        TOutcome range = make(TCause::Refused, TStage::Block, DEV_ERR_FLASH_WRITE, 0xDF80);
        range.LastAddress = 0x10040;
        range.Replies = 2056;
        range.Requests = 1028;
        const QString rangeText = QStringLiteral(
            "Ошибка при загрузке прошивки по одному из адресов 0x00DF80–0x010040 (по какому именно, по линии не "
            "определить; линия дублирует ответы: пришло ответов 2056 на 1028 запросов)");
        QTest::newRow("refusal within blocks") << range << rangeText + ": \r\n" + flash << rangeText + ": " + flash
                                               << "block";
        TOutcome stages = make(TCause::Refused, TStage::Descriptor, DEV_ERR_FLASH_WRITE);
        stages.LastStage = TStage::Block;
        stages.LastAddress = 0x900;
        const QString stagesText = QStringLiteral(
            "Ошибка при загрузке прошивки: устройство отклонило один из запросов от «дескриптор» до «блок 0x000900» "
            "(какой именно, по линии не определить)");
        QTest::newRow("refusal across stages") << stages << stagesText + ": \r\n" + flash
                                               << stagesText + ": " + flash << "requests";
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
        QVERIFY(!OutcomeText(outcome, TLayout::OneLine).contains(QLatin1Char('\n')));
    }
};

QTEST_GUILESS_MAIN(TestTexts)
#include "test_texts.moc"
