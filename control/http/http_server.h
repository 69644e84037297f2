#pragma once

#include <cstdint>
#include <vector>

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include "base/result.h"
#include "control/http/http_connection.h"

class TTcpStream;

// The listening socket: hands over each accepted connection's descriptor, for a TTcpStream of its own.
class THttpListener : public QTcpServer {
    Q_OBJECT

public:
    using QTcpServer::QTcpServer;

signals:
    void Accepted(qintptr descriptor);

protected:
    void incomingConnection(qintptr descriptor) override { emit Accepted(descriptor); }
};

// Accepts connections on one address and port and gives each to a THttpConnection with the server's hooks. At most
// kMostConnections are open at once, and at most kMostPerAddress from one client address. A newcomer that finds no
// place takes the place of the connection (of its own address when that one is full) whose client has sent nothing
// for the longest while and of which no request is being answered: an idle one, half a request or one closing. Only
// when every place is answering a request is it answered 503 and closed at once, without a byte of it read. Lives
// on the thread that made it.
class THttpServer : public QObject {
    Q_OBJECT

public:
    static constexpr int kMostConnections = 64;
    static constexpr int kMostPerAddress = 16;

    explicit THttpServer(THttpHooks hooks, QObject* parent = nullptr);

    // Listens on the address and port (0: any free one) and gives the port, or says why it cannot.
    TResult<quint16> Listen(const QHostAddress& address, quint16 port);
    bool IsListening() const { return tcp.isListening(); }
    void SetTimeouts(THttpTimeouts limits) { timeouts = limits; }
    int OpenConnections() const { return static_cast<int>(open.size()); }

private:
    struct TOpen {
        THttpConnection* connection;
        QHostAddress peer;
    };

    void Accept(qintptr descriptor);
    // Closes the connection that gives way to a newcomer, of the address given (any when null); false when none may.
    bool MakeRoom(const QHostAddress& peer);
    void TurnAway(TTcpStream* stream);

    THttpHooks hooks;
    THttpTimeouts timeouts;
    THttpListener tcp;
    std::vector<TOpen> open;
};
