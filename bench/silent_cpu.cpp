// CPU cost of one transaction with a silent device: TZarn sends a request to
// a pseudo-terminal whose other end never answers and waits out every
// attempt of its policy (TLinkPolicy). A wait that sleeps costs a few
// milliseconds of CPU; a spinning wait would cost about as much as the wait
// lasts, which it prints too (silent_transaction_expected_s), so that a run
// that did not really wait can be told.
//
//   silent_cpu [events|line]
//
// events: the window's wait, in the event loop (the default); line: the wait
// of zarnflash's port threads, asleep on the line itself.

#include "Common/link/Zarn.h"
#include "Common/base/Errors.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstring>

#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool onLine = argc > 1 && std::strcmp(argv[1], "line") == 0;
    if (argc > 1 && !onLine && std::strcmp(argv[1], "events") != 0) {
        std::fprintf(stderr, "usage: silent_cpu [events|line]\n");
        return 2;
    }

    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("silent_cpu: openpty");
        return 1;
    }
    // The slave stays open here too, so the line never hangs up while the
    // port is closed and reopened.

    TZarn zarn;
    zarn.SetWaitMode(onLine ? TZarn::TWaitMode::Line : TZarn::TWaitMode::Events);
    zarn.Log().SetFileName(QString());
    zarn.SetPortName(QString::fromLocal8Bit(name));
    try {
        zarn.Open();
    } catch (const TZarnError &e) {
        std::fprintf(stderr, "silent_cpu: %s\n", e.what());
        return 1;
    }

    int errorCode = 0;
    const double cpuBefore = CpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    const bool ok = zarn.Command(CMD_ENTER_LOADER, REPLY_OK, nullptr, 0, errorCode);
    const double cpu = CpuSeconds() - cpuBefore;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    zarn.Close();

    if (ok || errorCode != ERR_NO_REPLY) {
        std::fprintf(stderr, "silent_cpu: expected no reply, got result %d code %d\n", int(ok),
                     errorCode);
        return 1;
    }
    std::printf("silent_transaction_expected_s: %.3f\n", zarn.Policy().SilentRequestMs() / 1000.0);
    std::printf("silent_transaction_wall_s: %.3f\n", wall);
    std::printf("silent_transaction_cpu_s: %.4f\n", cpu);
    ::close(slave);
    ::close(master);
    return 0;
}
