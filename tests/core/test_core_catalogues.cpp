// The core's texts under the catalogues a run installs. With Qt's Russian
// texts loaded (the default), the system's reasons Qt words for us are still
// recognised; with the core's English catalogue, messages come out as the
// catalogue has them, arguments in place.

#include "Common/base/Errors.h"
#include "Common/base/Reasons.h"
#include "Common/image/Image.h"
#include "Common/upload/OutcomeText.h"
#include "Common/wire/ZarnProtocol.h"
#include "TestImages.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

using TMake = std::function<QString()>;
using TExpect = std::function<QString(const QTranslator &)>;
// english_data keeps callables in its table, and QTest columns and QFETCH pass their values
// through Qt's meta-type system, so both function types are declared to it.
Q_DECLARE_METATYPE(TMake)
Q_DECLARE_METATYPE(TExpect)

namespace {

// Installed for one test function, removed when it ends.
class TInstalled
{
public:
    bool Load(const QString &file)
    {
        auto translator = std::make_unique<QTranslator>();
        // On either failure the local pointer destroys the translator on return, so FTranslators
        // holds only catalogues that were loaded and installed.
        if (!translator->load(file) || !QCoreApplication::installTranslator(translator.get()))
            return false;
        // Moving the pointer hands over ownership but leaves the QTranslator at its address, which
        // matters because the application keeps that raw address.
        FTranslators.push_back(std::move(translator));
        return true;
    }
    // Needs at least one successful Load before it: back() of an empty vector is undefined.
    const QTranslator &Last() const { return *FTranslators.back(); }
    ~TInstalled()
    {
        // A destructor's body runs before its members are destroyed, so each translator is taken
        // off the application while it is still alive.
        for (const auto &translator : FTranslators)
            QCoreApplication::removeTranslator(translator.get());
    }

private:
    std::vector<std::unique_ptr<QTranslator>> FTranslators;
};

// Only joins the path and does not look whether the file exists; a missing catalogue shows up as
// false from TInstalled::Load.
QString QtCatalogue(const QString &name)
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QLatin1Char('/') + name;
}

// Opens path for reading, as the user and group "nobody" when the test runs
// as root (root reads any file).
QString OpenReason(const QString &path)
{
    QFile file(path);
    const bool root = ::geteuid() == 0;
    // The group must change first: once the effective user is no longer root, the process may not
    // switch its group. For an ordinary user the check of root short-circuits and nothing changes.
    if (root && (::setegid(65534) != 0 || ::seteuid(65534) != 0))
        return QStringLiteral("cannot become nobody");
    const bool opened = file.open(QIODevice::ReadOnly);
    // The way back runs in the opposite order, user first, because setting the group needs root
    // again. A failure here aborts the whole run, as the later tests would otherwise go on with
    // the wrong rights.
    if (root && (::seteuid(0) != 0 || ::setegid(0) != 0))
        qFatal("cannot return to root");
    return opened ? QStringLiteral("opened") : ReasonText(file);
}

// One letter from U+0400 to U+04FF is enough, so a text that mixes Russian with Latin names still
// counts: "н" is U+043D. An empty text gives false.
bool IsRussian(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x0400 && c.unicode() <= 0x04FF; });
}

// Asks the given translator itself, not the application, so the expected text cannot fall back to
// the Russian source. An entry the catalogue lacks comes back as a null string, which then differs
// from what the core returns.
QString Tr(const QTranslator &translator, const char *context, const char *source)
{
    return translator.translate(context, source);
}

} // namespace

// Each test function installs its catalogue through a local TInstalled, so no row inherits a
// catalogue from the row before it.
class TestCoreCatalogues : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reasonsUnderQtRussian_data();
    void reasonsUnderQtRussian();
    void qtTextsUnderQtRussian_data();
    void qtTextsUnderQtRussian();
    void english_data();
    void english();
};

void TestCoreCatalogues::reasonsUnderQtRussian_data()
{
    // What the test creates under the name before opening it: "file", "folder", or nothing when
    // empty, which is how the missing path comes about.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no access") << "file" << "locked" << "нет доступа";
    QTest::newRow("missing") << "" << "missing" << "нет такого файла или папки";
    QTest::newRow("folder") << "folder" << "folder" << "это папка";
}

