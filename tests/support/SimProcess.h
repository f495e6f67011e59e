#pragma once
// Runs the zarnsim program for a test: starts it with extra arguments, reads
// the slave path of its pseudo-terminal from its first line of output, stops
// it with SIGTERM (it then writes its dump and trace files).

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

class SimProcess
{
public:
    explicit SimProcess(const QStringList &args = {});
    ~SimProcess(); // stops it if running

    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // False (with a QWARN saying why) if it did not print a path in time.
    bool start(int timeoutMs = 5000);
    QString portPath() const { return FPortPath; }
    // SIGTERM, then waits; true when it exited normally with status 0.
    bool stop(int timeoutMs = 5000);
    // Waits for it to exit by itself (after a hang-up fault); true when it did.
    bool waitForExit(int timeoutMs);
    // Everything it printed on stderr so far.
    QByteArray standardError();
    QProcess &process() { return FProcess; }

    // The program's path (ZARNSIM_PATH), empty when the build has no zarnsim.
    static QString programPath();

private:
    QStringList FArgs;
    QProcess FProcess;
    QString FPortPath;
    QByteArray FStderr;
};
