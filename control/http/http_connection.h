#pragma once

#include <cstdint>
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
class TTcpStream;

// One answer: its status, media type and bytes, header fields more where the status calls for them, and whether
// the connection closes after it.
struct THttpAnswer {
    THttpStatus status = THttpStatus::Ok;
    QByteArray content_type;
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers = {};
    bool close = false;
};

// How long a connection may take: a request must arrive whole within request_msecs of its first byte, and a
// connection with no request under way is closed idle_msecs after the last byte its client sent, whatever was
// answered since (so is one whose client leaves more than THttpConnection::kWriteBudget of answers unread).
struct THttpTimeouts {
    int request_msecs = 10'000;
    int idle_msecs = 30'000;
};

class THttpConnection;

// What the server does with a request that arrived whole. The handler answers it through the connection, at once
// or later; until it does, the connection reads no further request. The upgrade hook sees a request that asks for a
// WebSocket before its head is taken: it takes the socket (TakeSocket) and gives nothing, or gives the answer that
// refuses it. The head hook sees a request that expects "100 Continue" before its body comes: it gives the refusal
// the head alone already decides (the body is then never read and the connection closes), or none, and the client
// is told to go on.
struct THttpHooks {
    std::function<void(THttpConnection&, const THttpRequest&)> handle;
    std::function<std::optional<THttpAnswer>(THttpConnection&, const THttpRequest&)> upgrade;
    std::function<std::optional<THttpAnswer>(const THttpRequest&)> refuse_head = {};
};

// One client's connection. It reads each request under the limits while the bytes arrive (THttpLimits), refuses
// what breaks them or the protocol and closes then, answers in order, honours "Connection: close" and HTTP/1.0,
// answers what came before the client shut its writing side and closes then, answers nothing more while its client
// leaves more than kWriteBudget of answers unread (and holds no more than a head's worth of what it sends meanwhile),
// and closes on the time-outs. Lives on the server's thread.
class THttpConnection : public QObject {
    Q_OBJECT

public:
    // Answers a client leaves unread beyond this stop the connection from answering further requests until they
    // have gone; the answer that crossed it is kept whole (the largest, a module's whole log, is some 700 KiB).
    static constexpr qint64 kWriteBudget = qint64{128} * 1024;

    // The connection takes the stream as its child.
    THttpConnection(TTcpStream* stream, THttpHooks hooks, THttpTimeouts timeouts, QObject* parent = nullptr);

    // The answer to the request last handed to the handler.
    void Answer(const THttpAnswer& answer);
    // For an upgrade: the connection gives its connection away as a socket, with the request still unread in it,
    // and finishes.
    QTcpSocket* TakeSocket();

    // For the server's choice when a newcomer finds no place: no request of it is being answered (it is idle, half
    // a request has come, or it is closing), and when its client last sent a byte (a steady clock's milliseconds).
    bool MayGiveWay() const;
    std::int64_t LastReceived() const { return last_received; }
    // Closes at once and finishes.
    void GiveWay();

signals:
    // The client has gone or the connection was closed; the connection may be deleted now.
    void Finished(THttpConnection* connection);

private:
    enum class TPhase { Head, Body, Waiting, Closing, Done };

    void ProcessInput();
    void Received();
    bool ReadHead();
    bool ReadBody();
    void Refuse(const THttpRefusal& refusal);
    void Close();
    void Drain();
    void Write(const THttpAnswer& answer, bool closing);
    void Update();
    void TimedOut();
    void Finish();

    TTcpStream* stream;
    THttpHooks hooks;
    THttpTimeouts timeouts;
    QTimer timer;
    TPhase phase = TPhase::Head;
    THttpRequest request;
    bool processing = false;
    bool needs_bytes = false; // the request under way waits for bytes still to come
    std::optional<std::int64_t> request_began;
    std::int64_t last_received = 0;
    std::int64_t closing_began = 0;
    qint64 linger_left = 0;
    bool keeps_alive = true;   // of the request being answered
    bool without_body = false; // a HEAD request: the answer's fields only
};
