// Loaded into the ZarnFirm program by test_window_signals (LD_PRELOAD): the
// rename that puts a new ZarnFirm.ini in place waits one second first, so a
// signal the test sends once the temporary file is there reaches the
// program in the middle of the settings file's save.

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dlfcn.h>

extern "C" int rename(const char *from, const char *to)
{
    using TRename = int (*)(const char *, const char *);
    static const auto real = reinterpret_cast<TRename>(::dlsym(RTLD_NEXT, "rename"));
    static const char name[] = "/ZarnFirm.ini";
    const std::size_t n = std::strlen(to);
    if (n >= sizeof name - 1 && std::strcmp(to + n - (sizeof name - 1), name) == 0) {
        // A signal handled meanwhile does not shorten the wait.
        timespec left{1, 0};
        while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
    return real(from, to);
}
