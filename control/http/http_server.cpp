/*
 * Listens for clients and gives each accepted socket to a THttpConnection, or answers 503 when no
 * place can be freed. The listener's signal leads to Accept, which counts the entries of the open
 * list against both limits and calls MakeRoom or TurnAway as needed. An entry leaves that list
 * when its connection reports Finished.
 */
#include "control/http/http_server.h"

#include <algorithm>

#include "control/http/tcp_stream.h"

THttpServer::THttpServer(THttpHooks server_hooks, QObject* parent) : QObject(parent), hooks(std::move(server_hooks)) {
    connect(&tcp, &THttpListener::Accepted, this, &THttpServer::Accept);
}

TResult<quint16> THttpServer::Listen(const QHostAddress& address, quint16 port) {
    if (!tcp.listen(address, port)) {
        return MakeError(TErrorKind::Failed, QStringLiteral("The control interface cannot listen on %1 port %2: %3.")
                                                 .arg(address.toString())
                                                 .arg(port)
                                                 .arg(tcp.errorString())
                                                 .toStdString());
    }
    // Asked of the socket, because for port 0 the system has chosen the number.
    return tcp.serverPort();
}

void THttpServer::Accept(qintptr descriptor) {
    auto* stream = new TTcpStream(descriptor, this);
    const QHostAddress peer = stream->PeerAddress();
    const auto from_peer =
        std::count_if(open.begin(), open.end(), [&](const TOpen& other) { return other.peer == peer; });
    // The address limit is tested first, so a client at its limit displaces only its own
    // connection; that also lowers the total, so one freed place satisfies both limits.
    const bool room = from_peer >= kMostPerAddress                        ? MakeRoom(peer)
                      : static_cast<int>(open.size()) >= kMostConnections ? MakeRoom(QHostAddress())
                                                                          : true;
    if (!room) {
        TurnAway(stream);
        return;
    }
    auto* connection = new THttpConnection(stream, hooks, timeouts, this);
    open.push_back(TOpen{connection, peer});
    connect(connection, &THttpConnection::Finished, this, [this](THttpConnection* finished) {
        std::erase_if(open, [finished](const TOpen& entry) { return entry.connection == finished; });
        // The connection may still be inside its own signal, so its deletion waits for the event
        // loop.
        finished->deleteLater();
    });
}

bool THttpServer::MakeRoom(const QHostAddress& peer) {
    THttpConnection* oldest = nullptr;
    for (const TOpen& entry : open) {
        if ((peer.isNull() || entry.peer == peer) && entry.connection->MayGiveWay() &&
            (oldest == nullptr || entry.connection->LastReceived() < oldest->LastReceived())) {
            oldest = entry.connection;
        }
    }
    // GiveWay is called only after the loop, since the Finished handler erases from the list being
    // walked.
    if (oldest == nullptr) {
        return false;
    }
    oldest->GiveWay(); // finishes now: its place is free
    return true;
}

void THttpServer::TurnAway(TTcpStream* stream) {
    static const QByteArray body =
        QByteArrayLiteral("{\"error\":\"Too many connections are open; try again when one has closed.\"}");
    static const QByteArray busy =
        QByteArrayLiteral("HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json"
                          "\r\nConnection: close\r\nContent-Length: ") +
        QByteArray::number(body.size()) + "\r\n\r\n" + body;
    stream->Write(busy); // a few bytes: the system takes them at once
    // Close drops whatever Write could not send.
    stream->Close();
    stream->deleteLater();
}
