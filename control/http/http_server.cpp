#include "control/http/http_server.h"

#include <QTcpSocket>

THttpServer::THttpServer(THttpHooks server_hooks, QObject* parent) : QObject(parent), hooks(std::move(server_hooks)) {
    connect(&tcp, &QTcpServer::newConnection, this, &THttpServer::Accept);
}

TResult<quint16> THttpServer::Listen(const QHostAddress& address, quint16 port) {
    if (!tcp.listen(address, port)) {
        return MakeError(TErrorKind::Failed, QStringLiteral("The control interface cannot listen on %1 port %2: %3.")
                                                 .arg(address.toString())
                                                 .arg(port)
                                                 .arg(tcp.errorString())
                                                 .toStdString());
    }
    return tcp.serverPort();
}

void THttpServer::Accept() {
    while (QTcpSocket* socket = tcp.nextPendingConnection()) {
        if (open >= kMostConnections) {
            TurnAway(socket);
            continue;
        }
        ++open;
        auto* connection = new THttpConnection(socket, hooks, timeouts, this);
        connect(connection, &THttpConnection::Finished, this, [this](THttpConnection* finished) {
            --open;
            finished->deleteLater();
        });
    }
}

void THttpServer::TurnAway(QTcpSocket* socket) {
    static const QByteArray body =
        QByteArrayLiteral("{\"error\":\"Too many connections are open; try again when one has closed.\"}");
    static const QByteArray busy =
        QByteArrayLiteral("HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json"
                          "\r\nConnection: close\r\nContent-Length: ") +
        QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket->setParent(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->write(busy);
    socket->disconnectFromHost();
}
