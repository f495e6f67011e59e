// Stands in for a test that is killed while its simulator runs: starts
// zarnsim through SimProcess, prints the simulator's process id, and kills
// itself with SIGKILL, so no destructor gets to stop the simulator.

#include "SimProcess.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    SimProcess sim;
    if (!sim.start())
        return 1;
    std::printf("%lld\n", static_cast<long long>(sim.process().processId()));
    std::fflush(stdout);
    ::kill(::getpid(), SIGKILL);
    return 2;
}
