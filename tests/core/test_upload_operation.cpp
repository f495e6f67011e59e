// The upload operation on its own, against the simulator: what the caller
// fills in reaches the line and the log, the observer hears of every frame
// in order, and a cancel made before the run stops it.

#include "Common/upload/OutcomeText.h"
#include "Common/upload/UploadOperation.h"
#include "Common/wire/ZarnProtocol.h"
#include "RecordingObserver.h"
#include "SimProcess.h"
#include "TestImages.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Hears of the frames too, as a trace does.
struct FrameObserver : RecordingObserver
{
    QList<quint8> Sent;     // each request's command
    int Replies = 0;
    void RequestWritten(QByteArrayView frame) override { Sent << quint8(frame[3]); }
    void ReplyFound(QByteArrayView, bool) override { ++Replies; }
};

TUploadSettings SimSettings(const QString &port, const QString &log)
{
    TUploadSettings settings;
    settings.Line.PortName = port;
    settings.Line.BaudRate = 115200;
    settings.LogFileName = log;
    settings.LogPrefix = "dev7 ";
    return settings;
}

} // namespace

class TestUploadOperation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runsWithItsSettings_data()
    {
        QTest::addColumn<int>("wait");
        QTest::newRow("in events") << int(TWaitMode::Events);
        QTest::newRow("on the line") << int(TWaitMode::Line);
    }

    void runsWithItsSettings()
    {
        QFETCH(int, wait);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SimProcess sim({"--dump", dir.filePath("dump.bin")});
        QVERIFY(sim.start());
        TUploadSettings settings = SimSettings(sim.portPath(), dir.filePath("device.log"));
        settings.WaitMode = TWaitMode(wait);
        FrameObserver observer;
        TUploadOperation operation(settings, &observer);
        const QByteArray image = MakeImage(PatternBody(3));
        operation.CheckLog();

        const TOutcome outcome = operation.Run(image);
        QVERIFY2(outcome.Succeeded(), qPrintable(OutcomeText(outcome, TLayout::OneLine)));
        QVERIFY(!operation.LineOpen());
        QCOMPARE(observer.Outcomes.size(), 1);
        QCOMPARE(observer.Sent.size(), outcome.LineRequests);
        QCOMPARE(observer.Replies, outcome.LineReplies);
        QCOMPARE(observer.Sent.first(), CMD_ENTER_LOADER);
        QCOMPARE(observer.Sent.count(CMD_WRITE_BLOCK), 3);
        QCOMPARE(observer.Sent.last(), CMD_VERIFY);
        // The device's lines went to the log named, with the prefix.
        QVERIFY(!observer.Entries.isEmpty());
        QFile log(dir.filePath("device.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray logged = log.readAll();
        QCOMPARE(logged, observer.Entries.join());
        QVERIFY(logged.contains("  dev7 ZARN boot loader"));
        QVERIFY(sim.stop());
        QFile dump(dir.filePath("dump.bin"));
        QVERIFY(dump.open(QIODevice::ReadOnly));
        QCOMPARE(dump.readAll(), image.mid(24));
    }

    // zarnflash cancels a job whose operation may not have run yet: that
    // cancel stops the run before anything is sent; the run's end takes it,
    // and the next run goes ahead.
    void cancelBeforeRun()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SimProcess sim;
        QVERIFY(sim.start());
        FrameObserver observer;
        TUploadOperation operation(SimSettings(sim.portPath(), dir.filePath("device.log")), &observer);
        const QByteArray image = MakeImage(PatternBody(1));

        operation.Cancel();
        const TOutcome cancelled = operation.Run(image);
        QCOMPARE(cancelled.Cause, TCause::Cancelled);
        QCOMPARE(cancelled.Written, 0);
        QVERIFY(observer.Sent.isEmpty());
        QVERIFY(!operation.CancelRequested());

        QVERIFY(operation.Run(image).Succeeded());
        QCOMPARE(observer.Sent.last(), CMD_VERIFY);
    }
};

QTEST_GUILESS_MAIN(TestUploadOperation)
#include "test_upload_operation.moc"
