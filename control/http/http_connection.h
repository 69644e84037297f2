#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include "control/http/http_head.h"
#include "control/http/http_request.h"

class QTcpSocket;

// One answer: its status, media type and bytes, header fields more where the status calls for them, and whether
// the connection closes after it.
struct THttpAnswer {
    THttpStatus status = THttpStatus::Ok;
    QByteArray content_type;
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers = {};
    bool close = false;
};

// How long a connection may take: a request must arrive whole within request_msecs of its first byte, and an
// open connection with no request under way (or with answers its client does not read) is closed after
// idle_msecs.
struct THttpTimeouts {
    int request_msecs = 10'000;
    int idle_msecs = 30'000;
};

class THttpConnection;

// What the server does with a request that arrived whole. The handler answers it through the connection, at once
// or later; until it does, the connection reads nothing more. The upgrade hook sees a request that asks for a
// WebSocket before its head is read off the socket: it takes the socket (TakeSocket) and gives nothing, or gives
// the answer that refuses it. The head hook sees a request that expects "100 Continue" before its body comes: it
// gives the refusal the head alone already decides (the body is then never read and the connection closes), or
// none, and the client is told to go on.
struct THttpHooks {
    std::function<void(THttpConnection&, const THttpRequest&)> handle;
    std::function<std::optional<THttpAnswer>(THttpConnection&, const THttpRequest&)> upgrade;
    std::function<std::optional<THttpAnswer>(const THttpRequest&)> refuse_head = {};
};

// One client's connection. It reads each request under the limits while the bytes arrive (THttpLimits), refuses
// what breaks them or the protocol and closes then, answers in order, honours "Connection: close" and HTTP/1.0,
// stops reading while its client leaves answers unread, and closes on the time-outs. Lives on the server's thread.
class THttpConnection : public QObject {
    Q_OBJECT

public:
    // The connection takes the socket as its child.
    THttpConnection(QTcpSocket* socket, THttpHooks hooks, THttpTimeouts timeouts, QObject* parent = nullptr);

    // The answer to the request last handed to the handler.
    void Answer(const THttpAnswer& answer);
    // For an upgrade: the connection lets go of its socket, with the request still unread in it, and finishes.
    QTcpSocket* TakeSocket();

signals:
    // The client has gone or the connection was closed; the connection may be deleted now.
    void Finished(THttpConnection* connection);

private:
    enum class TPhase { Head, Body, Waiting, Closing, Done };
    enum class TTimer { Idle, Request, Linger };

    void ProcessInput();
    bool ReadHead();
    bool ReadBody();
    void Refuse(const THttpRefusal& refusal);
    void Close(bool linger);
    void Discard();
    void Hangup();
    void Write(const THttpAnswer& answer, bool closing);
    void ArmTimer(TTimer kind);
    void TimedOut();
    void Finish();

    QTcpSocket* socket;
    THttpHooks hooks;
    THttpTimeouts timeouts;
    QTimer timer;
    TTimer timer_kind = TTimer::Idle;
    TPhase phase = TPhase::Head;
    THttpRequest request;
    bool processing = false;
    qint64 linger_left = 0;
    bool keeps_alive = true;   // of the request being answered
    bool without_body = false; // a HEAD request: the answer's fields only
};
