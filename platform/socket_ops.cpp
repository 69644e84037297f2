/*
 * Turns raw POSIX calls into the steps of a network line's life: a host name becomes a list of
 * addresses, one of which is listened on or connected to, and the resulting connection is tuned,
 * named and written to. Connecting takes two steps: StartConnect leaves the attempt under way, and
 * ConnectOutcome tells its result once the socket is writable. Failures to resolve or to listen
 * throw TSerialError with a sentence for the operator, while connecting and sending hand the error
 * back. The descriptors returned belong to the caller.
 */
#include "platform/socket_ops.h"

#include <cerrno>
#include <cstring>

#include <QByteArray>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include "base/message_language.h"
#include "platform/posix_port.h"
#include "platform/serial_comm.h"

namespace {

// Keep-alive: the first probe after 10 s of silence, then every 5 s, 4 unanswered mean the peer is gone.
constexpr int kKeepIdleSecs = 10;
constexpr int kKeepIntervalSecs = 5;
// With the values above, a peer that falls silent is given up after 10 + 4 * 5 = 30 s.
constexpr int kKeepProbes = 4;
constexpr int kListenBacklog = 4;

// The result is dropped: an option the system refuses leaves the socket as it was, and the caller
// goes on. The value goes out as an int, so only options of that type fit here.
void SetOption(int fd, int level, int name, int value) {
    ::setsockopt(fd, level, name, &value, sizeof value);
}

QString AddressText(const sockaddr_storage& address) {
    char host[NI_MAXHOST] = {};
    char port[NI_MAXSERV] = {};
    // The length must match the family's own structure, not the larger sockaddr_storage; whatever
    // is not IPv6 is measured as IPv4.
    const auto length =
        static_cast<socklen_t>(address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
    // The numeric flags keep this from asking a name server, which could block, and make the port
    // plain digits for strtoul below.
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, port, sizeof port,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return {};
    }
    return QString::fromStdString(HostAndPort(host, static_cast<std::uint16_t>(std::strtoul(port, nullptr, 10))));
}

[[noreturn]] void Throw(const QString& text) {
    throw TSerialError(text.toStdString());
}

} // namespace

std::vector<TSocketAddress> ResolveHost(const QString& line, const TNetworkAddress& address) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver would list each address once for every type; AF_UNSPEC
    // above lets both IPv4 and IPv6 through.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (address.scheme == TNetworkScheme::Listen ? AI_PASSIVE : 0);
    addrinfo* found = nullptr;
    const std::string port = std::to_string(address.port);
    const int error = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
    if (error != 0) {
        // EAI_SYSTEM says only that the cause is in errno; the other codes have texts of their
        // own.
        const QString reason =
            error == EAI_SYSTEM ? SystemErrorText(errno) : QString::fromLocal8Bit(gai_strerror(error));
        Throw(socket_texts::UnknownHost(line, QString::fromStdString(address.host), reason));
    }
    std::vector<TSocketAddress> addresses;
    // The resolver's order of preference is kept. Each address is copied because the list is freed
    // below.
    for (const addrinfo* one = found; one != nullptr; one = one->ai_next) {
        TSocketAddress socket_address;
        std::memcpy(&socket_address.address, one->ai_addr, one->ai_addrlen);
        socket_address.length = one->ai_addrlen;
        addresses.push_back(socket_address);
    }
    ::freeaddrinfo(found);
    return addresses;
}

int ListenOn(const QString& line, const TSocketAddress& address) {
    const int fd = ::socket(address.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Throw(socket_texts::CannotListen(line, SystemErrorText(errno)));
    }
    // Must come before bind, which is the call that checks whether the port is free.
    SetOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0 ||
        ::listen(fd, kListenBacklog) != 0) {
        // Kept aside because close may change errno before the sentence is made.
        const int error = errno;
        ::close(fd);
        Throw(socket_texts::CannotListen(line, SystemErrorText(error)));
    }
    return fd;
}

int StartConnect(const TSocketAddress& address) {
    const int fd = ::socket(address.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // A non-blocking connect normally fails with EINPROGRESS, which here means the attempt is
    // under way and the descriptor is good.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0 &&
        errno != EINPROGRESS) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int ConnectOutcome(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR reads 0 while the attempt is still under way too, so ask only after the socket is
    // writable. Reading it also clears it: a second call would not repeat the error.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return errno;
    }
    return error;
}

void SetUpConnection(int fd) {
    SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    // These three replace the system-wide keep-alive times for this socket alone; Linux would by
    // default wait two hours before the first probe.
    SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdleSecs);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepIntervalSecs);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepProbes);
}

void AcknowledgeQuickly(int fd) {
    SetOption(fd, IPPROTO_TCP, TCP_QUICKACK, 1);
}

QString LocalAddressText(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {};
    }
    return AddressText(address);
}

QString PeerAddressText(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // Fails once the socket is no longer connected, so a peer to be named after a drop must be
    // asked for while the connection lives.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {};
    }
    return AddressText(address);
}

// No error does not mean all was sent: compare `done` with the size. Of 10 bytes with room for 6,
// `done` stops at 6, and a later call with the same bytes sends the other 4.
std::optional<QString> SendWhatFits(int fd, std::string_view bytes, std::size_t& done) {
    while (done < bytes.size()) {
        const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
        } else if (sent < 0 && errno == EINTR) {
            // A signal came before any byte was taken, so `done` still holds and the same send is
            // repeated.
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            // A send of 0 sets no errno, so EPIPE stands in for it.
            return SystemErrorText(sent == 0 ? EPIPE : errno);
        }
    }
    return std::nullopt;
}

namespace socket_texts {

QString UnknownHost(const QString& line, const QString& host, const QString& reason) {
    // One arg call fills all places at once, so a "%1" inside a host or a reason stays as it is.
    return InMessageLanguage(QStringLiteral("The line %1 names the host %2, which is not known: %3"),
                             QStringLiteral("Линия %1 указывает узел %2, который не найден: %3"))
        .arg(line, host, reason);
}

QString CannotListen(const QString& line, const QString& reason) {
    return InMessageLanguage(QStringLiteral("The line %1 cannot listen on its address: %2"),
                             QStringLiteral("Линия %1 не может ждать соединений на своём адресе: %2"))
        .arg(line, reason);
}

QString ConnectionDropped(const QString& line, const QString& peer, const QString& reason) {
    return InMessageLanguage(QStringLiteral("The line %1 lost its connection with %2: %3"),
                             QStringLiteral("Линия %1 потеряла соединение с %2: %3"))
        .arg(line, peer, reason);
}

QString MasterReplaced(const QString& line, const QString& old_peer, const QString& new_peer) {
    // The new peer, %3, is named before the old one, %2; the arguments below still go by number.
    return InMessageLanguage(QStringLiteral("The line %1 took a new master's connection from %3; the one from %2 "
                                            "was closed."),
                             QStringLiteral("Линия %1 приняла соединение нового мастера с %3; соединение с %2 "
                                            "закрыто."))
        .arg(line, old_peer, new_peer);
}

} // namespace socket_texts
