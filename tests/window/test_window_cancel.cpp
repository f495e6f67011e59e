// Cancel and closing the window while an upload runs: the wait in progress
// ends at once, nothing more is sent, no message box, no second sequence
// inside the first, and a close waits for the sequence to end.

#include "WindowFixture.h"

#include "LogFile.h"
#include "SimProcess.h"
#include "TestImages.h"
#include "Common/image/Image.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QMessageBox>
#include <QProxyStyle>
#include <QScopeGuard>
#include <QStyle>

#include <functional>
#include <utility>

namespace {

constexpr int BLOCKS = 40;
// Cancel once the fifth block is written.
constexpr int CANCEL_AFTER = 5;

// Records each close request the window receives and what it looked like then.
class TCloseWatch : public QObject
{
public:
    struct TSeen
    {
        bool Running;
        QString Status;
    };
    QList<TSeen> Seen;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close) {
            auto *window = static_cast<TfrmMain *>(watched);
            Seen.append({window->UploadRunning(), Control<QLabel>(*window, "lblStatus")->text()});
        }
        return false;
    }
};

// Waits for the question a close during an upload asks, keeps what it
// showed and hands it to onOpen (which answers it, or leaves it to the
// window). A question still open a while after that is one the window
// failed to close: it is rejected, so that the upload waiting under it
// ends and the test fails on LeftOpen instead of hanging.
class TCloseQuestion : public QObject
{
public:
    static constexpr int LEFT_OPEN_MS = 3000;

    explicit TCloseQuestion(std::function<void(QMessageBox *)> onOpen) : FOnOpen(std::move(onOpen))
    {
        FPoll.setInterval(5);
        connect(&FPoll, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            FPoll.stop();
            ++Asked;
            Title = box->windowTitle();
            Text = box->text();
            Icon = box->icon();
            Box = box;
            FOnOpen(box);
            if (Box && Box->isVisible())
                QTimer::singleShot(LEFT_OPEN_MS, this, [this] {
                    if (Box && Box->isVisible()) {
                        LeftOpen = true;
                        Box->reject();
                    }
                });
        });
        FPoll.start();
    }

    static std::function<void(QMessageBox *)> Click(QMessageBox::StandardButton button)
    {
        return [button](QMessageBox *box) { box->button(button)->click(); };
    }

    int Asked = 0;
    bool LeftOpen = false;
    QString Title, Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QPointer<QMessageBox> Box;

private:
    std::function<void(QMessageBox *)> FOnOpen;
    QTimer FPoll;
};

// The platform's choice, as on a desktop whose dialogs put icons on their
// buttons (offscreen has none).
class TButtonIconsStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// An icon's mean colour over its opaque pixels; invalid for no icon.
QColor IconColour(const QIcon &icon)
{
    const QImage image = icon.pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32);
    double red = 0, green = 0, blue = 0, weight = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            red += pixel.redF() * pixel.alphaF();
            green += pixel.greenF() * pixel.alphaF();
            blue += pixel.blueF() * pixel.alphaF();
            weight += pixel.alphaF();
        }
    if (weight <= 0)
        return QColor();
    return QColor::fromRgbF(float(red / weight), float(green / weight), float(blue / weight));
}

} // namespace

