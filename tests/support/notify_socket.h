#pragma once

#include <string>
#include <vector>

// The socket a service manager listens on for a service's notifications (NOTIFY_SOCKET): a datagram socket bound to
// a path in a folder of its own, read without waiting. Needs nothing but the C library.
class TNotifySocket {
public:
    // Throws std::system_error when the socket cannot be made or bound.
    TNotifySocket();
    ~TNotifySocket();
    TNotifySocket(const TNotifySocket&) = delete;
    TNotifySocket& operator=(const TNotifySocket&) = delete;

    // The path to give the service as NOTIFY_SOCKET.
    const std::string& Path() const { return path; }
    // Every notification that has arrived and was not taken yet, oldest first ("READY=1\nSTATUS=...").
    std::vector<std::string> Take();

private:
    std::string folder;
    std::string path;
    int fd = -1;
};

// How many of the notifications hold the line ("WATCHDOG=1").
int CountHolding(const std::vector<std::string>& notifications, const std::string& line);
