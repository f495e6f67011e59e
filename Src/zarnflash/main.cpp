// zarnflash: the command-line uploader. Checks firmware files, makes them
// from raw bodies, lists serial ports and writes images into devices. The
// program is zarnflash_lib; this is its process's setup.

#include "zarnflash/Commands.h"
#include "zarnflash/Console.h"
#include "zarnflash/Descriptors.h"

#include <QCoreApplication>

#include <csignal>

int main(int argc, char *argv[])
{
    // Qt's own event dispatcher wakes up faster than the GLib one, and a
    // command-line tool has no GLib main loop to share; each block's round
    // trip is a few wake-ups (the figure: docs/performance.md).
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    // Before the first thread: each port of an upload takes several.
    RaiseDescriptorLimit();
    QCoreApplication app(argc, argv);
    PrepareConsole();
#ifdef SIGPIPE
    // A reader that goes away (zarnflash ... | head) must not kill an upload
    // halfway through; the output is lost, the device is still finished.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    return ZarnflashMain(QCoreApplication::arguments().mid(1));
}
