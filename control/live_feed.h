#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include "control/http/http_connection.h"
#include "station/bench.h"

// Pushes the bench to the web pages that follow it over WebSockets (GET /api/v1/live): the state, as GET
// /api/v1/state gives it, at once and then whenever it changed, and each module's new exchange-log lines. Pushes
// come at most every kPushMsecs, only while a page follows, and are built from what the modules last published:
// a page never makes a module wait. A page that has not read what it was sent misses pushes until it has.
//
// A page proves itself with its first message, {"token": "..."}, unless its handshake carried the header
// "Authorization: Bearer <token>" or no token is needed; a wrong or missing token closes it with code 4401.
//
// The WebSocket is the feed's own (RFC 6455, on the connection's socket): it checks the handshake, reads each frame
// under the limits below while the bytes arrive, and reads a socket at most kSliceBytes at a time before the main
// thread's other sockets have their turn. A socket that has not proved itself is sent nothing but its close; the
// places of the pages and of the sockets still within their proof window are counted apart. A close that is not
// written and answered within kCloseMsecs ends the connection at once.
class TLiveFeed : public QObject {
    Q_OBJECT

public:
    static constexpr int kPushMsecs = 250;
    // Pages that have proved themselves.
    static constexpr int kMostPages = 16;
    // Sockets within their proof window; one more closes the oldest of them (1013).
    static constexpr int kMostWaiting = 16;
    static constexpr int kProofMsecs = 5'000;
    // What may wait unsent to one socket. Over it the socket is not read and misses pushes; one that stays over it
    // for kStuckMsecs is cut off.
    static constexpr qint64 kWriteBudget = qint64{256} * 1024;
    static constexpr int kStuckMsecs = 30'000;
    // A client's own messages are its proof and nothing else: short (1009 beyond), and few (1008 beyond either
    // count in a second).
    static constexpr qint64 kLargestMessage = 4096;
    static constexpr int kMostFramesPerSecond = 100;
    static constexpr int kMostControlFramesPerSecond = 10;
    static constexpr int kCloseMsecs = 1'000;
    static constexpr qint64 kSliceBytes = qint64{16} * 1024;
    static constexpr std::uint16_t kCloseUnauthorized = 4401;

    struct THooks {
        std::function<QJsonObject()> state;
        // Whether a token is needed, and whether one is right.
        std::function<bool()> needs_token;
        std::function<bool(const QByteArray&)> token_is_right;
    };

    TLiveFeed(TBench& bench, THooks hooks, QObject* parent = nullptr);
    ~TLiveFeed() override;

    // A request for the feed's WebSocket that the Host and Origin rules let in: the feed takes the connection's
    // socket, its handshake still unread in it, and answers 101; or it gives the answer that refuses the handshake
    // (400: not HTTP/1.1, no or a malformed Sec-WebSocket-Key, a Sec-WebSocket-Version other than 13).
    std::optional<THttpAnswer> Adopt(THttpConnection& connection, const THttpRequest& request);
    // The pages that follow and the sockets within their proof window.
    int Pages() const;

private:
    struct TPage;
    enum class TState { Waiting, Following, Closing, Gone };
    // What reading a frame came to: it needs more bytes, it was taken, or the socket is not to be read on.
    enum class TFrameResult { More, Taken, Stop };

    void Read(TPage& page);
    void ReadLater(TPage& page);
    TFrameResult TakeFrame(TPage& page, qint64& budget);
    TFrameResult SkipWhileClosing(TPage& page, qint64& budget);
    void TakeMessage(TPage& page);
    void TakeClose(TPage& page, const QByteArray& payload);
    void Prove(TPage& page, const QByteArray& message);
    void Admit(TPage& page);
    void Push();
    void PushTo(TPage& page, const QByteArray& state);
    void Send(TPage& page, int opcode, const QByteArray& payload);
    void Written(TPage& page);
    void Close(TPage& page, std::uint16_t code, const QString& reason);
    void Hangup(TPage& page);
    void Drop(TPage& page);
    void Sweep();
    int Count(TState state) const;

    TBench& bench;
    THooks hooks;
    QTimer push_timer;
    std::vector<std::unique_ptr<TPage>> pages;
    bool sweeping = false;
    std::uint64_t closes = 0; // closes begun, to find the oldest under way
};
