// The advice after a failure, through the real program: a port nobody
// answers on, a device node of another group, a port another process holds
// (by its lock file, by an open descriptor, another zarnflash), a relative
// name with a slash. The failure's message stays as it was; the hint follows
// on a line of its own, also with -q.

#include "ZarnflashFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Puts a serial port, or a name that leads to none, into a state zarnflash must fail on, runs the
// real upload against it and compares standard error whole. A data row pairs such a state with the
// exit status and two text templates; the test builds the state in a switch, fills the templates
// with the port, process, group and folder that came out of it, and then compares. The folder and
// the image are made once and shared by the rows. The pseudo-terminal, the holding process and the
// lock file belong to one row and are released at its end.
enum TSetup { Silent, OtherGroup, JoinedLater, LockOfLiveProcess, AnotherZarnflash, HeldDescriptor, RelativePath };

// A pseudo-terminal of the case's own: nobody answers on it.
struct TPty
{
    // -1 marks an end that was not opened, so the destructor closes just what openpty gave.
    int Master = -1;
    int Slave = -1;
    QString Path;
    // The master has to stay open for the whole case: the slave's node in /dev goes away with it.
    // On false the object is of no use to the case, which stops there.
    bool Open()
    {
        char name[256] = {};
        if (::openpty(&Master, &Slave, name, nullptr, nullptr) != 0)
            return false;
        Path = QString::fromLocal8Bit(name);
        // Not handed to the programs the case starts: only a holder may have it.
        return ::fcntl(Master, F_SETFD, FD_CLOEXEC) == 0 && ::fcntl(Slave, F_SETFD, FD_CLOEXEC) == 0;
    }
    ~TPty()
    {
        for (const int fd : {Master, Slave})
            if (fd >= 0)
                ::close(fd);
    }
};

// A group nobody is not in and that is not dialout: the advice must name
// the node's own group, whichever it is.
QString ForeignGroup()
{
    // Null when the database has no such user; the primary group then cannot be compared and the
    // member lists alone decide.
    const passwd *nobody = ::getpwuid(65534);
    for (const char *name : {"adm", "uucp", "sys", "disk", "lp"}) {
        const group *entry = ::getgrnam(name);
        // A user's primary group comes from the passwd entry and need not list the user as a
        // member, so it is compared by number here, apart from the names below.
        if (!entry || (nobody && entry->gr_gid == nobody->pw_gid))
            continue;
        bool member = false;
        for (char **m = entry->gr_mem; *m; ++m)
            member = member || QByteArray(*m) == "nobody";
        if (!member)
            return QString::fromLatin1(name);
    }
    // Empty means that no candidate fits; the caller skips its row.
    return QString();
}

// The kernel ends comm with a newline, hence the trimming. The result is empty once the process is
// gone, so the name has to be read while the holder lives.
QString ProcessName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLatin1(comm.readAll()).trimmed() : QString();
}

// Whether process pid has path open.
bool HasOpen(qint64 pid, const QString &path)
{
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    // The entries are links to what the descriptors refer to. A terminal is neither a regular file
    // nor a folder, and QDir lists such entries under System.
    for (const QString &fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot))
        if (QFileInfo(fds + QLatin1Char('/') + fd).symLinkTarget() == path)
            return true;
    return false;
}

} // namespace

class TestZarnflashHints : public TZarnflashFiles
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void hintAfterFailure_data();
    void hintAfterFailure();

private:
    // A folder and image the unprivileged user may read: the runs' working folder.
    QTemporaryDir FOpen;
    QString FImage;
};

void TestZarnflashHints::initTestCase()
{
    MakeFiles();
    QVERIFY(FOpen.isValid());
    // QTemporaryDir makes its folder for the owner alone. Another user needs read and search
    // rights on it to work there and reach the image.
    QVERIFY(QFile::setPermissions(FOpen.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                    | QFileDevice::ReadOther | QFileDevice::ExeOther));
    FImage = FOpen.filePath(QStringLiteral("fw.bin"));
    QVERIFY(WriteFile(FImage, FGood));
    QVERIFY(QFile::setPermissions(FImage, QFileDevice::ReadOwner | QFileDevice::ReadOther));
}

