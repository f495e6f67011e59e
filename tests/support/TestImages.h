#pragma once
// Firmware images built inside tests: a 24-byte header with the signature,
// device type, version, both checksums and the descriptor, then the body.

#include <QByteArray>
#include <QtGlobal>

// body must be a whole number of 64-byte blocks (at least one) for a valid
// image; any other size is written as given, to build rejected files. The
// descriptor is typeA, typeB, major, minor, 'Z', 'R', 'N', 0.
QByteArray MakeImage(const QByteArray &body, quint8 typeA = 85, quint8 typeB = 77,
                     quint8 major = 1, quint8 minor = 7);

// A body of blocks * 64 bytes of reproducible pseudo-random content (each
// seed its own), so that a misplaced or repeated block shows.
QByteArray PatternBody(int blocks, quint32 seed = 1);

// size bytes of reproducible random content, any size, for bodies and files
// that need not be whole blocks.
QByteArray RandomBytes(int size, quint32 seed);