void TestCoreCatalogues::reasonsUnderQtRussian()
{
    QFETCH(QString, setup);
    QFETCH(QString, name);
    QFETCH(QString, reason);

    TInstalled installed;
    QVERIFY2(installed.Load(QtCatalogue(QStringLiteral("qtbase_ru.qm"))), "qtbase_ru.qm is not installed");
    // Qt words the reason in Russian now; that is what the match must take.
    QVERIFY(IsRussian(QCoreApplication::translate("QIODevice", "Permission denied")));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // QTemporaryDir makes its folder for the owner alone. Others need the search right here, or
    // "nobody" could not reach any path inside and every row would end as a lack of access.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                  | QFileDevice::ExeOwner | QFileDevice::ExeOther));
    const QString path = dir.filePath(name);
    if (setup == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Clears the owner's rights too, since an ordinary user running the test owns the file. It
        // comes after the file is created and closed, because creating it needs the write access.
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
    } else if (setup == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(name));
        // Others may read and enter the folder, so the open fails because it is a folder and not
        // for want of rights.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                | QFileDevice::ReadOther | QFileDevice::ExeOther));
    }
    QCOMPARE(OpenReason(path), reason);
}

// Qt's own words for a few errors, as its catalogues give them, whichever
// way Qt reached them.
void TestCoreCatalogues::qtTextsUnderQtRussian_data()
{
    QTest::addColumn<QString>("catalogue");
    QTest::addColumn<QString>("systemText"); // an errno's as Qt words it, or Qt's own text
    // A nonzero errno makes the test take its text from qt_error_string and ignore systemText; 0
    // makes it translate systemText in the QSerialPort context.
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason");

    QTest::newRow("too many open files") << "qtbase_ru.qm" << "" << EMFILE << "открыто слишком много файлов";
    QTest::newRow("no space") << "qtbase_ru.qm" << "" << ENOSPC << "нет места на диске";
    QTest::newRow("no access") << "qtbase_ru.qm" << "" << EACCES << "нет доступа";
    QTest::newRow("port locked") << "qtserialport_ru.qm" << "Permission error while locking the device" << 0
                                 << "порт занят другой программой";
    QTest::newRow("port not open") << "qtserialport_ru.qm" << "Device is not open" << 0 << "порт не открыт";
}

void TestCoreCatalogues::qtTextsUnderQtRussian()
{
    QFETCH(QString, catalogue);
    QFETCH(QString, systemText);
    QFETCH(int, error);
    QFETCH(QString, reason);

    TInstalled installed;
    if (!installed.Load(QtCatalogue(catalogue)))
        QSKIP(qPrintable(catalogue + QStringLiteral(" is not installed")));
    const QByteArray source = systemText.toLatin1();
    const QString text = error != 0 ? qt_error_string(error)
                                    : QCoreApplication::translate("QSerialPort", source.constData());
    QVERIFY2(IsRussian(text), qPrintable(text)); // the catalogue's, not Qt's English
    QCOMPARE(ReasonText(text), reason);
}

