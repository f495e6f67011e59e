// The window on a small screen at twice the scale (a 1024 x 768 screen, so
// 512 x 384 to the window): its default size stays on the screen, a result
// is read whole beside the type and version, which give way, and cut with
// its tooltip only at the narrowest; at its minimum size no row runs into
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

        // The longest result still fits, the type and version giving way;
        // a text longer than the window (a translation, say) is cut, whole
        // in the tooltip.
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
        QCOMPARE(label->ShownText(), longest);
        QCOMPARE(label->toolTip(), QString());
        QString tooLong = longest;
        while (metrics.horizontalAdvance(tooLong) <= window.width())
            tooLong += QLatin1Char(' ') + longest;
        window.ShowStatus(tooLong);
        QCoreApplication::processEvents();
        QCOMPARE(label->text(), tooLong);
        QVERIFY2(label->ShownText().endsWith(QChar(0x2026)), qPrintable(label->ShownText()));
        QVERIFY(label->fontMetrics().horizontalAdvance(label->ShownText()) <= label->contentsRect().width());
        QCOMPARE(label->toolTip(), tooLong);
        QVERIFY(client.contains(InWindow(window, "lblStatus")));
    }

    void resultReadAfterUpload_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("status");
        QTest::newRow("success") << QStringList() << false << "Операция выполнена успешно";
        QTest::newRow("cancelled") << QStringList{"--baud", "115200"} << true << "Операция прервана пользователем";
        QTest::newRow("refused") << QStringList{"--error-cmd", "4:21"} << false << "Указан неверный адрес флэш-памяти";
    }

    // At the default size an upload's result is read whole, with its icon,
    // beside a file's type and version: those give way and are cut, their
    // whole text in the tool tip.
    void resultReadAfterUpload()
    {
        if (SimProcess::programPath().isEmpty())
            QSKIP("zarnsim is not built");
        QFETCH(QStringList, simArgs);
        QFETCH(bool, cancel);
        QFETCH(QString, status);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        SimProcess sim(simArgs);
        QVERIFY(sim.start());
        TUploadRig rig(fixture, sim.portPath(), MakeImage(PatternBody(20), 85, 77, 1, 7));
        TfrmMain &window = *rig.Window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (cancel)
            rig.AfterBlocks(2, [&rig] { rig.Upload()->click(); });
        rig.Click();
        QCOMPARE(rig.Status(), status);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

        auto *label = Control<TStatusText>(window, "lblStatus");
        const int textWidth = label->fontMetrics().horizontalAdvance(status);
        const int room = label->contentsRect().width() - TStatusText::ICON_SIZE - TStatusText::ICON_SPACING;
        QVERIFY2(room >= textWidth, qPrintable(QStringLiteral("%1 px for %2 px").arg(room).arg(textWidth)));
        QCOMPARE(label->ShownText(), status);
        QCOMPARE(label->toolTip(), QString());
        QVERIFY(window.rect().contains(InWindow(window, "lblStatus")));
        const struct {
            const char *name;
            QString text;
        } panels[] = {{"StatusPanel1", "Type: RTK3817-C42"}, {"StatusPanel2", "Version: 1.7"}};
        for (const auto &panel : panels) {
            auto *shown = Control<TStatusPanel>(window, panel.name);
            QCOMPARE(shown->text(), panel.text);
            QVERIFY(!shown->geometry().intersects(label->geometry().translated(label->parentWidget()->pos())));
            if (shown->ShownText() != panel.text) {
                QVERIFY2(shown->ShownText().endsWith(QChar(0x2026)), qPrintable(shown->ShownText()));
                QCOMPARE(shown->toolTip(), panel.text);
            }
        }
        QVERIFY(sim.stop());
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
