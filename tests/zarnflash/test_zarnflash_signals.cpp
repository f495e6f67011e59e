// zarnflash stopped by a signal mid-upload against the zarnsim device: the
// cancel, what the log keeps, and the ports free again.

#include "ZarnflashFixture.h"

#include "SimProcess.h"

#include <QProcess>
#include <QRegularExpression>

#include <csignal>
#include <memory>
#include <vector>

class TestZarnflashSignals : public TZarnflashUploads
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void stopSignalCancels_data();
    void stopSignalCancels();
};

void TestZarnflashSignals::initTestCase()
{
    if (SimProcess::programPath().isEmpty())
        QSKIP("zarnsim is not built");
}

void TestZarnflashSignals::init()
{
    NewFolder();
}

// Ctrl-C, SIGTERM and a hang-up (an SSH session dropping) mid-upload: the
// wait ends, the port closes, the log keeps what arrived and nothing else,
// the status says so, and the device can be written again. One port's
// upload runs on the main thread, several each on a thread of its own.
void TestZarnflashSignals::stopSignalCancels_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("devices");
    QTest::newRow("SIGINT") << int(SIGINT) << 1;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 1;
    QTest::newRow("SIGHUP") << int(SIGHUP) << 1;
    QTest::newRow("two ports, SIGINT") << int(SIGINT) << 2;
}

void TestZarnflashSignals::stopSignalCancels()
{
    QFETCH(int, signal);
    QFETCH(int, devices);
    const QString file = MakeFile(QStringLiteral("fw"), 200 * 64, 7);
    QVERIFY(!file.isEmpty());
    std::vector<std::unique_ptr<SimProcess>> sims;
    QStringList ports;
    QStringList args{QStringLiteral("upload"), QStringLiteral("--baud"), QStringLiteral("9600"), file};
    for (int i = 0; i < devices; ++i) {
        sims.push_back(std::make_unique<SimProcess>(
            QStringList{QStringLiteral("--baud"), QStringLiteral("9600"), QStringLiteral("--text"),
                        QStringLiteral("cmd=3#3:after:third block stored\\r\\n")}));
        QVERIFY(sims.back()->start());
        ports << sims.back()->portPath();
        args << QStringLiteral("--port") << ports.back();
    }

    QProcess upload;
    upload.setWorkingDirectory(FDir->path());
    upload.start(QStringLiteral(ZARNFLASH_PATH), args);
    QVERIFY(upload.waitForStarted());
    // The first tenth (20 blocks) is written; the device is mid-transfer.
    QByteArray out;
    while (!out.contains(" 10 % ") && upload.state() == QProcess::Running) {
        upload.waitForReadyRead(1000);
        out += upload.readAllStandardOutput();
    }
    QVERIFY2(out.contains(" 10 % "), out.constData());
    QCOMPARE(::kill(pid_t(upload.processId()), signal), 0);
    QVERIFY(upload.waitForFinished(10000));
    out += upload.readAllStandardOutput();

    QCOMPARE(upload.exitStatus(), QProcess::NormalExit);
    QCOMPARE(upload.exitCode(), EXIT_CANCELLED);
    QStringList errors = QString::fromUtf8(upload.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    errors.sort();
    QStringList cancelled;
    QStringList logged;
    for (const QString &port : ports) {
        cancelled << port + QStringLiteral(": Операция прервана пользователем");
        QVERIFY2(QString::fromUtf8(out).contains(QRegularExpression(
                     QStringLiteral("%1: \\d+ из 12800 байт, \\d+ из 200 блоков за ").arg(QRegularExpression::escape(port)))),
                 out.constData());
        const QString prefix = devices > 1 ? port + QStringLiteral(": ") : QString();
        logged << prefix + QStringLiteral("ZARN boot loader 2.1\r") << prefix + QStringLiteral("third block stored\r");
    }
    cancelled.sort();
    QCOMPARE(errors, cancelled);
    QVERIFY(!out.contains(Success.toUtf8()));
    QStringList entries = LogTexts(Log());
    entries.sort();
    logged.sort();
    QCOMPARE(entries, logged);

    // The ports were released and the devices still answer: write them again.
    for (const QString &port : ports) {
        const TRunResult again = RunZarnflash({QStringLiteral("upload"), QStringLiteral("--port"), port,
                                               QStringLiteral("--quiet"), QStringLiteral("--baud"), QStringLiteral("9600"),
                                               MakeFile(QStringLiteral("small"), 64, 8)},
                                              FDir->path());
        QCOMPARE(again.ExitCode, EXIT_OK);
    }
    for (auto &sim : sims)
        QVERIFY(sim->stop());
}

QTEST_GUILESS_MAIN(TestZarnflashSignals)
#include "test_zarnflash_signals.moc"
