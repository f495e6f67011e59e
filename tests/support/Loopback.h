#pragma once
// A TCP listener on 127.0.0.1 at a port the system picks, for the network
// tests' own peers.

// Opens it with the backlog given and stores its descriptor in fd (-1 on
// failure); returns its port, 0 on failure.
int ListenOnLoopback(int backlog, int &fd);

// A listener whose queue of connections is full: the kernel drops every
// further connection request unanswered, as a firewall that drops packets.
class SilentListener
{
public:
    SilentListener() = default;
    ~SilentListener();
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;
    // Its port; 0 on failure.
    int Listen();

private:
    int FListener = -1;
    int FQueued = -1;
};
