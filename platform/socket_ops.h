#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include <sys/socket.h>

#include "platform/line_address.h"

// The POSIX socket calls of a network line, and the sentences of their failures. Every descriptor is non-blocking
// and closed across exec.

// One address a host name resolved to.
struct TSocketAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
};

// The addresses of the host, for a stream to its port; throws TSerialError naming the line when the host is not
// known. Blocks while the resolver works (at a module's start only).
std::vector<TSocketAddress> ResolveHost(const QString& line, const TNetworkAddress& address);

// A socket listening on the address (SO_REUSEADDR, so that a bench started again at once gets its port back);
// throws TSerialError naming the line when it cannot (the address in use, not this machine's).
int ListenOn(const QString& line, const TSocketAddress& address);

// A socket connecting to the address, the connection under way or made; -1 with errno when it failed at once.
int StartConnect(const TSocketAddress& address);
// The outcome of a connection under way once its socket is writable: 0 when made, else the error number.
int ConnectOutcome(int fd);

// A connection as a module's line wants it: TCP_NODELAY (a reply goes out whole at once), keep-alive probes that
// find a vanished peer within half a minute.
void SetUpConnection(int fd);
// TCP_QUICKACK: the next segments are acknowledged at once, so that a peer with Nagle on sends its next byte
// without waiting for our delayed acknowledgement. Linux drops it after a while: set after every read.
void AcknowledgeQuickly(int fd);

// "127.0.0.1:40123", "[::1]:5000": the local or the far address of a socket; empty when unknown.
QString LocalAddressText(int fd);
QString PeerAddressText(int fd);

// Sends bytes from `done` on until all are sent or the socket's buffer is full, moving `done` on; the system's
// words when the connection failed. Never raises SIGPIPE.
std::optional<QString> SendWhatFits(int fd, std::string_view bytes, std::size_t& done);

// The sentences of a network line's life, each naming the line ("tcp:192.0.2.7:4001").
namespace socket_texts {
QString UnknownHost(const QString& line, const QString& host, const QString& reason);
QString CannotListen(const QString& line, const QString& reason);
QString ConnectionDropped(const QString& line, const QString& peer, const QString& reason);
QString MasterReplaced(const QString& line, const QString& old_peer, const QString& new_peer);
} // namespace socket_texts