class TestWindowCancel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (SimProcess::programPath().isEmpty())
            QSKIP("zarnsim is not built");
    }

    // "Cancel" in the middle of the blocks, clicked twice in a row (and once
    // more through the handler itself, as a shortcut would): the sequence
    // stops, the second click starts nothing, and a later upload runs whole.
    void cancelMidUpload()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        SimProcess sim({"--dump", fixture.Path("dump.bin")});
        QVERIFY(sim.start());
        const QByteArray image = MakeImage(PatternBody(BLOCKS));
        TUploadRig rig(fixture, sim.portPath(), image);

        bool cancelled = false;
        qsizetype sentAtCancel = -1;
        bool enabledAfterCancel = true;
        QString captionAfterCancel;
        rig.AfterBlocks(CANCEL_AFTER, [&] {
            cancelled = true;
            sentAtCancel = rig.Commands.size();
            rig.Click();
            enabledAfterCancel = rig.Upload()->isEnabled();
            captionAfterCancel = rig.Upload()->text();
            rig.Click();
            rig.Window->btnUploadClick();
        });
        rig.Click();

        QVERIFY(cancelled && sentAtCancel > 0);
        QCOMPARE(fixture.Errors, QStringList());
        QCOMPARE(rig.Status(), QStringLiteral("Операция прервана пользователем"));
        QCOMPARE(rig.Window->ErrorCode(), ERR_CANCELLED);
        QVERIFY(!enabledAfterCancel);
        QCOMPARE(captionAfterCancel, QStringLiteral("Cancel"));
        QCOMPARE(rig.Commands.size(), sentAtCancel);           // nothing sent after the click
        QCOMPARE(rig.Commands.count(CMD_ENTER_LOADER), 1);     // no second sequence
        QVERIFY(rig.Commands.size() < BLOCKS + 3);
        QVERIFY(!rig.Window->PortOpen());
        QVERIFY(!rig.Window->UploadRunning());
        QVERIFY(rig.Upload()->isEnabled());
        QCOMPARE(rig.Upload()->text(), QStringLiteral("Upload"));
        QCOMPARE(rig.Window->Image(), image);

        // The cancel is over: the next upload goes through.
        rig.Commands.clear();
        rig.Click();
        QCOMPARE(fixture.Errors, QStringList());
        QCOMPARE(rig.Status(), QStringLiteral("Операция выполнена успешно"));
        QVERIFY(rig.SentWhole(BLOCKS));
        QVERIFY(sim.stop());
        QCOMPARE(fixture.Read("dump.bin"), image.mid(IMAGE_HEADER_SIZE));
    }

    // The device takes three seconds over the second block. "Cancel" ends
    // that wait there and then, well before even one reply deadline runs out.
    void cancelEndsTheWaitAtOnce()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        SimProcess sim({"--late", "addr=64:3000"});
        QVERIFY(sim.start());
        TUploadRig rig(fixture, sim.portPath(), MakeImage(PatternBody(3)));
        QElapsedTimer sinceCancel;
        connect(rig.Window, &TfrmMain::FrameSent, this, [&](const QByteArray &frame) {
            if (quint8(frame[3]) == CMD_WRITE_BLOCK && quint8(frame[4]) == 64)
                QTimer::singleShot(50, this, [&] {
                    sinceCancel.start();
                    rig.Click();
                });
        });
        rig.Click();
        QVERIFY(sinceCancel.isValid());
        QVERIFY2(sinceCancel.elapsed() < TLinkPolicy().ReplyTimeoutMs,
                 qPrintable(QStringLiteral("the upload ended %1 ms after Cancel").arg(sinceCancel.elapsed())));
        QCOMPARE(rig.Status(), QStringLiteral("Операция прервана пользователем"));
        QCOMPARE(fixture.Errors, QStringList());
        QCOMPARE(rig.Commands.count(CMD_WRITE_BLOCK), 2);
    }

    // Closing during the upload, confirmed: the window stays until the
    // sequence has ended and the port is closed, then closes (and, deleted
    // on close, is gone without a crash).
    void closeDuringUpload()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        // At the line's own rate: while replies come the window handles its
        // events every few blocks, and an unpaced upload of these blocks
        // could be over before the close is.
        SimProcess sim({"--dump", fixture.Path("dump.bin"), "--baud", "115200"});
        QVERIFY(sim.start());
        const QByteArray image = MakeImage(PatternBody(BLOCKS));
        TUploadRig rig(fixture, sim.portPath(), image);
        rig.Window->setAttribute(Qt::WA_DeleteOnClose);
        TCloseWatch watch;
        rig.Window->installEventFilter(&watch);
        rig.Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.Window));

        TCloseQuestion question(TCloseQuestion::Click(QMessageBox::Yes));
        bool closed = false;
        bool visibleAfterClose = false;
        bool portOpenAfterClose = false;
        qsizetype sentAtClose = -1;
        rig.AfterBlocks(CANCEL_AFTER, [&] {
            closed = true;
            sentAtClose = rig.Commands.size();
            rig.Window->close();
            visibleAfterClose = rig.Window->isVisible();
            portOpenAfterClose = rig.Window->PortOpen();
        });
        QTimer::singleShot(0, rig.Upload(), &QPushButton::click);
        QTRY_VERIFY(rig.Window.isNull());

        QVERIFY(closed);
        QCOMPARE(question.Asked, 1);
        QVERIFY(visibleAfterClose);
        QVERIFY(portOpenAfterClose);
        QCOMPARE(rig.Commands.size(), sentAtClose);
        QCOMPARE(fixture.Errors, QStringList());
        QCOMPARE(watch.Seen.size(), 2);
        QVERIFY(watch.Seen[0].Running);
        QVERIFY(!watch.Seen[1].Running);
        QCOMPARE(watch.Seen[1].Status, QStringLiteral("Операция прервана пользователем"));
        QVERIFY(sim.stop());
        QVERIFY(fixture.Read("dump.bin").size() < image.size() - IMAGE_HEADER_SIZE);
    }

    void closeAsks_data()
    {
        QTest::addColumn<int>("answer"); // NoButton: the key
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("go on") << int(QMessageBox::No) << 0 << 0;
        QTest::newRow("Escape") << int(QMessageBox::NoButton) << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("Return") << int(QMessageBox::NoButton) << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad Enter") << int(QMessageBox::NoButton) << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }

    // The close asks, in Russian; "Продолжить", Escape, and Return or
    // keypad Enter on the default button keep the upload going to its end
    // and the window open. Keys go where the keyboard sends them, to the
    // focus widget in the question.
    void closeAsks()
    {
        QFETCH(int, answer);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        SimProcess sim({"--dump", fixture.Path("dump.bin")});
        QVERIFY(sim.start());
        const QByteArray image = MakeImage(PatternBody(BLOCKS));
        TUploadRig rig(fixture, sim.portPath(), image);
        rig.Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.Window));

        bool keyInQuestion = true;
        TCloseQuestion question([answer, key, modifiers, &keyInQuestion](QMessageBox *box) {
            if (answer != QMessageBox::NoButton) {
                box->button(QMessageBox::StandardButton(answer))->click();
                return;
            }
            // Where the keyboard sends it once the question is the active
            // window: to the control that has the focus in it (offscreen,
            // no window manager activates the question).
            QWidget *focus = box->focusWidget();
            keyInQuestion = focus && box->isAncestorOf(focus);
            QTest::keyClick(keyInQuestion ? focus : box, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        });
        bool closed = false;
        rig.AfterBlocks(CANCEL_AFTER, [&] {
            closed = true;
            rig.Window->close();
        });
        rig.Click();

        QVERIFY(closed);
        QCOMPARE(question.Asked, 1);
        QVERIFY2(keyInQuestion, "the focus was not in the question");
        QVERIFY(!question.LeftOpen);
        QCOMPARE(question.Title, QStringLiteral("ZARN Firmware Uploader 1.7"));
        QCOMPARE(question.Text, QStringLiteral("Идёт загрузка прошивки. Прервать её и закрыть окно?"));
        QCOMPARE(question.Icon, QMessageBox::Question);
        QCOMPARE(fixture.Errors, QStringList());
        QCOMPARE(rig.Status(), QStringLiteral("Операция выполнена успешно"));
        QVERIFY(rig.SentWhole(BLOCKS));
        QVERIFY(rig.Window->isVisible());
        QVERIFY(sim.stop());
        QCOMPARE(fixture.Read("dump.bin"), image.mid(IMAGE_HEADER_SIZE));
    }

    // Where dialog buttons carry icons, the close question's red one is on
    // "Прервать", which leaves the device half-written, and the green one
    // on "Продолжить".
    void closeQuestionColours()
    {
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        const QString style = QApplication::style()->name();
        QApplication::setStyle(new TButtonIconsStyle);
        const auto restore = qScopeGuard([&style] { QApplication::setStyle(style); });
        SimProcess sim;
        QVERIFY(sim.start());
        TUploadRig rig(fixture, sim.portPath(), MakeImage(PatternBody(BLOCKS)));
        rig.Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.Window));

        QColor abort, goOn;
        TCloseQuestion question([&](QMessageBox *box) {
            abort = IconColour(box->button(QMessageBox::Yes)->icon());
            goOn = IconColour(box->button(QMessageBox::No)->icon());
            box->button(QMessageBox::No)->click();
        });
        rig.AfterBlocks(CANCEL_AFTER, [&] { rig.Window->close(); });
        rig.Click();

        QCOMPARE(question.Asked, 1);
        QVERIFY(abort.isValid() && goOn.isValid());
        QVERIFY2(abort.red() > abort.green(), qPrintable(abort.name()));
        QVERIFY2(goOn.green() > goOn.red(), qPrintable(goOn.name()));
        QCOMPARE(rig.Status(), QStringLiteral("Операция выполнена успешно"));
    }

    void stopDoesNotAsk_data()
    {
        QTest::addColumn<bool>("questionOpen");
        QTest::newRow("no question") << false;
        QTest::newRow("while the close asks") << true;
    }

    // A stop from outside (a signal) never asks, and closes a question a
    // close has opened: the upload is cancelled and the window closes.
    void stopDoesNotAsk()
    {
        QFETCH(bool, questionOpen);
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        SimProcess sim;
        QVERIFY(sim.start());
        TUploadRig rig(fixture, sim.portPath(), MakeImage(PatternBody(BLOCKS)));
        rig.Window->setAttribute(Qt::WA_DeleteOnClose);
        TCloseWatch watch;
        rig.Window->installEventFilter(&watch);
        rig.Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.Window));

        // Asked during the close, the question is left to the stop, which
        // closes it; asked on the stop itself, it is wrong, and rejected at
        // once, so that the window closes all the same.
        TCloseQuestion question([&rig, questionOpen](QMessageBox *box) {
            if (questionOpen)
                rig.Window->Stop();
            else
                box->reject();
        });
        bool stopped = false;
        rig.AfterBlocks(CANCEL_AFTER, [&] {
            stopped = true;
            if (questionOpen)
                rig.Window->close();
            else
                rig.Window->Stop();
        });
        QTimer::singleShot(0, rig.Upload(), &QPushButton::click);
        QTRY_VERIFY(rig.Window.isNull());
        QVERIFY(stopped);
        QCOMPARE(question.Asked, questionOpen ? 1 : 0);
        QVERIFY2(!question.LeftOpen, "the stop left the question open");
        QVERIFY(question.Box.isNull());
        QCOMPARE(fixture.Errors, QStringList());
        QVERIFY(!watch.Seen.isEmpty());
        QVERIFY(!watch.Seen.last().Running);
        QCOMPARE(watch.Seen.last().Status, QStringLiteral("Операция прервана пользователем"));
    }

    // The device prints text without a line feed after every block's reply
    // (at 9600 baud it trails the reply by some 15 ms). A Cancel that comes
    // right after a reply still lets that text in: the log's last entry
    // holds the text of every block answered, none of it cut.
    void cancelKeepsTextOnItsWay()
    {
        const QByteArray partial = "partial-no-lf ";
        TWindowFixture fixture;
        QVERIFY(fixture.IsValid());
        SimProcess sim({"--baud", "9600", "--text", "cmd=3:after:" + QString::fromLatin1(partial)});
        QVERIFY(sim.start());
        TUploadRig rig(fixture, sim.portPath(), MakeImage(PatternBody(BLOCKS)));
        constexpr int answered = 3;
        bool cancelled = false;
        rig.AfterBlocks(answered, [&] {
            cancelled = true;
            rig.Click();
        });
        rig.Click();
        QVERIFY(cancelled);
        QCOMPARE(rig.Status(), QStringLiteral("Операция прервана пользователем"));
        QCOMPARE(fixture.Errors, QStringList());
        const QList<QByteArray> entries = LogEntries(fixture.Path("ZarnFirm.log"));
        QCOMPARE(entries.size(), 2);
        const qsizetype repeats = entries.last().size() / partial.size();
        QVERIFY2(repeats >= answered && entries.last() == partial.repeated(repeats), entries.last().constData());
    }
};

QTEST_MAIN(TestWindowCancel)
#include "test_window_cancel.moc"
