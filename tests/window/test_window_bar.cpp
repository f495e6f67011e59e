// The upload's progress bar as it draws itself: the part done in the
// highlight colour as wide as its share, the percentage over it, and no
// drawing handed to Qt's thread pool (the style's striped bar was).

#include "Gui/UploadBar.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProgressBar>
#include <QTest>

namespace {

// The bar at the size it has in a desktop window's status bar.
constexpr int BAR_WIDTH = 400;
constexpr int BAR_HEIGHT = 19;

QImage Drawn(QProgressBar &bar)
{
    bar.resize(BAR_WIDTH, BAR_HEIGHT);
    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    bar.render(&image);
    return image;
}

// The threads of this process that Qt's thread pools run.
int PooledThreads()
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("Thread (pooled)"))
            ++count;
    }
    return count;
}

} // namespace

class TestWindowBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void drawsItsShare_data()
    {
        QTest::addColumn<int>("value");
        QTest::newRow("0 %") << 0;
        QTest::newRow("50 %") << 524;
        QTest::newRow("100 %") << 1048;
    }

    // Left of the share the highlight, right of it the base; the text is
    // the percentage.
    void drawsItsShare()
    {
        QFETCH(int, value);
        TUploadBar bar;
        bar.setFormat(QStringLiteral("%p %"));
        bar.setMaximum(1048);
        bar.setValue(value);
        const QImage image = Drawn(bar);
        const int done = (BAR_WIDTH - 2) * value / 1048;
        QCOMPARE(bar.DoneWidth(), done);
        QCOMPARE(bar.text(), QStringLiteral("%1 %").arg(value * 100 / 1048));
        const QColor highlight = bar.palette().color(QPalette::Highlight);
        const QColor base = bar.palette().color(QPalette::Base);
        // A column clear of the centred text, at a quarter and three quarters.
        const int y = 3;
        for (const int x : {BAR_WIDTH / 4, BAR_WIDTH * 3 / 4}) {
            const QColor expected = x - 1 < done ? highlight : base;
            QCOMPARE(image.pixelColor(x, y).rgb(), expected.rgb());
        }
        // Some of the text is drawn: pixels of neither colour in the middle row.
        int textPixels = 0;
        for (int x = 1; x < BAR_WIDTH - 1; ++x) {
            const QRgb pixel = image.pixel(x, BAR_HEIGHT / 2);
            textPixels += pixel != highlight.rgb() && pixel != base.rgb();
        }
        QVERIFY(textPixels > 0);
    }

    // The drawing stays on this thread, at every step of an upload.
    void noPoolHandOff()
    {
        if (!QFile::exists(QStringLiteral("/proc/self/task")))
            QSKIP("no /proc to count threads in");
        QCOMPARE(PooledThreads(), 0);
        TUploadBar bar;
        bar.setFormat(QStringLiteral("%p %"));
        bar.setMaximum(100);
        for (int value = 0; value <= 100; value += 5) {
            bar.setValue(value);
            Drawn(bar);
        }
        QCOMPARE(PooledThreads(), 0);
    }
};

QTEST_MAIN(TestWindowBar)
#include "test_window_bar.moc"
