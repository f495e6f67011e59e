// The window's message box after a failed upload: the failure as its text,
// what to do next (when there is advice) as its informative text.

#include "WindowFixture.h"

#include "Gui/ErrorDisplay.h"
#include "TestImages.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

// Drives the window into a failed upload with a port name that cannot be opened, then compares
// both texts of the message box with the current data row. The data method supplies the port, the
// failure and the advice, with placeholders that the test method fills in at run time.
class TestWindowHint : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void adviceUnderTheFailure_data();
    void adviceUnderTheFailure();
};

void TestWindowHint::adviceUnderTheFailure_data()
{
    QTest::addColumn<QString>("port"); // FILE: the image itself
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint"); // %1: the path the name was taken as
    QTest::newRow("a relative name with a slash")
        << "rack/a" << "Не удалось открыть порт rack/a: порт не найден"
        << "имя с «/» — это путь от рабочей папки (%1); порт из /dev указывают одним именем: ttyUSB0 — это /dev/ttyUSB0";
    QTest::newRow("no advice for a file") << "FILE" << "Не удалось открыть порт FILE: это не последовательный порт"
                                          << "";
}

void TestWindowHint::adviceUnderTheFailure()
{
    QFETCH(QString, port);
    QFETCH(QString, text);
    QFETCH(QString, hint);
    TWindowFixture fixture;
    QVERIFY(fixture.IsValid());
    // A good image is loaded before the click, so the failure shown is the port's and not the
    // firmware's.
    fixture.Write("good.bin", MakeImage(PatternBody(1)));
    // The fixture's path is known only now, so FILE is replaced in the port and the expected text
    // alike; "rack/a" holds no FILE and stays as it is.
    port.replace(QStringLiteral("FILE"), fixture.Path("good.bin"));
    text.replace(QStringLiteral("FILE"), fixture.Path("good.bin"));
    TfrmMain window({port, fixture.Path("good.bin")});
    Control<QComboBox>(window, "cbFirmware")->setEditText(fixture.Path("good.bin"));
    window.LoadFirmware();
    SelectText(Control<QComboBox>(window, "cbPort"), port);
    SelectText(Control<QComboBox>(window, "cbBaudrate"), QStringLiteral("115200"));
    QString shown, informative;
    WithRealMessageBox([&] { QTest::mouseClick(Control<QPushButton>(window, "btnUpload"), Qt::LeftButton); },
                       [&](QMessageBox *box) {
                           shown = box->text();
                           informative = box->informativeText();
                       });
    QCOMPARE(shown, text);
    // An empty hint skips arg(), which warns when there is no %1 to fill. Run from /tmp, "rack/a"
    // is expected as /tmp/rack/a.
    QCOMPARE(informative, hint.isEmpty() ? hint : hint.arg(QDir::current().absoluteFilePath(port)));
}

QTEST_MAIN(TestWindowHint)
#include "test_window_hint.moc"