void TestCoreCatalogues::english_data()
{
    // A callable and not a finished text, because english() calls it three times and the wording
    // must follow the catalogue installed at that moment.
    QTest::addColumn<TMake>("make");
    QTest::addColumn<TExpect>("expect");
    // The Russian the same call gives with no catalogue.
    QTest::addColumn<QString>("russian");

    // Sets the last stage and address equal to the current ones. Rows whose message carries no
    // address pass -1.
    const auto outcome = [](TCause cause, TStage stage, int code, int address) {
        TOutcome result;
        result.Cause = cause;
        result.Stage = result.LastStage = stage;
        result.Code = code;
        result.Address = result.LastAddress = address;
        return result;
    };

    // The address 0x10000 is expected padded to six hex digits, as 0x010000.
    const TOutcome refused = outcome(TCause::Refused, TStage::Block, DEV_ERR_FIRST_BLOCK_CRC, 0x10000);
    QTest::newRow("block refused") << TMake([=] { return OutcomeText(refused, TLayout::OneLine); })
                                   << TExpect([](const QTranslator &t) {
                                          // The lookup uses the source with %1 still in it, since
                                          // that is the catalogue's key; the argument goes in
                                          // afterwards.
                                          return Tr(t, "Upload", "Ошибка при загрузке прошивки по адресу %1")
                                                     .arg(QStringLiteral("0x010000"))
                                                 + QStringLiteral(": ")
                                                 + Tr(t, "Wire", "Не совпадает CRC первого блока");
                                      })
                                   << "Ошибка при загрузке прошивки по адресу 0x010000: Не совпадает CRC первого блока";
    // Code 99 is expected to come out by number, "Ошибка #99". The message box layout puts a line
    // break after the colon where the one-line layout has only a space.
    const TOutcome unknown = outcome(TCause::Refused, TStage::Verify, 99, -1);
    QTest::newRow("unknown code at verify")
        << TMake([=] { return OutcomeText(unknown, TLayout::MessageBox); })
        << TExpect([](const QTranslator &t) {
               return Tr(t, "Upload", "Ошибка при проверке загруженной прошивки") + QStringLiteral(": \r\n")
                      + Tr(t, "Wire", "Ошибка #%1").arg(99);
           })
        << "Ошибка при проверке загруженной прошивки: \r\nОшибка #99";
    const TOutcome silent = outcome(TCause::NoReply, TStage::Enter, ERR_NO_REPLY, -1);
    QTest::newRow("no reply") << TMake([=] { return OutcomeText(silent, TLayout::OneLine); })
                              << TExpect([](const QTranslator &t) {
                                     return Tr(t, "Upload", "Ошибка при входе в режим загрузки прошивки")
                                            + QStringLiteral(": ") + Tr(t, "Wire", "Устройство не ответило вовремя");
                                 })
                              << "Ошибка при входе в режим загрузки прошивки: Устройство не ответило вовремя";
    QTest::newRow("retry") << TMake([] { return RetryText(2, 3); })
                           << TExpect([](const QTranslator &t) {
                                  return Tr(t, "Upload", "нет ответа, попытка %1 из %2").arg(2).arg(3);
                              })
                           << "нет ответа, попытка 2 из 3";
    QTest::newRow("bad image") << TMake([] {
        QByteArray image = MakeImage(PatternBody(4));
        // Flipping one bit changes the last byte whatever its value was, 0x00 to 0x01 or 0x01 to
        // 0x00, so the image is sure to differ from the one built.
        image[image.size() - 1] = char(image.at(image.size() - 1) ^ 0x01);
        try {
            CheckImageContent(image);
        } catch (const TImageError &error) {
            return error.Message();
        }
        // Reached only if the check throws nothing; the word matches no expected text, so the
        // comparison fails and shows why.
        return QStringLiteral("accepted");
    }) << TExpect([](const QTranslator &t) { return Tr(t, "Image", "Файл прошивки поврежден"); })
                               << "Файл прошивки поврежден";
    QTest::newRow("image too small")
        << TMake([] {
               try {
                   CheckImageSize(10);
               } catch (const TImageError &error) {
                   return error.Message();
               }
               return QStringLiteral("accepted");
           })
        << TExpect([](const QTranslator &t) {
               return Tr(t, "Image", "Объем файла прошивки (%1B) меньше минимально допустимого объема (%2B)")
                   .arg(10)
                   .arg(IMAGE_MIN_SIZE);
           })
        << QStringLiteral("Объем файла прошивки (10B) меньше минимально допустимого объема (%1B)").arg(IMAGE_MIN_SIZE);
    QTest::newRow("reason") << TMake([] { return ReasonText(EACCES); })
                            << TExpect([](const QTranslator &t) { return Tr(t, "Base", "нет доступа"); })
                            << "нет доступа";
    QTest::newRow("port failure") << TMake([] {
        // The inner reason is worded inside the callable as well, so it changes language together
        // with the sentence around it.
        return PortFailureText({TPortFailureKind::Open, QStringLiteral("/dev/ttyUSB0"), ReasonText(EBUSY)});
    }) << TExpect([](const QTranslator &t) {
        // Passing both values in one arg call replaces %1 and %2 in a single pass, so a percent
        // sign in the first value could not be taken for a place marker.
        return Tr(t, "Base", "Не удалось открыть порт %1: %2")
            .arg(QStringLiteral("/dev/ttyUSB0"), Tr(t, "Base", "порт занят другой программой"));
    }) << "Не удалось открыть порт /dev/ttyUSB0: порт занят другой программой";
}

void TestCoreCatalogues::english()
{
    QFETCH(TMake, make);
    QFETCH(TExpect, expect);
    QFETCH(QString, russian);

    // The same call is checked before, during and after the installation, which shows that the
    // wording is looked up at each call and not kept from the first one.
    QCOMPARE(make(), russian);
    {
        // The inner scope ends the installation: its destructor removes the catalogue before the
        // last comparison expects Russian again.
        TInstalled installed;
        QVERIFY2(installed.Load(QStringLiteral(ZARN_CORE_QM)), ZARN_CORE_QM);
        const QString english = expect(installed.Last());
        // Without this, a catalogue that merely repeats the Russian would pass the next
        // comparison.
        QVERIFY2(english != russian, qPrintable(english));
        QCOMPARE(make(), english);
    }
    QCOMPARE(make(), russian);
}

// This main creates a QCoreApplication without a GUI; installing translators needs that instance.
QTEST_GUILESS_MAIN(TestCoreCatalogues)
#include "test_core_catalogues.moc"
