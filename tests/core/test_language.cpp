// The run's language as the three programs take it: "--lang" anywhere
// before "--", in either form, the last one holding; ZARN_LANG after it;
// a value that names no language refused in words.

#include "Common/base/Language.h"

#include <QtTest>

// Checks how a language request is read from arguments and from the environment, and which request
// wins when there are several. The table-driven test hands TakeLanguageOption an argument list,
// which it edits in place, and compares both the remaining list and the returned request. The
// other test sets ZARN_LANG anew before each reading and passes requests to FirstGiven in order of
// precedence. A request carries a given flag, a language and an error text, and the language is
// compared only when the error is empty.
class TestLanguage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void option_data();
    void option();
    void firstGiven();
};

void TestLanguage::option_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<bool>("given");
    QTest::addColumn<QString>("language"); // "" for an error
    QTest::addColumn<QString>("error");

    const QStringList upload{"upload", "-p", "/dev/ttyUSB0", "a.bin"};
    // With no option the list stays as it was and the language is Russian, but the request is not
    // marked as given, so a later source can still decide.
    QTest::newRow("none") << upload << upload << false << "ru" << "";
    QTest::newRow("before the command") << QStringList{"--lang", "en", "upload", "-p", "/dev/ttyUSB0", "a.bin"}
                                        << upload << true << "en" << "";
    // The joined form takes one argument out of the list, the separate form two; "EN" shows that
    // letter case does not matter.
    QTest::newRow("after it, joined") << QStringList{"upload", "-p", "/dev/ttyUSB0", "--lang=EN", "a.bin"} << upload
                                      << true << "en" << "";
    QTest::newRow("the last holds") << QStringList{"--lang", "en", "upload", "--lang", "ru"} << QStringList{"upload"}
                                    << true << "ru" << "";
    QTest::newRow("after -- an operand") << QStringList{"pack", "--", "--lang", "en"}
                                         << QStringList{"pack", "--", "--lang", "en"} << false << "ru" << "";
    // A faulty option still counts as given and is still removed, so the error is reported and the
    // command's own arguments stay intact.
    QTest::newRow("no value") << QStringList{"upload", "--lang"} << QStringList{"upload"} << true << ""
                              << "--lang: не указан язык (есть ru и en)";
    QTest::newRow("unknown") << QStringList{"--lang=de", "info"} << QStringList{"info"} << true << ""
                             << "--lang: неизвестный язык «de» (есть ru и en)";
}

void TestLanguage::option()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, left);
    QFETCH(bool, given);
    QFETCH(QString, language);
    QFETCH(QString, error);

    const TLanguageRequest request = TakeLanguageOption(arguments);
    QCOMPARE(arguments, left);
    QCOMPARE(request.Given, given);
    QCOMPARE(request.Error, error);
    if (error.isEmpty())
        QCOMPARE(LanguageCode(request.Language), language);
}

void TestLanguage::firstGiven()
{
    qputenv("ZARN_LANG", "en");
    const TLanguageRequest environment = LanguageFromEnvironment();
    QVERIFY(environment.Given);
    QCOMPARE(environment.Language, TLanguage::English);

    QStringList arguments{"--lang", "ru"};
    const TLanguageRequest option = TakeLanguageOption(arguments);
    // The order in the list decides, not the language: the option stands first and wins over the
    // environment. An option that was not given is passed over.
    QCOMPARE(FirstGiven({option, environment}).Language, TLanguage::Russian);
    QCOMPARE(FirstGiven({TLanguageRequest(), environment}).Language, TLanguage::English);
    QVERIFY(!FirstGiven({TLanguageRequest(), TLanguageRequest()}).Given);

    // A value of blanks alone counts as not set, while an unknown name is an error that starts
    // with the variable's name instead of the option's.
    qputenv("ZARN_LANG", "  ");
    QVERIFY(!LanguageFromEnvironment().Given);
    qputenv("ZARN_LANG", "fr");
    QCOMPARE(LanguageFromEnvironment().Error, QStringLiteral("ZARN_LANG: неизвестный язык «fr» (есть ru и en)"));
}

QTEST_GUILESS_MAIN(TestLanguage)
#include "test_language.moc"
