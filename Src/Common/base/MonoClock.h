#pragma once
// The monotonic clock, in nanoseconds: the link's and the line's times are
// points on it. It is looked at a few times for every block of an upload.

#include <QtGlobal>

qint64 MonotonicNs();
