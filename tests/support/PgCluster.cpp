/*
 * Sets up and runs a private PostgreSQL server with the installed programs found by binDir().
 * create() prepares the folder, runs initdb, calls start() and then makes the database, each step
 * relying on the one before. asOwner() builds the command lines for the server and the set-up
 * programs, so that under root they run as another user. A failed step leaves its reason in
 * FError. stop() keeps the data, so start() can follow it.
 */
#include "PgCluster.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace {

const char *const Owner = "nobody";
const char *const OwnerGroup = "nogroup";
const char *const Superuser = "zarn";

} // namespace

PgCluster::PgCluster(bool durable) : FDir(QDir::tempPath() + QStringLiteral("/zarn-pg-XXXXXX")), FDurable(durable)
{
    FData = FDir.path() + QStringLiteral("/data");
    // One cluster per folder: the socket's name needs no port of its own,
    // but a distinct one keeps a stray client from meeting another's.
    FPort = 20000 + int(::getpid() % 20000);
}

// The server has to end before the members go, since FDir removes the folder it works in.
PgCluster::~PgCluster()
{
    stop();
}

QString PgCluster::binDir()
{
    // Names are sorted as text, backwards, so 17 is tried before 16. A folder without both initdb
    // and postgres is passed over.
    const QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql"))
                                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    for (const QString &version : versions) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
        if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/postgres")))
            return bin;
    }
    return QString();
}

// The program comes first in the list and its arguments follow; callers take the first entry off
// to start it. Without root the command runs directly as the current user, with root through
// setpriv.
QStringList PgCluster::asOwner(const QString &program, const QStringList &args) const
{
    const QString path = binDir() + QLatin1Char('/') + program;
    if (::geteuid() != 0)
        return QStringList{path} + args;
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(QLatin1String(Owner)),
                       QStringLiteral("--regid=%1").arg(QLatin1String(OwnerGroup)), QStringLiteral("--clear-groups"),
                       path}
           + args;
}

bool PgCluster::run(const QString &program, const QStringList &args)
{
    QStringList command = asOwner(program, args);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The owner may have no right to enter the folder the test was started from.
    process.setWorkingDirectory(FDir.path());
    process.start(command.takeFirst(), command);
    // Also true when the program could not be started. The channels are merged, so the error text
    // includes what it wrote to standard error.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        FError = QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

bool PgCluster::create(const QString &database)
{
    FDatabase = database;
    if (binDir().isEmpty()) {
        FError = QStringLiteral("no initdb under /usr/lib/postgresql/*/bin");
        return false;
    }
    if (!FDir.isValid()) {
        FError = QStringLiteral("no temporary folder");
        return false;
    }
    // The temporary folder belongs to root and is closed to others, so the owner must get it
    // before initdb can write there.
    if (::geteuid() == 0) {
        QProcess chown;
        chown.start(QStringLiteral("chown"),
                    {QStringLiteral("%1:%2").arg(QLatin1String(Owner), QLatin1String(OwnerGroup)), FDir.path()});
        if (!chown.waitForFinished() || chown.exitCode() != 0) {
            FError = QStringLiteral("chown of %1 failed").arg(FDir.path());
            return false;
        }
    }
    if (!run(QStringLiteral("initdb"), {QStringLiteral("-D"), FData, QStringLiteral("-U"), QLatin1String(Superuser),
                                        QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("--no-sync")}))
        return false;
    if (!start())
        return false;
    // createdb needs a running server, which start() has waited for. If it fails the server stays
    // up until stop() or the destructor.
    return run(QStringLiteral("createdb"), {QStringLiteral("-h"), FDir.path(), QStringLiteral("-p"),
                                            QString::number(FPort), QStringLiteral("-U"), QLatin1String(Superuser),
                                            database});
}

bool PgCluster::start()
{
    QStringList command = asOwner(
        QStringLiteral("postgres"),
        {QStringLiteral("-D"), FData, QStringLiteral("-k"), FDir.path(), QStringLiteral("-p"), QString::number(FPort),
         QStringLiteral("-c"), QStringLiteral("listen_addresses="), QStringLiteral("-c"),
         FDurable ? QStringLiteral("fsync=on") : QStringLiteral("fsync=off")});
    FServer.setProcessChannelMode(QProcess::MergedChannels);
    FServer.start(command.takeFirst(), command);
    if (!FServer.waitForStarted()) {
        FError = QStringLiteral("postgres did not start: ") + FServer.errorString();
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    // A started process is not yet a server that answers, so pg_isready is asked about every 50
    // ms, for up to 30 seconds.
    while (waited.elapsed() < 30000) {
        QProcess ready;
        ready.start(binDir() + QStringLiteral("/pg_isready"),
                    {QStringLiteral("-h"), FDir.path(), QStringLiteral("-p"), QString::number(FPort)});
        if (ready.waitForFinished() && ready.exitCode() == 0)
            return true;
        // A server that has already ended, on a bad data folder for example, will not answer
        // later; its output then becomes the reason.
        if (FServer.state() == QProcess::NotRunning)
            break;
        QThread::msleep(50);
    }
    FError = QStringLiteral("postgres does not accept connections: ") + QString::fromLocal8Bit(FServer.readAll());
    return false;
}

bool PgCluster::stop()
{
    // Covers a server that was never started too, so the destructor can call this at any time.
    if (FServer.state() == QProcess::NotRunning)
        return true;
    // setpriv execs postgres itself: the process is the server.
    ::kill(pid_t(FServer.processId()), SIGINT);
    // After 30 seconds it is killed outright, and false tells the caller that the shutdown was not
    // an orderly one.
    if (!FServer.waitForFinished(30000)) {
        FServer.kill();
        FServer.waitForFinished();
        return false;
    }
    return true;
}

QString PgCluster::url() const
{
    return QStringLiteral("postgresql:///%1?host=%2&port=%3&user=%4")
        .arg(FDatabase, FDir.path())
        .arg(FPort)
        .arg(QLatin1String(Superuser));
}
