/*
 * Makes a datagram socket in a temporary folder of its own, collects what is sent to it and
 * removes both at the end. A helper counts the notifications that hold a given line.
 */
#include "tests/support/notify_socket.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <system_error>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

TNotifySocket::TNotifySocket() {
    std::string pattern = "/tmp/talven-notify-XXXXXX";
    // Writes the final name over the X's in place, so pattern holds the real folder afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    folder = pattern;
    path = folder + "/notify";
    fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "socket");
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the address was zeroed, so the path stays
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // Saved first, because close may change errno.
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "bind " + path);
    }
}

TNotifySocket::~TNotifySocket() {
    ::close(fd);
    ::unlink(path.c_str());
    ::rmdir(folder.c_str());
}

std::vector<std::string> TNotifySocket::Take() {
    std::vector<std::string> taken;
    char buffer[4096];
    for (;;) {
        const ssize_t size = ::recv(fd, buffer, sizeof(buffer), 0);
        // The socket does not block, so an empty queue ends the loop with an error result. A
        // datagram of length 0 is kept as an empty string.
        if (size < 0) {
            break;
        }
        taken.emplace_back(buffer, static_cast<std::size_t>(size));
    }
    return taken;
}

int CountHolding(const std::vector<std::string>& notifications, const std::string& line) {
    int count = 0;
    for (const std::string& notification : notifications) {
        std::istringstream lines(notification);
        for (std::string each; std::getline(lines, each);) {
            if (each == line) {
                ++count;
                // Leaves at the first match, so a notification that repeats the line counts once.
                break;
            }
        }
    }
    return count;
}
