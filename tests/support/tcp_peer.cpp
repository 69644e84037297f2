/*
 * Plays the far end of a loopback TCP connection on the test's own thread. Waits go through
 * WaitSlice, which alternates a round of the Qt event loop with a poll of at most a millisecond,
 * so code living on that thread can answer while the test waits. Drain moves bytes from the socket
 * into received, and AwaitBytes takes them from its front, leaving the rest for the next call. A
 * descriptor of -1 means none is held, and failed calls surface as std::system_error built from
 * errno.
 */
#include "tests/support/tcp_peer.h"

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

// Reads errno itself, so nothing that may change it can stand between the failed call and this
// one.
[[noreturn]] void Fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Runs the event loop, then waits at most a millisecond for the descriptor; false once the deadline has passed.
bool WaitSlice(int fd, TClock::time_point deadline) {
    QCoreApplication::processEvents();
    if (TClock::now() >= deadline) {
        return false;
    }
    pollfd readable{fd, POLLIN, 0};
    ::poll(&readable, 1, 1);
    return true;
}

} // namespace

TTcpPeer TTcpPeer::Connect(std::uint16_t port, bool nagle) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Fail("socket");
    }
    // The descriptor gets its owner before connect, so a throw below closes it; the exception has
    // copied errno by then.
    TTcpPeer peer(fd);
    const sockaddr_in address = Loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        Fail("connect");
    }
    const int no_delay = nagle ? 0 : 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
    return peer;
}

TTcpPeer::TTcpPeer(int connected_fd) : fd(connected_fd) {}

TTcpPeer::~TTcpPeer() {
    Close();
}

// The source is left at -1, so its destructor does not close the descriptor that moved here.
TTcpPeer::TTcpPeer(TTcpPeer&& other) noexcept : fd(std::exchange(other.fd, -1)), received(std::move(other.received)) {}

TTcpPeer& TTcpPeer::operator=(TTcpPeer&& other) noexcept {
    if (this != &other) {
        Close();
        fd = std::exchange(other.fd, -1);
        received = std::move(other.received);
    }
    return *this;
}

void TTcpPeer::Close() {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

void TTcpPeer::Send(const std::string& bytes, bool one_byte_each) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t size = one_byte_each ? 1 : bytes.size() - done;
        // send may take fewer bytes than offered, so done advances by what it took. MSG_NOSIGNAL
        // makes a closed connection an EPIPE error instead of a SIGPIPE that would end the test
        // program.
        const ssize_t sent = ::send(fd, bytes.data() + done, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0) {
            Fail("send");
        }
        done += static_cast<std::size_t>(sent);
    }
}

bool TTcpPeer::Drain() {
    char buffer[4096];
    for (;;) {
        // The peer's sockets are made blocking, so each read asks not to wait; otherwise the event
        // loop would stall here.
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            received.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        // Zero is an orderly close. An error such as ECONNRESET counts as closed too; only
        // "nothing yet" and an interrupted call keep the connection open.
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
}

std::string TTcpPeer::AwaitBytes(std::size_t count, int timeout_msecs) {
    const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(timeout_msecs);
    while (Drain() && received.size() < count && WaitSlice(fd, deadline)) {
    }
    // With "abcde" received and a count of 3, this gives "abc" and keeps "de"; with fewer bytes
    // than count, substr gives them all.
    std::string bytes = received.substr(0, count);
    received.erase(0, bytes.size());
    return bytes;
}

bool TTcpPeer::AwaitClosed(int timeout_msecs) {
    const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(timeout_msecs);
    // Bytes that come before the close are kept in received, so AwaitBytes can still give them
    // afterwards.
    while (Drain()) {
        if (!WaitSlice(fd, deadline)) {
            return false;
        }
    }
    return true;
}

TTcpServer::TTcpServer(std::uint16_t on_port) : fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    if (fd < 0) {
        Fail("socket");
    }
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address = Loopback(on_port);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        Fail("listen");
    }
    // For on_port 0 the system chose the port during bind, and getsockname has written it into
    // address.
    port = ntohs(address.sin_port);
}

TTcpServer::~TTcpServer() {
    Close();
}

void TTcpServer::Close() {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

TTcpPeer TTcpServer::Accept(int timeout_msecs) {
    const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(timeout_msecs);
    for (;;) {
        const int accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0) {
            return TTcpPeer(accepted);
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            Fail("accept");
        }
        if (!WaitSlice(fd, deadline)) {
            // A time-out leaves errno at whatever the last call set, so the reason is put there
            // for Fail.
            errno = ETIMEDOUT;
            Fail("accept");
        }
    }
}
