#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <QWebSocketServer>

#include "station/bench.h"

class QTcpSocket;
class QWebSocket;

// Pushes the bench to the web pages that follow it over WebSockets (GET /api/v1/live): the state, as GET
// /api/v1/state gives it, at once and then whenever it changed, and each module's new exchange-log lines. Pushes
// come at most every kPushMsecs, only while a page follows, and are built from what the modules last published:
// a page never makes a module wait. A page that has not read what it was sent misses pushes until it has.
//
// A page proves itself with its first message, {"token": "..."}, unless its handshake carried the header
// "Authorization: Bearer <token>" or no token is needed; a wrong or missing token closes it with code 4401.
class TLiveFeed : public QObject {
    Q_OBJECT

public:
    static constexpr int kPushMsecs = 250;
    static constexpr int kMostPages = 16;
    static constexpr int kProofMsecs = 5'000;
    static constexpr std::uint16_t kCloseUnauthorized = 4401;

    struct THooks {
        std::function<QJsonObject()> state;
        // Whether a token is needed, and whether one is right.
        std::function<bool()> needs_token;
        std::function<bool(const QByteArray&)> token_is_right;
    };

    TLiveFeed(TBench& bench, THooks hooks, QObject* parent = nullptr);
    ~TLiveFeed() override;

    // Takes a connection whose WebSocket handshake is still unread in it.
    void Adopt(QTcpSocket* socket);
    int Pages() const { return static_cast<int>(pages.size()); }

private:
    struct TPage;

    void Accept();
    void Prove(TPage& page, const QString& message);
    void Admit(TPage& page);
    void Push();
    void PushTo(TPage& page, const QByteArray& state);
    void Remove(QWebSocket* socket);

    TBench& bench;
    THooks hooks;
    QWebSocketServer server;
    QTimer push_timer;
    std::vector<std::unique_ptr<TPage>> pages;
};
