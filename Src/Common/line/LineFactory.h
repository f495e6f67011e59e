#pragma once
// Which kind of line a port name asks for, and the line itself: what the
// link and the front ends know of the kinds of line, none of which they
// name. "socket://HOST:PORT" and "rfc2217://HOST:PORT" are lines to a
// serial device server, every other name a local serial port.

#include <QString>

class QObject;
class TLine;

TLine *CreateLine(const QString &portName, QObject *owner);

// True when the name asks for a line to a serial device server,
// well-formed or not: the line's Open says what is wrong with it.
bool IsNetworkPortName(const QString &portName);
// The server a well-formed network port name points at, "host:port" with
// the host in lower case and without brackets; empty for any other name.
QString NetworkServerOf(const QString &portName);
