#pragma once
// Port names as the user sees them: the full path on Linux ("/dev/ttyUSB0"),
// whichever form was typed ("ttyUSB0" or "/dev/ttyUSB0"). The window's list
// and zarnflash print this form and compare ports by it.

#include <QString>

// A bare device name gets "/dev/"; a path (absolute or relative, such as a
// link to a pseudo-terminal) stays as it is.
QString PortLocation(const QString &name);
