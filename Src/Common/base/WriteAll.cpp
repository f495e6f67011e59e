/*
 * Advances through the buffer by what each write took, so a failure partway leaves the count of
 * bytes already out beside the error.
 */
#include "Common/base/WriteAll.h"

#include <cerrno>
#include <unistd.h>

qsizetype WriteAll(int fd, const char *data, qsizetype size, int &error)
{
    error = 0;
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, std::size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    return done;
}
