#pragma once
// A PostgreSQL server of its own for a test or a benchmark: a cluster made
// by initdb in a temporary folder, run as an unprivileged user (nobody, when
// the test runs as root, which initdb refuses), listening on a Unix socket in
// that folder only, no TCP. Stopped by its process id; Start again on the
// same folder brings the same data back.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class PgCluster
{
public:
    // durable: the server syncs its writes to the disk, as a real one
    // does (a benchmark); a test needs no such wait.
    explicit PgCluster(bool durable = false);
    ~PgCluster(); // stops it if running

    PgCluster(const PgCluster &) = delete;
    PgCluster &operator=(const PgCluster &) = delete;

    // The folder of initdb and postgres (/usr/lib/postgresql/N/bin), empty
    // when none is installed.
    static QString binDir();

    // initdb, the server started, the database made. False, with the
    // reason in error(), when any step fails.
    bool create(const QString &database = QStringLiteral("records"));
    // The server of the existing cluster; waits until it accepts.
    bool start();
    // SIGINT (a fast shutdown) to its process, and waits for it to end.
    bool stop();

    // "postgresql:///DB?host=DIR&port=N&user=zarn"
    QString url() const;
    QString socketDir() const { return FDir.path(); }
    QString error() const { return FError; }

private:
    // A program of binDir() run as the cluster's owner; false with the
    // reason when it fails.
    bool run(const QString &program, const QStringList &args);
    QStringList asOwner(const QString &program, const QStringList &args) const;

    QTemporaryDir FDir;
    QString FData;
    QString FDatabase;
    int FPort = 0;
    bool FDurable = false;
    QProcess FServer;
    QString FError;
};
