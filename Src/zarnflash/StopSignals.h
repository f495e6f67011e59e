#pragma once
// Ctrl-C, SIGTERM and SIGHUP for the commands that write devices: a handler
// that writes a byte into a pipe which the main thread's event loop watches.
// What a signal then does (cancel, stop taking devices) is the command's.

// Installs handler for SIGINT, SIGTERM and SIGHUP (SIG_DFL gives them back).
// Without SA_RESTART: a system call the signal interrupts ends with EINTR
// instead of going on, so a link that sleeps in a read of the line wakes at
// once. Everything this program writes goes on after EINTR (WriteAll, Qt's
// own calls, the line's).
void SetStopHandlers(void (*handler)(int));
// The same for one signal.
void SetStopHandler(int signal, void (*handler)(int));

// The pipe a handler writes into, both ends close-on-exec and non-blocking
// (a flood of signals never blocks the handler); -1 for both when it cannot
// be made.
void OpenSignalPipe(int (&fds)[2]);
void CloseSignalPipe(int (&fds)[2]);
// Reads what the handlers wrote; returns how many signals came.
int DrainSignalPipe(int fd);
