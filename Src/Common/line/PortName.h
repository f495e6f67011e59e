#pragma once
// Port names as the user sees them: the full path on Linux ("/dev/ttyUSB0"),
// whichever form was typed ("ttyUSB0" or "/dev/ttyUSB0"). The window's list
// and zarnflash print this form and compare ports by it.

#include <QString>

// A bare device name gets "/dev/"; a path (absolute or relative, such as a
// link to a pseudo-terminal) stays as it is.
QString PortLocation(const QString &name);

// The path the system opens for a port name: PortLocation's, a relative one
// taken from the working folder. The serial port library would otherwise
// put "/dev/" before any name not starting with "/", "./" or "../", and
// "rack/a" would open "/dev/rack/a".
QString PortOpenPath(const QString &name);
