/*
 * Raises the process's soft limit of open files and measures the room left under it.
 * FreeDescriptors counts by trial, so descriptors already open lower its result, while
 * DescriptorLimit gives the bare limit.
 */
#include "zarnflash/Descriptors.h"

#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

void RaiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
        return;
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
        return;
#if defined(__linux__)
    // An unlimited hard limit is refused past the kernel's own ceiling.
    if (limit.rlim_max == RLIM_INFINITY) {
        raised.rlim_cur = 1024 * 1024;
        ::setrlimit(RLIMIT_NOFILE, &raised);
    }
#endif
}

int FreeDescriptors(int wanted)
{
    std::vector<int> held;
    // Room is reserved before anything opens, so push_back never has to allocate while descriptors
    // are held.
    held.reserve(std::size_t(wanted > 0 ? wanted : 0));
    if (wanted > 0) {
        const int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (first >= 0) {
            held.push_back(first);
            while (int(held.size()) < wanted) {
                // Each stays open until the count ends, or the same number would be handed out
                // again. With 3 free and 5 wanted, the third duplicate fails and the result is 3.
                const int fd = ::fcntl(first, F_DUPFD_CLOEXEC, 0);
                if (fd < 0)
                    break;
                held.push_back(fd);
            }
        }
    }
    for (const int fd : held)
        ::close(fd);
    return int(held.size());
}

long DescriptorLimit()
{
    rlimit limit{};
    // A limit that cannot be read also gives -1.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    return long(limit.rlim_cur);
}
