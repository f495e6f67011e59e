#pragma once
// File descriptors for many ports at once. Every port of a run holds some
// for the whole upload, and a thread that cannot get its own (Qt's event
// dispatcher of a port's thread) ends the program on the spot, devices
// half-written and lock files left behind. So the limit is raised as far as
// the system allows when the program starts, and before any port opens the
// run checks that all of its ports fit. Windows has no such limit: there
// every port fits, and nothing is raised.

// Measured on Linux with zarnflash's threads: a port's thread holds its
// device, the port's lock file, the wakeup of its link and the event
// dispatcher of the thread, and opens the device log for each entry (a
// network port: its socket, the wakeup, the dispatcher, and the name lookup's
// thread and files while it connects).
constexpr int DESCRIPTORS_PER_PORT = 5;
// The run's own beside them: the stop signal's pipe and one file at a time.
constexpr int DESCRIPTORS_PER_RUN = 3;

// A station's session beside its uploads: the stop signal's pipe, the
// folders' watch, the image read again before each device, the system's
// port list read for each device, a name looked at.
constexpr int STATION_SPARE_DESCRIPTORS = 10;
// Counted at most this far: enough for more uploads at once than a hub has
// sockets.
constexpr int STATION_MEASURED_DESCRIPTORS = 4096;

// Raises the soft limit of open files to the hard one.
void RaiseDescriptorLimit();

// How many more descriptors the process can open now, counted up to wanted
// (by opening them, then closing them again).
int FreeDescriptors(int wanted);

// The soft limit of open files, -1 when there is none.
long DescriptorLimit();
