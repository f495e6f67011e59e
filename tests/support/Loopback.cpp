/*
 * Opens TCP listeners on the loopback address, and for SilentListener also connects to its own
 * listener without accepting, so that this one connection takes up the queue.
 */
#include "Loopback.h"

#include <arpa/inet.h>
#include <cstdint>
#include <initializer_list>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int ListenOnLoopback(int backlog, int &fd)
{
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address asks bind() for port 0, which lets the system pick a free one;
    // getsockname() then reads back which.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(fd, backlog) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

SilentListener::~SilentListener()
{
    for (const int fd : {FQueued, FListener})
        if (fd >= 0)
            ::close(fd);
}

int SilentListener::Listen()
{
    const int port = ListenOnLoopback(0, FListener);
    if (port == 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    const socklen_t length = sizeof address;
    // Never accepted, it fills the queue (a backlog of 0 holds one).
    FQueued = ::socket(AF_INET, SOCK_STREAM, 0);
    // On failure the descriptors stay in the members, and the destructor closes them.
    if (FQueued < 0 || ::connect(FQueued, reinterpret_cast<sockaddr *>(&address), length) != 0)
        return 0;
    return port;
}
