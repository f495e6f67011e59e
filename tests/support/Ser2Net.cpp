#include "Ser2Net.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <csignal>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace {

// True when something listens on 127.0.0.1:port (Linux: /proc/net/tcp).
bool Listening(int port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Field 1 is the local address and field 3 the socket state, where 0A means listening. An
        // established connection on the same port does not count.
        if (fields.size() > 3 && fields[1] == local && fields[3] == "0A")
            return true;
    }
    return false;
}

} // namespace

Ser2Net::Ser2Net()
{
    FProcess.setProcessChannelMode(QProcess::MergedChannels);
#if defined(__linux__)
    // An aborted test leaves no server behind: the kernel ends it with us.
    FProcess.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
}

Ser2Net::~Ser2Net()
{
    stop();
}

QString Ser2Net::programPath()
{
    QString path = QStandardPaths::findExecutable(QStringLiteral("ser2net"));
    // The sbin folders are often not in an ordinary user's PATH, so they are searched as well.
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin"),
                                                                          QStringLiteral("/sbin")});
    return path;
}

int Ser2Net::freePort()
{
    // The kernel's pick; never the same one twice in a test program, as two
    // servers of one test may ask before either listens.
    static QSet<int> given;
    for (int attempt = 0; attempt < 20; ++attempt) {
        // The probe gives the port up when it goes out of scope, so the number is free for the
        // server to bind but not reserved for it.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return 0;
        const int port = probe.serverPort();
        if (!given.contains(port)) {
            given.insert(port);
            return port;
        }
    }
    return 0;
}

int Ser2Net::AddConnection(TAccepter accepter, const QString &devicePath, const QString &serial,
                           const QStringList &options, const QString &accepterOptions)
{
    const int port = freePort();
    if (port == 0)
        return 0;
    const QString tcp = accepterOptions.isEmpty() ? QStringLiteral("tcp")
                                                  : QStringLiteral("tcp(%1)").arg(accepterOptions);
    // The accepter is layered from the outside in: RFC 2217 with accepter options X gives
    // telnet(rfc2217),tcp(X), and the plain kind is just tcp(X).
    const QString stack = accepter == TAccepter::Rfc2217 ? QStringLiteral("telnet(rfc2217),") + tcp
                          : accepter == TAccepter::Telnet ? QStringLiteral("telnet,") + tcp
                                                          : tcp;
    // The port fills both places marked %1 first. The other three go in with a single arg() call,
    // so a percent sign in the device path is not taken for a placeholder.
    FConfig += QStringLiteral("connection: &port%1\n"
                              "  accepter: %2,127.0.0.1,%1\n"
                              "  connector: serialdev,%3,%4,local\n")
                   .arg(port)
                   .arg(stack, devicePath, serial);
    if (!options.isEmpty()) {
        FConfig += QStringLiteral("  options:\n");
        for (const QString &option : options)
            FConfig += QStringLiteral("    %1\n").arg(option);
    }
    FPorts.append(port);
    return port;
}

bool Ser2Net::start(int timeoutMs)
{
    const QString program = programPath();
    if (program.isEmpty()) {
        QWARN("ser2net is not installed (scripts/setup.sh installs it)");
        return false;
    }
    if (!FDir.isValid()) {
        QWARN("no temporary folder for the ser2net configuration");
        return false;
    }
    const QString config = FDir.filePath(QStringLiteral("ser2net.yaml"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(FConfig.toUtf8()) != FConfig.toUtf8().size()) {
        QWARN(qPrintable(QStringLiteral("cannot write %1").arg(config)));
        return false;
    }
    // Closing flushes the text to disk before the server reads it.
    file.close();
    // -n: stay in the foreground, so the process we hold is the server;
    // -u: no UUCP lock files; -P: its pid file stays in our folder.
    FProcess.start(program, {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), config,
                             QStringLiteral("-P"), FDir.filePath(QStringLiteral("ser2net.pid"))});
    if (!FProcess.waitForStarted(timeoutMs)) {
        QWARN(qPrintable(QStringLiteral("ser2net did not start: %1").arg(FProcess.errorString())));
        return false;
    }
    // This deadline starts only after the launch has succeeded, so the whole call may take up to
    // about twice timeoutMs.
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Every port is checked again on each round; without connections the first round already
        // succeeds.
        bool all = true;
        for (const int port : FPorts)
            all = all && Listening(port);
        if (all)
            return true;
        // A server that has exited, for example over a bad configuration, ends the wait at once
        // instead of using up the timeout.
        if (FProcess.state() == QProcess::NotRunning || deadline.hasExpired()) {
            QWARN(qPrintable(QStringLiteral("ser2net does not listen on its ports; it printed: %1\n"
                                            "configuration:\n%2")
                                 .arg(QString::fromLocal8Bit(output()), FConfig)));
            stop();
            return false;
        }
        QThread::msleep(10);
    }
}

void Ser2Net::stop()
{
    if (FProcess.state() == QProcess::NotRunning)
        return;
    FProcess.terminate();
    // SIGTERM gets three seconds to work before SIGKILL follows, so a stuck server delays the test
    // by about six seconds at most.
    if (!FProcess.waitForFinished(3000)) {
        FProcess.kill();
        FProcess.waitForFinished(3000);
    }
    FOutput += FProcess.readAll();
}

void Ser2Net::kill()
{
    // Unlike stop(), this gives the server no chance to shut down in order, as in a crash.
    if (FProcess.state() == QProcess::NotRunning)
        return;
    FProcess.kill();
    FProcess.waitForFinished(3000);
    FOutput += FProcess.readAll();
}

QByteArray Ser2Net::output()
{
    // readAll() empties the process's buffer, so the text is added to what was kept before, and
    // repeated calls still return all of it.
    FOutput += FProcess.readAll();
    return FOutput;
}
