#include "control/http/tcp_stream.h"

#include <algorithm>

#include <QMetaObject>
#include <QSocketNotifier>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// The system's socket calls as one set: Windows names a few of them otherwise and reports its errors elsewhere.
#ifdef Q_OS_WIN
using TSocket = SOCKET;
using TLength = int;
constexpr int kShutWrite = SD_SEND;
constexpr int kNoSignal = 0;

bool WouldBlock() {
    const int error = WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAEINTR;
}

void CloseDescriptor(qintptr descriptor) {
    closesocket(static_cast<TSocket>(descriptor));
}

void MakeNonBlocking(qintptr descriptor) {
    u_long on = 1;
    ioctlsocket(static_cast<TSocket>(descriptor), FIONBIO, &on);
}
#else
using TSocket = int;
using TLength = std::size_t;
constexpr int kShutWrite = SHUT_WR;
#ifdef MSG_NOSIGNAL
constexpr int kNoSignal = MSG_NOSIGNAL; // a client gone must not raise SIGPIPE in the program
#else
constexpr int kNoSignal = 0;
#endif

bool WouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

void CloseDescriptor(qintptr descriptor) {
    ::close(static_cast<TSocket>(descriptor));
}

void MakeNonBlocking(qintptr descriptor) {
    const int flags = ::fcntl(static_cast<TSocket>(descriptor), F_GETFL);
    ::fcntl(static_cast<TSocket>(descriptor), F_SETFL, flags | O_NONBLOCK);
#ifdef SO_NOSIGPIPE
    int on = 1;
    ::setsockopt(static_cast<TSocket>(descriptor), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
}
#endif

QHostAddress PeerOf(qintptr descriptor) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(static_cast<TSocket>(descriptor), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {};
    }
    QHostAddress peer(reinterpret_cast<const sockaddr*>(&address));
    bool mapped = false;
    const quint32 v4 = peer.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4) : peer;
}

} // namespace

TTcpStream::TTcpStream(qintptr socket, QObject* parent) : QObject(parent), descriptor(socket) {
    MakeNonBlocking(descriptor);
    int on = 1;
    ::setsockopt(static_cast<TSocket>(descriptor), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                 sizeof on);
    // The system's own buffer of what goes out is kept to kSystemSendBuffer: left to grow, it takes megabytes for a
    // client that never reads (a loopback connection's especially), and the owner's budget of unsent answers would
    // only start counting beyond them.
    int send_buffer = kSystemSendBuffer;
    ::setsockopt(static_cast<TSocket>(descriptor), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&send_buffer),
                 sizeof send_buffer);
    peer = PeerOf(descriptor);
    read_notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    write_notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Write);
    connect(read_notifier.get(), &QSocketNotifier::activated, this, &TTcpStream::ReadAvailable);
    connect(write_notifier.get(), &QSocketNotifier::activated, this, [this] {
        if (SendKept()) {
            emit BytesSent();
        }
    });
    UpdateNotifiers();
}

TTcpStream::~TTcpStream() {
    read_notifier.reset();
    write_notifier.reset();
    if (descriptor >= 0) {
        CloseDescriptor(descriptor);
    }
}

void TTcpStream::Take(qsizetype count) {
    received.remove(0, std::min(count, received.size()));
    UpdateNotifiers();
}

void TTcpStream::SetReadLimit(qsizetype limit) {
    read_limit = limit;
    UpdateNotifiers();
}

void TTcpStream::ReadAvailable() {
    const qsizetype room = read_limit - received.size();
    if (descriptor < 0 || peer_finished || room <= 0) {
        UpdateNotifiers();
        return;
    }
    // Through a buffer of the stack: what is held grows by what came, not by what might have.
    char chunk[16 * 1024];
    const auto got = ::recv(static_cast<TSocket>(descriptor), chunk,
                            static_cast<TLength>(std::min<qsizetype>(room, sizeof chunk)), 0);
    if (got > 0) {
        received.append(chunk, static_cast<qsizetype>(got));
    }
    if (got < 0) {
        if (!WouldBlock()) {
            Close(); // reset, or another failure: the connection is gone
        }
        return;
    }
    if (got == 0) {
        peer_finished = true;
        UpdateNotifiers();
    }
    emit BytesReceived();
}

void TTcpStream::Write(const QByteArray& bytes) {
    if (descriptor < 0 || bytes.isEmpty()) {
        return;
    }
    // Sent at once where the system takes it: an answer does not wait for the event loop's next round.
    qsizetype sent = 0;
    if (kept.empty()) {
        while (sent < bytes.size()) {
            const auto count = ::send(static_cast<TSocket>(descriptor), bytes.constData() + sent,
                                      static_cast<TLength>(bytes.size() - sent), kNoSignal);
            if (count < 0) {
                if (!WouldBlock()) {
                    Close();
                    return;
                }
                break;
            }
            sent += count;
        }
    }
    if (sent < bytes.size()) {
        // What is kept is a copy of just the rest: an answer's spare capacity is not held with it.
        kept.emplace_back(bytes.constData() + sent, bytes.size() - sent);
        unsent += bytes.size() - sent;
    }
    if (kept.empty() && shutdown_wanted && !shut_down) {
        shut_down = true;
        ::shutdown(static_cast<TSocket>(descriptor), kShutWrite);
    }
    UpdateNotifiers();
}

bool TTcpStream::SendKept() {
    const qint64 before = unsent;
    while (descriptor >= 0 && !kept.empty()) {
        const QByteArray& front = kept.front();
        const qsizetype left = front.size() - kept_offset;
        const auto sent = ::send(static_cast<TSocket>(descriptor), front.constData() + kept_offset,
                                 static_cast<TLength>(left), kNoSignal);
        if (sent < 0) {
            if (!WouldBlock()) {
                Close();
                return false;
            }
            break;
        }
        unsent -= sent;
        kept_offset += sent;
        if (kept_offset == front.size()) {
            kept.pop_front();
            kept_offset = 0;
        }
    }
    if (descriptor >= 0 && kept.empty() && shutdown_wanted && !shut_down) {
        shut_down = true;
        ::shutdown(static_cast<TSocket>(descriptor), kShutWrite);
    }
    UpdateNotifiers();
    return unsent != before;
}

void TTcpStream::ShutdownWriting() {
    shutdown_wanted = true;
    SendKept();
}

void TTcpStream::Close() {
    if (descriptor < 0) {
        return;
    }
    read_notifier.reset();
    write_notifier.reset();
    CloseDescriptor(descriptor);
    descriptor = -1;
    kept.clear();
    unsent = 0;
    QMetaObject::invokeMethod(this, &TTcpStream::Closed, Qt::QueuedConnection);
}

qintptr TTcpStream::Release() {
    const qintptr released = descriptor;
    read_notifier.reset();
    write_notifier.reset();
    descriptor = -1;
    kept.clear();
    unsent = 0;
    return released;
}

void TTcpStream::UpdateNotifiers() {
    if (descriptor < 0) {
        return;
    }
    read_notifier->setEnabled(!peer_finished && received.size() < read_limit);
    write_notifier->setEnabled(!kept.empty());
}
