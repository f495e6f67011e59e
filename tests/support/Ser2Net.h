#pragma once
// Runs Debian's ser2net for a test: connections from accepters on
// 127.0.0.1 (free ports, picked here) to serial devices (zarnsim's
// pseudo-terminals), a configuration file written into a temporary folder,
// stopped by its process id. The server dies with the test process even
// when the test aborts.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class Ser2Net
{
public:
    // Raw TCP, Telnet with COM Port Control, plain Telnet (ser2net's
    // telnet accepter without its rfc2217 option).
    enum class TAccepter { Raw, Rfc2217, Telnet };

    Ser2Net();
    ~Ser2Net(); // stops it if running

    Ser2Net(const Ser2Net &) = delete;
    Ser2Net &operator=(const Ser2Net &) = delete;

    // A connection from a new accepter on 127.0.0.1 to the serial device at
    // devicePath, opened with serial ("9600n81"); options are ser2net's
    // connection options ("chardelay: false"), and accepterOptions go into
    // the tcp accepter ("nodelay"). Returns the accepter's port, 0 if none
    // is free. Takes effect at start().
    int AddConnection(TAccepter accepter, const QString &devicePath, const QString &serial = "9600n81",
                      const QStringList &options = {}, const QString &accepterOptions = {});

    // False (with a QWARN saying why) when ser2net is missing or does not
    // listen on every port in time.
    bool start(int timeoutMs = 5000);
    // SIGTERM, then SIGKILL if it lingers.
    void stop();
    // SIGKILL at once: the server vanishes as in a crash or a power cut.
    void kill();
    qint64 pid() const { return FProcess.processId(); }
    QString configuration() const { return FConfig; }
    // What ser2net printed so far.
    QByteArray output();

    static QString programPath(); // empty when ser2net is not installed
    // A TCP port on 127.0.0.1 that nothing listens on right now.
    static int freePort();

private:
    QTemporaryDir FDir;
    QString FConfig;
    QList<int> FPorts;
    QProcess FProcess;
    QByteArray FOutput;
};
