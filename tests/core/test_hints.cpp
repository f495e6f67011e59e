// The advice after a failure as the core chooses and words it: which advice
// a device node's group calls for, and each advice in English as the core's
// catalogue has it once that is installed (the Russian is the source).

#include "Common/upload/Hints.h"

#include <QCoreApplication>
#include <QTranslator>
#include <QtTest>

#include <cerrno>

// Compares the advice the core gives with texts written out here, in Russian first and then
// through the English catalogue. The access rows feed AccessHint a described device group
// directly, so no real device node or membership is needed. The catalogue rows build a failed
// outcome and line settings, check OutcomeHint and HintLine with nothing installed, then install
// the catalogue and check the same calls again. That order matters, since the Russian can only be
// seen while no translator is installed.
Q_DECLARE_METATYPE(TDeviceGroup)

class TestHints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void accessAdvice_data();
    void accessAdvice();
    void englishFromCatalogue_data();
    void englishFromCatalogue();
};

// What the system tells of the node decides: a group to join, a session
// begun before the user joined, or nothing a group can give.
void TestHints::accessAdvice_data()
{
    QTest::addColumn<TDeviceGroup>("group");
    QTest::addColumn<QString>("hint");
    const QString join = QStringLiteral("устройство /dev/ttyUSB0 принадлежит группе uucp: добавьте пользователя в неё "
                                        "(sudo usermod -aG uucp $USER) и войдите в систему заново");
    const QString again = QStringLiteral("пользователь уже в группе uucp, но этот сеанс начат раньше: войдите в систему заново");
    const QString admin = QStringLiteral("попросите администратора дать доступ к /dev/ttyUSB0");
    // The three flags, as the rows use them: joining the group would help, the user is already a
    // member, and this session has the group. With true, false, false the advice is to join;
    // setting the second flag turns it into logging in again.
    QTest::newRow("not in the group") << TDeviceGroup{QStringLiteral("uucp"), true, false, false} << join;
    QTest::newRow("joined after the session began") << TDeviceGroup{QStringLiteral("uucp"), true, true, false} << again;
    QTest::newRow("in the group and the session: the node's own rights")
        << TDeviceGroup{QStringLiteral("uucp"), true, true, true} << admin;
    // With the first flag false membership would gain nothing, so the advice goes to the
    // administrator, as it does for a default group with nothing known.
    QTest::newRow("a group the node keeps out") << TDeviceGroup{QStringLiteral("uucp"), false, false, false} << admin;
    QTest::newRow("group unknown") << TDeviceGroup{} << admin;
}

void TestHints::accessAdvice()
{
    QFETCH(TDeviceGroup, group);
    QFETCH(QString, hint);
    QCOMPARE(AccessHint(QStringLiteral("/dev/ttyUSB0"), group), hint);
}

void TestHints::englishFromCatalogue_data()
{
    // Passed as an int and cast back in the test, so TCause needs no meta-type declaration of its
    // own.
    QTest::addColumn<int>("cause"); // TCause
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("source"); // the Russian, as the catalogue holds it
    // The value that replaces %1 in the source; 38400 must equal the baud rate the test puts into
    // the line settings.
    QTest::addColumn<QString>("argument");
    QTest::newRow("no reply") << int(TCause::NoReply) << 0 << QStringLiteral("/dev/ttyUSB0")
                              << QStringLiteral("проверьте питание устройства, кабель, скорость (сейчас %1 бод) "
                                                "и что устройство в режиме загрузки")
                              << QStringLiteral("38400");
    // The slash in "rack/a" together with ENOENT calls for this advice. The argument is that name
    // made absolute from the current folder, so the row holds wherever the test is started.
    QTest::newRow("relative path") << int(TCause::Port) << ENOENT << QStringLiteral("rack/a")
                                   << QStringLiteral("имя с «/» — это путь от рабочей папки (%1); порт из /dev "
                                                     "указывают одним именем: ttyUSB0 — это /dev/ttyUSB0")
                                   << QDir::current().absoluteFilePath(QStringLiteral("rack/a"));
}

void TestHints::englishFromCatalogue()
{
    QFETCH(int, cause);
    QFETCH(int, error);
    QFETCH(QString, port);
    QFETCH(QString, source);
    QFETCH(QString, argument);
    TOutcome outcome;
    outcome.Cause = TCause(cause);
    // Gives each cause a stage that fits it: a port failure happens while opening, a missing reply
    // while entering the loader.
    outcome.Stage = cause == int(TCause::Port) ? TStage::Open : TStage::Enter;
    outcome.LastStage = outcome.Stage;
    outcome.Port = {TPortFailureKind::Open, port, QStringLiteral("порт не найден"), error};
    TLineSettings line;
    line.PortName = port;
    line.BaudRate = 38400;
    const QString russian = source.arg(argument);
    QCOMPARE(OutcomeHint(outcome, line), russian);
    QCOMPARE(HintLine(russian), QStringLiteral("Подсказка: ") + russian);

    QTranslator english;
    QVERIFY(english.load(QStringLiteral(ZARN_TRANSLATIONS_DIR "/zarn_core_en.qm")));
    QVERIFY(QCoreApplication::installTranslator(&english));
    // Declared after the translator, so it runs before the translator is destroyed, also when a
    // failing check returns early.
    const auto remove = qScopeGuard([&english] { QCoreApplication::removeTranslator(&english); });
    // The catalogue is keyed by the text with %1 in place, so the argument is filled in only after
    // the lookup. The key goes in as UTF-8, the encoding translate expects.
    const QString expected = english.translate("Hints", source.toUtf8().constData()).arg(argument);
    // Catches an entry that is missing, which gives an empty text, and one that repeats the
    // Russian.
    QVERIFY(!expected.isEmpty() && expected != russian);
    QCOMPARE(OutcomeHint(outcome, line), expected);
    QCOMPARE(HintLine(expected), english.translate("Hints", "Подсказка: %1").arg(expected));
}

QTEST_GUILESS_MAIN(TestHints)
#include "test_hints.moc"
