// Uploads from the window into the simulated device on a pseudo-terminal:
// complete runs, the failures of each stage, Cancel and closing the window
// while the upload runs.

#include "WindowFixture.h"

#include "Gui/DevicePane.h"
#include "Gui/IniFile.h"
#include "Gui/PortComboBox.h"
#include "Gui/ProgressPacer.h"
#include "Gui/StatusPanel.h"
#include "Common/upload/Upload.h"
#include "LogFile.h"
#include "Refusal.h"
#include "SimProcess.h"
#include "SystemTexts.h"
#include "TestImages.h"
#include "Common/image/Image.h"

#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTextBlock>
#include <QTextLayout>

namespace {

QByteArray Body(const QByteArray &image)
{
    return image.mid(IMAGE_HEADER_SIZE);
}

// The log's entries as they stand in the file, each without its CR LF.
QList<QByteArray> RawLogEntries(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> entries = file.readAll().split('\n');
    if (!entries.isEmpty() && entries.last().isEmpty())
        entries.removeLast();
    for (QByteArray &entry : entries)
        entry.chop(1); // the CR of the CR LF
    return entries;
}

QStringList PaneLines(const TfrmMain &window)
{
    const QString text = Control<QPlainTextEdit>(window, "mmoDevice")->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

} // namespace

class TestWindowUpload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (SimProcess::programPath().isEmpty())
            QSKIP("zarnsim is not built");
    }

    // While an upload runs the port list stays as it is, the timer's
    // readings and all; once it has ended the list is read again.
    void portListStillDuringUpload()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        SimProcess sim;
        QVERIFY(sim.start());
        TUploadRig rig(fixture, sim.portPath(), MakeImage(PatternBody(40)));
        auto *cbPort = Control<TPortComboBox>(*rig.Window, "cbPort");
        QList<TPortInfo> machine;
        int readings = 0;
        cbPort->SetEnumerator([&] {
            ++readings;
            return machine;
        });
        cbPort->Poll();
        QCOMPARE(cbPort->currentText(), sim.portPath());
        const int rows = cbPort->count();
        cbPort->findChild<QTimer *>(QStringLiteral("tmPortRefresh"))->setInterval(1);
        int during = -1;
        bool pluggedIn = false;
        QObject::connect(rig.Window, &TfrmMain::FrameSent, [&](const QByteArray &frame) {
            if (quint8(frame[3]) != CMD_WRITE_BLOCK)
                return;
            if (!pluggedIn) {
                pluggedIn = true;
                machine.append(TPortInfo{"/dev/ttyUSB3", "ttyUSB3"});
                during = readings;
            }
            cbPort->Poll();
            QTest::qWait(2);
        });
        rig.Click();
        QCOMPARE(fixture.Errors, QStringList());
        QCOMPARE(rig.Status(), QStringLiteral("Операция выполнена успешно"));
        QVERIFY(pluggedIn);
        QCOMPARE(readings, during);
        QCOMPARE(cbPort->count(), rows);
        cbPort->Poll();
        QCOMPARE(cbPort->count(), rows + 1);
        QVERIFY(cbPort->findText("/dev/ttyUSB3") >= 0);
        QCOMPARE(cbPort->currentText(), sim.portPath());
    }

    void completeUpload_data()
    {
        QTest::addColumn<int>("blocks");
        QTest::newRow("88 bytes, one block") << 1;
        QTest::newRow("40 blocks") << 40;
    }

    // The device holds the body, the status says so, the progress went from
    // 0 to the image length, and the settings file holds both sections.
    void completeUpload()
    {
        QFETCH(int, blocks);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        SimProcess sim({"--dump", fixture.Path("dump.bin")});
        QVERIFY(sim.start());
        const QByteArray image = MakeImage(PatternBody(blocks, quint32(blocks)));
        TUploadRig rig(fixture, sim.portPath(), image);

        rig.Click();
        QCOMPARE(fixture.Errors, QStringList());
        QCOMPARE(rig.Status(), QStringLiteral("Операция выполнена успешно"));
        QCOMPARE(rig.Window->ErrorCode(), 0);
        QVERIFY(Control<QLabel>(*rig.Window, "lblStatus")->isVisibleTo(rig.Window));
        QVERIFY(!Control<QProgressBar>(*rig.Window, "pbUploading")->isVisibleTo(rig.Window));
        QCOMPARE(Control<QProgressBar>(*rig.Window, "pbUploading")->maximum(), image.size());
        QCOMPARE(rig.Progress.first(), 0);
        QCOMPARE(rig.Progress.last(), image.size());
        QVERIFY(std::is_sorted(rig.Progress.cbegin(), rig.Progress.cend()));
        QVERIFY(rig.SentWhole(blocks));
        QVERIFY(!rig.Window->PortOpen());
        QCOMPARE(rig.Upload()->text(), QStringLiteral("Upload"));
        QVERIFY(rig.Upload()->isEnabled());

        QVERIFY(sim.stop());
        QCOMPARE(fixture.Read("dump.bin"), Body(image));

        TIniFile ini(fixture.SettingsFile());
        ini.Load();
        QCOMPARE(ini.ReadString("ComPort", "Port"), sim.portPath());
        QCOMPARE(ini.ReadString("ComPort", "BaudRate"), QStringLiteral("115200"));
        QCOMPARE(ini.ReadString("ComPort", "StopBits"), QStringLiteral("1"));
        QCOMPARE(ini.ReadString("ComPort", "DataBits"), QStringLiteral("8"));
        QCOMPARE(ini.ReadString("ComPort", "Parity"), QStringLiteral("None"));
        QCOMPARE(ini.ReadString("ComPort", "FlowControl"), QStringLiteral("None"));
        QVERIFY(!ini.ValueExists("ComPort", "CustomBaudRate"));
        QCOMPARE(ini.ReadString("Firmware", "Firmware"), rig.FirmwarePath);
    }

    void progressPaced_data()
    {
        QTest::addColumn<int>("blocks");
        QTest::addColumn<QStringList>("simArgs");
        QTest::newRow("40 blocks, each over 1 %") << 40 << QStringList();
        QTest::newRow("700 blocks, seven to 1 %") << 700 << QStringList();
        QTest::newRow("200 blocks at the line's pace") << 200 << QStringList{"--baud", "115200"};
    }

    // The bar is drawn only with a percentage it did not show yet, and no
    // more often than the pacing interval (bar the start and the end); it
    // still goes from 0 to the image length, and a paced upload shows the
    // way in between.
    void progressPaced()
    {
        QFETCH(int, blocks);
        QFETCH(QStringList, simArgs);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        SimProcess sim(simArgs);
        QVERIFY(sim.start());
        const QByteArray image = MakeImage(PatternBody(blocks));
        TUploadRig rig(fixture, sim.portPath(), image);
        auto *bar = Control<QProgressBar>(*rig.Window, "pbUploading");
        QStringList shown;
        connect(bar, &QProgressBar::valueChanged, this, [&] { shown << bar->text(); });

        QElapsedTimer elapsed;
        elapsed.start();
        rig.Click();
        const qint64 intervals = elapsed.elapsed() / qint64(TProgressPacer::REDRAW_INTERVAL.count());
        QCOMPARE(rig.Status(), QStringLiteral("Операция выполнена успешно"));
        QCOMPARE(rig.Progress.first(), 0);
        QCOMPARE(rig.Progress.last(), image.size());
        QCOMPARE(shown.first(), QStringLiteral("0 %"));
        QCOMPARE(shown.last(), QStringLiteral("100 %"));
        for (qsizetype i = 1; i < shown.size(); ++i)
            QVERIFY2(shown[i] != shown[i - 1], qPrintable(QStringLiteral("%1 twice").arg(shown[i])));
        QVERIFY2(rig.Progress.size() <= 2 + intervals,
                 qPrintable(QStringLiteral("%1 drawings in %2 intervals").arg(rig.Progress.size()).arg(intervals)));
        if (!simArgs.isEmpty())
            QVERIFY2(rig.Progress.size() > 2, qPrintable(shown.join(", ")));
    }

    void failure_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<QString>("message");     // the message box starts with it
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("progress");        // the last progress value
        QTest::newRow("descriptor rejected with 19")
            << QStringList{"--reject-descriptor", "19"} << 1
            << Texts::Descriptor + "Не совпадает тип устройства" << "Не совпадает тип устройства" << 0;
        QTest::newRow("block at offset 4120 fails")
            << QStringList{"--error-addr", "0x1000:17"} << 66
            << "Ошибка при загрузке прошивки по адресу 0x001000: \r\nОшибка записи флэш-памяти"
            << "Ошибка записи флэш-памяти" << 4120;
        QTest::newRow("verify fails") << QStringList{"--error-cmd", "4:20"} << 2
                                      << Texts::Verify + "Не совпадает общая CRC" << "Не совпадает общая CRC"
                                      << 24 + 2 * 64;
        QTest::newRow("error reply without a code")
            << QStringList{"--error-cmd", "1:nocode"} << 1 << Texts::EnterLoader + "Неизвестная ошибка"
            << "Неизвестная ошибка" << 0;
        QTest::newRow("port vanishes at the second block")
            << QStringList{"--hangup-on", "addr=64"} << 4
            << Texts::Block(64) + "Связь с устройством через порт %1 потеряна" << "Неизвестная ошибка" << 88;
        // Five attempts of a second each.
        QTest::newRow("no reply") << QStringList{"--silent"} << 1 << Texts::EnterLoader + "Устройство не ответило вовремя"
                                  << "Устройство не ответило вовремя" << 0;
    }

    // One message box with the stage and the reason; the status shows the
    // reason alone; the port is closed and the window ready again.
    void failure()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(int, blocks);
        QFETCH(QString, message);
        QFETCH(QString, status);
        QFETCH(int, progress);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        SimProcess sim(simArgs);
        QVERIFY(sim.start());
        TUploadRig rig(fixture, sim.portPath(), MakeImage(PatternBody(blocks)));

        rig.Click();
        QCOMPARE(fixture.Errors.size(), 1);
        const QString expected = message.contains("%1") ? message.arg(sim.portPath()) : message;
        QVERIFY2(fixture.Errors.first().startsWith(expected), qPrintable(fixture.Errors.first()));
        QCOMPARE(rig.Status(), status);
        QCOMPARE(rig.Progress.last(), progress);
        QVERIFY(!rig.Window->PortOpen());
        QVERIFY(!rig.Window->UploadRunning());
        QCOMPARE(rig.Upload()->text(), QStringLiteral("Upload"));
        QVERIFY(rig.Upload()->isEnabled());
        for (const char *name : {"cbPort", "cbBaudrate", "cbFirmware", "btnSelectFirmware"})
            QVERIFY(Control<QWidget>(*rig.Window, name)->isEnabled());
    }

    void outcomeAtAGlance_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("icon");     // QStyle::StandardPixmap
        QTest::addColumn<QString>("tint"); // "green", "red" or "" (the bar's own colour)
        QTest::newRow("success") << QStringList() << false << "Операция выполнена успешно"
                                 << int(QStyle::SP_DialogApplyButton) << "green";
        QTest::newRow("device refuses the verify") << QStringList{"--error-cmd", "4:20"} << false
                                                   << "Не совпадает общая CRC" << int(QStyle::SP_MessageBoxCritical)
                                                   << "red";
        QTest::newRow("cancelled") << QStringList() << true << "Операция прервана пользователем"
                                   << int(QStyle::SP_MessageBoxWarning) << "";
    }

    // The result is told at a glance: the standard icon of its kind drawn
    // before the text, success in green and a failure in red, the text the
    // system's own. A status shown before any upload carries neither.
    void outcomeAtAGlance()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(bool, cancel);
        QFETCH(QString, status);
        QFETCH(int, icon);
        QFETCH(QString, tint);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        SimProcess sim(simArgs);
        QVERIFY(sim.start());
        TUploadRig rig(fixture, sim.portPath(), MakeImage(PatternBody(40)));
        rig.Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.Window));
        auto *label = Control<TStatusText>(*rig.Window, "lblStatus");
        // Pixels that are not the bar's background in the icon's place and
        // in the gap after it, and pixels of colour anywhere in the label.
        struct TInk
        {
            int Icon = 0, Gap = 0, Coloured = 0;
        };
        auto inked = [label](const QColor &colour) {
            const QImage shot = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QRgb background = label->palette().color(label->backgroundRole()).rgb() | 0xff000000;
            const int left = label->contentsRect().left();
            TInk ink;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const QRgb pixel = shot.pixel(x, y) | 0xff000000;
                    const int column = x - left;
                    if (pixel != background && column >= 0 && column < TStatusText::ICON_SIZE)
                        ++ink.Icon;
                    if (pixel != background && column >= TStatusText::ICON_SIZE
                        && column < TStatusText::ICON_SIZE + TStatusText::ICON_SPACING)
                        ++ink.Gap;
                    if (colour.isValid() && pixel == (colour.rgb() | 0xff000000))
                        ++ink.Coloured;
                }
            return ink;
        };
        rig.Window->ShowStatus(status);
        QCoreApplication::processEvents();
        QVERIFY(label->Icon().isNull() && !label->TextColor().isValid());
        QVERIFY(inked(QColor()).Gap > 0); // the text alone runs from the left edge

        bool cancelled = false;
        if (cancel)
            rig.AfterBlocks(5, [&] {
                cancelled = true;
                rig.Click();
            });
        rig.Click();
        QCOMPARE(cancelled, cancel);
        QCOMPARE(rig.Status(), status);
        QCoreApplication::processEvents();
        QCOMPARE(label->ShownText(), status); // the icon leaves the text whole at the default size

        const QImage expected =
            QApplication::style()->standardIcon(QStyle::StandardPixmap(icon)).pixmap(TStatusText::ICON_SIZE).toImage();
        QCOMPARE(label->Icon().pixmap(TStatusText::ICON_SIZE).toImage(), expected);
        const QColor colour = label->TextColor();
        if (tint.isEmpty()) {
            QVERIFY(!colour.isValid());
        } else {
            QVERIFY(colour.isValid());
            if (tint == "green")
                QVERIFY(colour.green() > 2 * colour.red() && colour.green() > 2 * colour.blue());
            else
                QVERIFY(colour.red() > 2 * colour.green() && colour.red() > 2 * colour.blue());
        }
        // The icon is drawn, the text starts after it, in its colour.
        const TInk ink = inked(colour);
        QVERIFY2(ink.Icon > 20, qPrintable(QString::number(ink.Icon)));
        QCOMPARE(ink.Gap, 0);
        if (!tint.isEmpty())
            QVERIFY(ink.Coloured > 0); // none without the colour: the bar's text is black
    }

    // The pane shows each entry of the log as it stands in the file, in the
    // same order and with the same time stamps: the device's Windows-1251
    // decoded, its control bytes and backslashes written out, the CR of its
    // line end left off. The text can be copied with the keyboard and from
    // the context menu.
    void devicePaneShowsTheLog()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        SimProcess sim({"--text", "cmd=3#2:after:bell\\x07 tab\\t esc\\x1B[2J C:\\\\dir \\xC0\\xE1 \\x98\\r\\n",
                        "--text", "cmd=4:before:no cr\\n"});
        QVERIFY(sim.start());
        TUploadRig rig(fixture, sim.portPath(), MakeImage(PatternBody(3)));
        rig.Click();
        QCOMPARE(rig.Status(), QStringLiteral("Операция выполнена успешно"));
        QCOMPARE(fixture.Errors, QStringList());

        QCOMPARE(LogEntries(fixture.Path("ZarnFirm.log")),
                 (QList<QByteArray>{"ZARN boot loader 2.1\r", "bell\x07 tab\t esc\x1B[2J C:\\dir \xC0\xE1 \x98\r",
                                    "Firmware accepted, restarting\r", "no cr"}));
        const QStringList texts = {QStringLiteral("ZARN boot loader 2.1"),
                                   QStringLiteral("bell\\x07 tab\\t esc\\x1B[2J C:\\\\dir Аб \\x98"),
                                   QStringLiteral("Firmware accepted, restarting"), QStringLiteral("no cr")};
        const QList<QByteArray> entries = RawLogEntries(fixture.Path("ZarnFirm.log"));
        const QStringList lines = PaneLines(*rig.Window);
        QCOMPARE(lines.size(), entries.size());
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(lines[i], QString::fromLatin1(entries[i].left(Texts::LOG_STAMP_LENGTH)) + texts[i]);

        // Copied with Ctrl+A, Ctrl+C once a click gave it the focus, and
        // with the context menu's Copy.
        auto *pane = Control<QPlainTextEdit>(*rig.Window, "mmoDevice");
        rig.Window->show();
        QVERIFY(QTest::qWaitForWindowActive(rig.Window));
        QTest::mouseClick(pane->viewport(), Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), pane);
        QApplication::clipboard()->clear();
        QTest::keyClick(pane, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(pane, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), lines.join(QLatin1Char('\n')));
        QApplication::clipboard()->clear();
        QScopedPointer<QMenu> menu(pane->createStandardContextMenu());
        QAction *copy = menu->findChild<QAction *>(QStringLiteral("edit-copy"));
        QVERIFY(copy && copy->isEnabled());
        copy->trigger();
        QCOMPARE(QApplication::clipboard()->text(), lines.join(QLatin1Char('\n')));
        QCOMPARE(pane->toPlainText(), lines.join(QLatin1Char('\n'))); // read-only: nothing typed went in
    }

    void devicePaneWrapsLongLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("words") << QString(QStringLiteral("flash bank 0 sector erased ok ")).repeated(12);
        QTest::newRow("one run") << QString(QStringLiteral("0123456789ABCDEF")).repeated(24);
    }

    // A device line wider than the pane is shown whole within it, wrapped
    // at its edge: nothing lies beyond a horizontal scroll. The line stays
    // one line of the pane (and of what is copied).
    void devicePaneWrapsLongLines()
    {
        QFETCH(QString, text);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        SimProcess sim({"--text", "cmd=3#1:after:" + text + "\\r\\n"});
        QVERIFY(sim.start());
        TUploadRig rig(fixture, sim.portPath(), MakeImage(PatternBody(2)));
        rig.Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.Window));
        rig.Click();
        QCOMPARE(rig.Status(), QStringLiteral("Операция выполнена успешно"));

        auto *pane = Control<QPlainTextEdit>(*rig.Window, "mmoDevice");
        QCoreApplication::processEvents();
        const QStringList lines = PaneLines(*rig.Window);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[1].endsWith(text));
        QVERIFY2(pane->fontMetrics().horizontalAdvance(lines[1]) > pane->viewport()->width(),
                 "the line fits the pane: nothing to wrap");
        QCOMPARE(pane->horizontalScrollBar()->maximum(), 0);
        const QTextBlock block = pane->document()->findBlockByNumber(1);
        QCOMPARE(block.text(), lines[1]);
        QVERIFY(block.layout()->lineCount() > 1);
        for (int i = 0; i < block.layout()->lineCount(); ++i)
            QVERIFY(block.layout()->lineAt(i).naturalTextWidth() <= pane->viewport()->width());
    }

    // A device that prints without end: the pane keeps the last lines, each
    // still the log's entry.
    void devicePaneKeepsTheLastLines()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        constexpr int BLOCKS = 110;
        constexpr int LINES_PER_BLOCK = 50; // with the banner and the accept line, 5502 in all
        QStringList args;
        for (int block = 1; block <= BLOCKS; ++block) {
            QString text;
            for (int line = 0; line < LINES_PER_BLOCK; ++line)
                text += QStringLiteral("block %1 line %2\\r\\n").arg(block).arg(line);
            args << QStringLiteral("--text") << QStringLiteral("cmd=3#%1:after:%2").arg(block).arg(text);
        }
        SimProcess sim(args);
        QVERIFY(sim.start());
        TUploadRig rig(fixture, sim.portPath(), MakeImage(PatternBody(BLOCKS)));
        rig.Click();
        QCOMPARE(rig.Status(), QStringLiteral("Операция выполнена успешно"));

        const QList<QByteArray> entries = RawLogEntries(fixture.Path("ZarnFirm.log"));
        QCOMPARE(entries.size(), BLOCKS * LINES_PER_BLOCK + 2);
        const QStringList lines = PaneLines(*rig.Window);
        QCOMPARE(lines.size(), TDevicePane::MAX_LINES);
        const qsizetype first = entries.size() - TDevicePane::MAX_LINES;
        for (int i = 0; i < lines.size(); ++i) {
            QByteArray entry = entries[first + i];
            entry.chop(1); // the device's CR
            QCOMPARE(lines[i], QString::fromLatin1(entry));
        }
    }

    void retryShownAndCleared_data()
    {
        QTest::addColumn<QString>("drop");
        QTest::addColumn<QStringList>("retries"); // shown, in order
        QTest::addColumn<QString>("status");
        QTest::newRow("answered at the second attempt")
            << "addr=0x40#1" << QStringList{"нет ответа, попытка 2 из 5"} << "Операция выполнена успешно";
        QTest::newRow("never answered")
            << "addr=0x40"
            << QStringList{"нет ответа, попытка 2 из 5", "нет ответа, попытка 3 из 5", "нет ответа, попытка 4 из 5",
                           "нет ответа, попытка 5 из 5"}
            << "Устройство не ответило вовремя";
    }

    // A request sent again shows the retry in zarnflash's words beside the
    // progress, which stays, readable whole; the answer takes them away, and
    // so does the upload's end.
    void retryShownAndCleared()
    {
        QFETCH(QString, drop);
        QFETCH(QStringList, retries);
        QFETCH(QString, status);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        SimProcess sim({"--drop", drop});
        QVERIFY(sim.start());
        TUploadRig rig(fixture, sim.portPath(), MakeImage(PatternBody(4)));
        rig.Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.Window));
        auto *retry = Control<QLabel>(*rig.Window, "lblRetry");
        auto *bar = Control<QProgressBar>(*rig.Window, "pbUploading");
        QStringList shown; // at each frame sent: the retry text, or "" when none shows
        connect(rig.Window, &TfrmMain::FrameSent, this, [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); // the status bar laid out
            if (retry->isHidden()) {
                shown << QString();
                return;
            }
            shown << retry->text();
            QVERIFY(bar->isVisible() && bar->width() > 0);
            // The stalled request's block is the second: the first shows.
            QCOMPARE(bar->value(), IMAGE_HEADER_SIZE + IMAGE_BLOCK_SIZE);
            QVERIFY2(retry->fontMetrics().horizontalAdvance(retry->text()) <= retry->contentsRect().width(),
                     qPrintable(QStringLiteral("%1 px for %2").arg(retry->contentsRect().width()).arg(retry->text())));
            QVERIFY(!retry->geometry().intersects(bar->geometry()));
            QVERIFY(rig.Window->rect().contains(QRect(retry->mapTo(rig.Window, QPoint(0, 0)), retry->size())));
        });
        rig.Click();
        QCOMPARE(rig.Status(), status);
        QStringList seen = shown;
        seen.removeAll(QString());
        QCOMPARE(seen, retries);
        // Frames before the first retry show none; after a success, the
        // next request shows none again.
        const qsizetype at = shown.indexOf(retries.first());
        QCOMPARE(shown.mid(0, at), QStringList(at, QString()));
        if (status == QStringLiteral("Операция выполнена успешно"))
            QCOMPARE(shown.mid(at + 1), QStringList(shown.size() - at - 1, QString()));
        QVERIFY(retry->isHidden());
        QVERIFY(retry->text().isEmpty());
    }

    // Every reply comes twice and whole at 115200 (a USB adapter that
    // repeats): the device's refusal of a late block of an image over
    // 64 KiB comes while the link is requests ahead, and the verify cannot
    // catch it. The window reports the refusal, never success.
    void refusalNeverDropped()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        SimProcess sim({"--baud", "115200", "--whole", "--duplicate", "all", "--error", "addr=0xF000:17"});
        QVERIFY(sim.start());
        TUploadRig rig(fixture, sim.portPath(), MakeImage(PatternBody(1026, 3)));

        rig.Click();
        QCOMPARE(fixture.Errors.size(), 1);
        QVERIFY2(NamesRefusal(fixture.Errors.first(), 0xF000, QStringLiteral("Ошибка записи флэш-памяти")),
                 qPrintable(fixture.Errors.first()));
        QCOMPARE(rig.Status(), QStringLiteral("Ошибка записи флэш-памяти"));
        QCOMPARE(rig.Window->ErrorCode(), DEV_ERR_FLASH_WRITE);
    }
};

QTEST_MAIN(TestWindowUpload)
#include "test_window_upload.moc"
