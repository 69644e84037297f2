#pragma once

#include <memory>

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include "base/result.h"
#include "control/http/http_connection.h"

// Accepts connections on one address and port and gives each to a THttpConnection with the server's hooks. At most
// kMostConnections are open at once: a connection beyond them is answered 503 and closed at once, without a byte of
// it read. Lives on the thread that made it.
class THttpServer : public QObject {
    Q_OBJECT

public:
    static constexpr int kMostConnections = 64;

    explicit THttpServer(THttpHooks hooks, QObject* parent = nullptr);

    // Listens on the address and port (0: any free one) and gives the port, or says why it cannot.
    TResult<quint16> Listen(const QHostAddress& address, quint16 port);
    bool IsListening() const { return tcp.isListening(); }
    void SetTimeouts(THttpTimeouts limits) { timeouts = limits; }
    int OpenConnections() const { return open; }

private:
    void Accept();
    void TurnAway(QTcpSocket* socket);

    THttpHooks hooks;
    THttpTimeouts timeouts;
    QTcpServer tcp;
    int open = 0;
};
