#pragma once
// A FIFO where a test wants a file: a reader that opens it blocks until a
// writer comes. A thread stands ready as that writer and feeds it bytes, so a
// program that wrongly opens and reads the FIFO gets them (and the test sees
// it accepted something) instead of hanging; a program that refuses it never
// meets the writer, which the destructor then releases.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

class Fifo
{
public:
    // bytes: what the writer offers, at most a pipe's buffer (64 KiB).
    Fifo(QString path, QByteArray bytes);
    ~Fifo();

    Fifo(const Fifo &) = delete;
    Fifo &operator=(const Fifo &) = delete;

    bool isValid() const { return FCreated; }
    // True once something opened the FIFO for reading.
    bool wasOpened() const { return FOpened; }

private:
    QString FPath;
    bool FCreated = false;
    std::atomic<bool> FOpened{false};
    std::thread FWriter;
};
