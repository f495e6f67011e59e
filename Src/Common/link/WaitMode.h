#pragma once
// How the link waits. Events (the default): in the thread's event loop,
// which goes on meanwhile (a window's clicks, Cancel among them), after a
// first stretch asleep on the line where the line can wait so, in which
// most replies come. Line: asleep on the line itself until bytes come, the
// deadline passes or Cancel wakes it from another thread, the bytes read
// from the driver straight into the link; for a thread that runs nothing
// else, such as each port's thread of zarnflash. A line that cannot wait so
// is waited for in events all the same. A header of its own, so that an
// upload's settings can name it without the link.

enum class TWaitMode { Events, Line };
