#pragma once
// Writing a whole buffer to a descriptor.

#include <QtGlobal>

// Writes size bytes to fd, going on after a short write and after a signal
// that ended the call (EINTR). Returns how many bytes were written; error is
// 0 when all were, else the reason (ENOSPC for a write that took nothing).
qsizetype WriteAll(int fd, const char *data, qsizetype size, int &error);
