#pragma once
// The monotonic clock, in nanoseconds: the link's and the line's times are
// points on it. Read straight from the system (a vDSO call on Linux): it is
// looked at a few times for every block of an upload.

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <ctime>
#else
#include <chrono>
#endif

inline qint64 MonotonicNs()
{
#if defined(Q_OS_UNIX)
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
#else
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
#endif
}