// {port}, {pid}, {name}, {group}, {folder} stand for what the case made.
void TestZarnflashHints::hintAfterFailure_data()
{
    // The enum travels as a plain int, which needs no metatype declaration; the switch in the test
    // compares it with the same enumerators.
    QTest::addColumn<int>("setup");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("hint");
    // The 57600 in the hint is the rate the Silent setup passes with -b, so the two change
    // together.
    QTest::newRow("no reply: the rate used")
        << int(Silent) << EXIT_DEVICE
        << QStringLiteral("Ошибка при входе в режим загрузки прошивки: Устройство не ответило вовремя")
        << QStringLiteral("проверьте питание устройства, кабель, скорость (сейчас 57600 бод) "
                          "и что устройство в режиме загрузки");
    QTest::newRow("no access: the node's group")
        << int(OtherGroup) << EXIT_NO_PORT << QStringLiteral("Не удалось открыть порт: нет доступа")
        << QStringLiteral("устройство {port} принадлежит группе {group}: добавьте пользователя в неё "
                          "(sudo usermod -aG {group} $USER) и войдите в систему заново");
    QTest::newRow("no access: in the group, not in this session")
        << int(JoinedLater) << EXIT_NO_PORT << QStringLiteral("Не удалось открыть порт: нет доступа")
        << QStringLiteral("пользователь уже в группе {group}, но этот сеанс начат раньше: войдите в систему заново");
    QTest::newRow("busy: the lock file's live process")
        << int(LockOfLiveProcess) << EXIT_NO_PORT
        << QStringLiteral("Не удалось открыть порт: порт занят другой программой (процесс {pid})")
        << QStringLiteral("порт держит процесс {pid} ({name}): закройте эту программу и повторите");
    QTest::newRow("busy: another zarnflash")
        << int(AnotherZarnflash) << EXIT_NO_PORT
        << QStringLiteral("Не удалось открыть порт: порт занят другой программой (процесс {pid})")
        << QStringLiteral("порт держит процесс {pid} ({name}): закройте эту программу и повторите");
    // The message has no process number here, unlike the two rows above, yet the hint must still
    // name the holder.
    QTest::newRow("busy: an open descriptor, no lock file")
        << int(HeldDescriptor) << EXIT_NO_PORT << QStringLiteral("Не удалось открыть порт: порт занят другой программой")
        << QStringLiteral("порт держит процесс {pid} ({name}): закройте эту программу и повторите");
    QTest::newRow("a relative name with a slash")
        << int(RelativePath) << EXIT_NO_PORT << QStringLiteral("Не удалось открыть порт: порт не найден")
        << QStringLiteral("имя с «/» — это путь от рабочей папки ({folder}/rack/a); порт из /dev указывают "
                          "одним именем: ttyUSB0 — это /dev/ttyUSB0");
}

