// The window on a small screen at twice the scale (a 1024 x 768 screen, so
// 512 x 384 to the window): its default size stays on the screen, the
// result is cut with its tooltip, and at its minimum size no row runs into
// another, nor does a retry's text beside the progress.

#include "WindowFixture.h"

#include "Common/upload/Upload.h"
#include "Gui/StatusPanel.h"
#include "SimProcess.h"
#include "TestImages.h"

#include <QScreen>

#include <cstdlib>

namespace {

// A control's rectangle in the window's coordinates.
QRect InWindow(const TfrmMain &window, const char *name)
{
    auto *widget = Control<QWidget>(window, name);
    return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
}

} // namespace

class TestWindowScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(screen.size(), QSize(512, 384)); // the screen this test sets up, in the window's pixels
    }

    void defaultSizeFitsTheScreen()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        TfrmMain window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect available = window.screen()->availableGeometry();
        QVERIFY2(available.contains(window.frameGeometry()),
                 qPrintable(QStringLiteral("window %1 x %2 on %3 x %4")
                                .arg(window.frameGeometry().width())
                                .arg(window.frameGeometry().height())
                                .arg(available.width())
                                .arg(available.height())));
        const QRect client = window.rect();
        QVERIFY(window.DevicePaneShown());
        for (const char *name : {"cbPort", "cbBaudrate", "cbFirmware", "btnSelectFirmware", "btnUpload", "btnDevicePane",
                                 "mmoDevice", "StatusBar1", "StatusPanel3"})
            QVERIFY2(client.contains(InWindow(window, name)), name);

        // The longest result no longer fits: cut, whole in the tooltip.
        QString longest;
        auto *label = Control<TStatusText>(window, "lblStatus");
        const QFontMetrics metrics = label->fontMetrics();
        for (int code = ERR_CANCELLED; code <= 255; ++code)
            if (metrics.horizontalAdvance(ErrorText(code)) > metrics.horizontalAdvance(longest))
                longest = ErrorText(code);
        window.ShowStatus(longest);
        QCoreApplication::processEvents();
        QVERIFY(client.contains(InWindow(window, "lblStatus")));
        QCOMPARE(label->text(), longest);
        QVERIFY2(label->ShownText().endsWith(QChar(0x2026)), qPrintable(label->ShownText()));
        QCOMPARE(label->toolTip(), longest);
    }

    // Made as small as it goes: the minimum size, and every row apart.
    void minimumSizeKeepsRowsApart()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        TfrmMain window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(1, 1);
        QTRY_COMPARE(window.size(), window.minimumSize());
        QVERIFY(window.minimumWidth() > 153 && window.minimumHeight() >= 161);

        const char *controls[] = {"Label1", "Label2", "Label3", "cbPort", "cbBaudrate", "cbFirmware",
                                  "btnSelectFirmware", "btnUpload", "btnDevicePane", "mmoDevice", "StatusBar1"};
        // Placed over one another by design: "..." over the end of the
        // firmware box, and a caption's box, sized to its text, under the
        // start of its own selector.
        const QList<QPair<QByteArray, QByteArray>> together = {
            {"btnSelectFirmware", "cbFirmware"},
            {"Label1", "cbPort"},
            {"Label2", "cbBaudrate"},
            {"Label3", "cbFirmware"}};
        auto describe = [&window](const char *name) {
            const QRect r = InWindow(window, name);
            return QStringLiteral("%1 at %2,%3 %4 x %5").arg(name).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        for (const char *a : controls) {
            QVERIFY2(window.rect().contains(InWindow(window, a)), qPrintable(describe(a)));
            for (const char *b : controls) {
                if (qstrcmp(a, b) >= 0 || together.contains({a, b}) || together.contains({b, a}))
                    continue;
                QVERIFY2(!InWindow(window, a).intersects(InWindow(window, b)),
                         qPrintable(describe(a) + QStringLiteral(" and ") + describe(b)));
            }
        }
        // The firmware box still shows a useful part of the path beside "...".
        QVERIFY(InWindow(window, "btnSelectFirmware").left() - InWindow(window, "cbFirmware").left() >= 100);
        QVERIFY(InWindow(window, "btnSelectFirmware").right() <= InWindow(window, "cbFirmware").right());
        QVERIFY(InWindow(window, "mmoDevice").height() >= 40);
    }

    // At the minimum size a retry's words still fit whole beside the
    // progress bar, which stays.
    void retryReadableAtMinimumSize()
    {
        if (SimProcess::programPath().isEmpty())
            QSKIP("zarnsim is not built");
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        SimProcess sim({"--drop", "addr=0x40#1"});
        QVERIFY(sim.start());
        TUploadRig rig(fixture, sim.portPath(), MakeImage(PatternBody(3)));
        TfrmMain &window = *rig.Window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(1, 1);
        QTRY_COMPARE(window.size(), window.minimumSize());
        auto *retry = Control<QLabel>(window, "lblRetry");
        int seen = 0;
        QObject::connect(&window, &TfrmMain::FrameSent, &window, [&] {
            if (retry->isHidden())
                return;
            ++seen;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCOMPARE(retry->text(), QStringLiteral("нет ответа, попытка 2 из 5"));
            const QRect text = InWindow(window, "lblRetry");
            const QRect bar = InWindow(window, "pbUploading");
            QVERIFY2(retry->fontMetrics().horizontalAdvance(retry->text()) <= retry->contentsRect().width(),
                     qPrintable(QStringLiteral("%1 px").arg(retry->contentsRect().width())));
            QVERIFY(window.rect().contains(text));
            QVERIFY(Control<QWidget>(window, "pbUploading")->isVisible() && bar.width() > 0);
            QVERIFY(window.rect().contains(bar) && !bar.intersects(text));
        });
        rig.Click();
        QCOMPARE(rig.Status(), QStringLiteral("Операция выполнена успешно"));
        QCOMPARE(seen, 1);
    }
};

int main(int argc, char **argv)
{
    // A 1024 x 768 offscreen screen at scale 2, set up before the application.
    QTemporaryDir config;
    if (!config.isValid())
        return 1;
    const QString path = config.filePath(QStringLiteral("screen.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1024, "height": 768,
                       "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
               < 0)
        return 1;
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).toLocal8Bit());
    qputenv("QT_SCALE_FACTOR", "2");
    qunsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    QApplication app(argc, argv);
    TestWindowScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_screen.moc"
