#include "Fifo.h"

#include <QFile>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

Fifo::Fifo(QString path, QByteArray bytes) : FPath(std::move(path))
{
    const QByteArray name = QFile::encodeName(FPath);
    FCreated = ::mkfifo(name.constData(), 0644) == 0;
    if (!FCreated)
        return;
    FWriter = std::thread([this, name, bytes] {
        // A reader that leaves early gives this write EPIPE, not the whole
        // test process SIGPIPE.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC); // waits for a reader
        if (fd < 0)
            return;
        FOpened = true;
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        ::close(fd);
    });
}

Fifo::~Fifo()
{
    if (!FCreated)
        return;
    // Our own reader lets a writer still waiting in open() go.
    const int fd = ::open(QFile::encodeName(FPath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (FWriter.joinable())
        FWriter.join();
    if (fd >= 0)
        ::close(fd);
    ::unlink(QFile::encodeName(FPath).constData());
}
