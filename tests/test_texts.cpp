// The system's texts as the user reads them, against the table written out
// in SystemTexts.h: every stage message and every result code's wording.

#include "Common/ResultText.h"
#include "Common/Upload.h"
#include "Common/Zarn.h"
#include "SystemTexts.h"

#include <QtTest>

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
};

QTEST_GUILESS_MAIN(TestTexts)
#include "test_texts.moc"