void TestZarnflashHints::hintAfterFailure()
{
    QFETCH(int, setup);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, hint);
    TPty pty;
    QVERIFY(pty.Open());
    QString port = pty.Path;
    QStringList prefix;
    QStringList args{QStringLiteral("upload"), QStringLiteral("-q"), QStringLiteral("--no-log")};
    QString group;
    qint64 pid = 0;
    QProcess holder;
    QString lock;
    // A failed check returns from the middle of the function, and this still runs. It is declared
    // after holder and lock, so both still exist then, and the process ends before its lock file
    // is removed.
    const auto cleanup = qScopeGuard([&] {
        if (holder.state() != QProcess::NotRunning) {
            holder.terminate(); // a zarnflash takes its lock file back
            if (!holder.waitForFinished(10000))
                holder.kill();
            holder.waitForFinished();
        }
        if (!lock.isEmpty())
            QFile::remove(lock);
    });
    const auto asRootOnly = [&] {
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("needs root and setpriv: a device node of another group, opened as another user");
    };
    switch (setup) {
    // A rate other than the default 19200, so a hint that named the default would fail.
    case Silent:
        args << QStringLiteral("-b") << QStringLiteral("57600");
        break;
    case OtherGroup: {
        asRootOnly();
        group = ForeignGroup();
        if (group.isEmpty())
            QSKIP("no group here that nobody is not in");
        QCOMPARE(::chown(QFile::encodeName(port).constData(), 0, ::getgrnam(group.toLatin1().constData())->gr_gid), 0);
        // 0660 gives root and the group access and others none: a user outside the group is
        // refused at open.
        QCOMPARE(::chmod(QFile::encodeName(port).constData(), 0660), 0);
        prefix = AsUnprivileged();
        break;
    }
    case JoinedLater: {
        // nobody's own group by the user database, not in the session it runs in.
        asRootOnly();
        const passwd *nobody = ::getpwuid(65534);
        const struct group *own = nobody ? ::getgrgid(nobody->pw_gid) : nullptr;
        // The session below runs in group 1. Were that nobody's own group, the open would be
        // allowed and there would be no failure to advise on.
        if (!own || nobody->pw_gid == 1)
            QSKIP("nobody has no group of its own here");
        group = QString::fromLatin1(own->gr_name);
        QCOMPARE(::chown(QFile::encodeName(port).constData(), 0, nobody->pw_gid), 0);
        QCOMPARE(::chmod(QFile::encodeName(port).constData(), 0660), 0);
        // The user stays nobody while the group becomes 1 and the additional ones are dropped: the
        // database counts the user in the group, the running session does not.
        prefix = QStringList{QStandardPaths::findExecutable(QStringLiteral("setpriv")), QStringLiteral("--reuid=65534"),
                             QStringLiteral("--regid=1"), QStringLiteral("--clear-groups")};
        break;
    }
    case LockOfLiveProcess: {
        // Sixty seconds outlast the 30000 ms given to the run below, so the process in the lock
        // file is still alive when zarnflash looks.
        holder.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(holder.waitForStarted());
        pid = holder.processId();
        // The first writable folder wins. The file name drops "/dev/" and turns slashes into
        // underscores: /dev/pts/5 gives LCK..pts_5.
        for (const char *folder : {"/var/lock", "/run/lock", "/tmp"})
            if (lock.isEmpty() && QFileInfo(QLatin1String(folder)).isWritable())
                lock = QDir(QLatin1String(folder)).filePath(QStringLiteral("LCK..") + port.mid(5).replace('/', '_'));
        if (lock.isEmpty())
            QSKIP("no lock folder is writable here");
        // The customary lock file format: the number in ten characters, padded on the left, and a
        // newline. Process 4321 is written after six spaces.
        QVERIFY(WriteFile(lock, QByteArray::number(pid).rightJustified(10, ' ') + "\n"));
        break;
    }
    case AnotherZarnflash:
        holder.start(QStringLiteral(ZARNFLASH_PATH), {QStringLiteral("upload"), QStringLiteral("-q"),
                                                      QStringLiteral("--no-log"), QStringLiteral("-p"), port, FImage});
        QVERIFY(holder.waitForStarted());
        pid = holder.processId();
        // A started process has not opened the port yet, and the run below could get there first.
        // Its descriptors are polled until the port is among them.
        QTRY_VERIFY_WITH_TIMEOUT(HasOpen(pid, port), 5000);
        break;
    case HeldDescriptor:
        // The lock lasts as long as the descriptor in pty, so the holder to be named is this test
        // process itself.
        QCOMPARE(::flock(pty.Slave, LOCK_EX | LOCK_NB), 0);
        pid = ::getpid();
        break;
    case RelativePath:
        port = QStringLiteral("rack/a");
        break;
    }
    // Taken before the run, while the holder is certain to be there; without a holder pid is 0 and
    // the name stays empty.
    const QString name = pid > 0 ? ProcessName(pid) : QString();
    // Values a row did not set stay empty or 0, and that row's templates do not mention them.
    const auto filled = [&](QString text) {
        return text.replace(QStringLiteral("{port}"), port)
            .replace(QStringLiteral("{pid}"), QString::number(pid))
            .replace(QStringLiteral("{name}"), name)
            .replace(QStringLiteral("{group}"), group)
            .replace(QStringLiteral("{folder}"), FOpen.path());
    };

    const TRunResult run =
        RunZarnflash(args << QStringLiteral("-p") << port << FImage, FOpen.path(), {}, 30000, prefix);
    QVERIFY2(!run.Crashed, "zarnflash hung or crashed");
    // The whole text is compared, so an additional line, or a hint joined to the message, fails
    // the row.
    QCOMPARE(run.Err, port + QStringLiteral(": ") + filled(message) + QLatin1Char('\n') + port
                          + QStringLiteral(": Подсказка: ") + filled(hint) + QLatin1Char('\n'));
    QCOMPARE(run.ExitCode, status);
    QVERIFY(!run.Err.contains(QStringLiteral("dialout")) || group == QLatin1String("dialout"));
}

// No GUI application is created, so the test runs without a display.
QTEST_GUILESS_MAIN(TestZarnflashHints)
#include "test_zarnflash_hints.moc"
