#include "Common/base/MonoClock.h"

#include "Common/base/HotPath.h"

#if defined(Q_OS_UNIX)
#include <ctime>
#if defined(__linux__) && defined(__GLIBC__)
#include <dlfcn.h>
#endif
#else
#include <chrono>
#endif

#if defined(Q_OS_UNIX)
namespace {

using TClockCall = int (*)(clockid_t, timespec *);

// The kernel's own clock_gettime in the vDSO, called directly. The C
// library's clock_gettime calls the same function, but through two pointers
// of its own, each in a page of the library's data: after every sleep on a
// slow line those pages must be found again, which cost more than the
// reading itself. Where there is no vDSO to ask, the C library's.
TClockCall ClockCall()
{
#if defined(__linux__) && defined(__GLIBC__)
    // The C library lists the vDSO among the loaded objects; its name for
    // the call differs by architecture.
    if (void *vdso = ::dlopen("linux-vdso.so.1", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD)) {
        for (const char *name : {"__vdso_clock_gettime", "__kernel_clock_gettime"}) {
            if (void *call = ::dlsym(vdso, name))
                return reinterpret_cast<TClockCall>(call);
        }
    }
#endif
    return &::clock_gettime;
}

// Per thread, so that it lies beside the thread's other data, which every
// system call touches anyway.
thread_local TClockCall Call = nullptr;

} // namespace
#endif

HOT_PATH qint64 MonotonicNs()
{
#if defined(Q_OS_UNIX)
    if (!Call)
        Call = ClockCall();
    timespec now;
    Call(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
#else
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
#endif
}
