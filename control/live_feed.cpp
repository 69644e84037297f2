#include "control/live_feed.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QWebSocket>

#include "control/http/http_request.h"
#include "control/json/json_fields.h"

namespace {

// A page that leaves this much unread misses pushes until it has read it.
constexpr qint64 kMostUnsent = qint64{1024} * 1024;
// The close code of "try again later" (RFC 6455's registry), which Qt does not name.
constexpr int kCloseTryAgainLater = 1013;
// A page's own messages are its proof and nothing else: short.
constexpr quint64 kLargestMessage = 4096;

QByteArray Compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

struct TLiveFeed::TPage {
    QWebSocket* socket = nullptr;
    bool admitted = false;
    QByteArray last_state;
    std::array<std::uint64_t, TBench::kModules> next_line{};
    QTimer proof_timer;
};

TLiveFeed::TLiveFeed(TBench& followed, THooks feed_hooks, QObject* parent)
    : QObject(parent), bench(followed), hooks(std::move(feed_hooks)),
      server(QStringLiteral("simulator-talven"), QWebSocketServer::NonSecureMode) {
    server.setMaxPendingConnections(kMostPages);
    connect(&server, &QWebSocketServer::newConnection, this, &TLiveFeed::Accept);
    push_timer.setInterval(kPushMsecs);
    connect(&push_timer, &QTimer::timeout, this, &TLiveFeed::Push);
}

TLiveFeed::~TLiveFeed() {
    for (const auto& page : pages) {
        page->socket->disconnect(this);
        page->socket->abort();
        delete page->socket;
    }
}

void TLiveFeed::Adopt(QTcpSocket* socket) {
    server.handleConnection(socket);
}

void TLiveFeed::Accept() {
    while (QWebSocket* socket = server.nextPendingConnection()) {
        socket->setMaxAllowedIncomingMessageSize(kLargestMessage);
        socket->setMaxAllowedIncomingFrameSize(kLargestMessage);
        if (static_cast<int>(pages.size()) >= kMostPages) {
            socket->close(static_cast<QWebSocketProtocol::CloseCode>(kCloseTryAgainLater),
                          QStringLiteral("Too many pages follow the bench."));
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        auto page = std::make_unique<TPage>();
        page->socket = socket;
        TPage& added = *page;
        pages.push_back(std::move(page));
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, &added](const QString& message) { Prove(added, message); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { Remove(socket); });
        const QByteArray authorization = socket->request().rawHeader("Authorization");
        const QByteArray bearer = BearerToken(authorization);
        if (!hooks.needs_token() || (!bearer.isEmpty() && hooks.token_is_right(bearer))) {
            Admit(added);
            continue;
        }
        added.proof_timer.setSingleShot(true);
        connect(&added.proof_timer, &QTimer::timeout, this, [socket] {
            socket->close(static_cast<QWebSocketProtocol::CloseCode>(kCloseUnauthorized),
                          QStringLiteral("No token came within 5 s."));
        });
        added.proof_timer.start(kProofMsecs);
    }
}

// The first message a page sends is {"token": "..."}; later ones are not read.
void TLiveFeed::Prove(TPage& page, const QString& message) {
    if (page.admitted) {
        return;
    }
    const QJsonObject proof = QJsonDocument::fromJson(message.toUtf8()).object();
    const QByteArray token = proof.value(QStringLiteral("token")).toString().toUtf8();
    if (!hooks.needs_token() || (!token.isEmpty() && hooks.token_is_right(token))) {
        page.proof_timer.stop();
        Admit(page);
        return;
    }
    page.socket->close(static_cast<QWebSocketProtocol::CloseCode>(kCloseUnauthorized),
                       QStringLiteral("The token is wrong or missing."));
}

void TLiveFeed::Admit(TPage& page) {
    page.admitted = true;
    PushTo(page, Compact(QJsonObject{{QStringLiteral("type"), QStringLiteral("state")},
                                     {QStringLiteral("state"), hooks.state()}}));
    if (!push_timer.isActive()) {
        push_timer.start();
    }
}

void TLiveFeed::Push() {
    const bool anyone = std::any_of(pages.begin(), pages.end(), [](const auto& page) { return page->admitted; });
    if (!anyone) {
        push_timer.stop();
        return;
    }
    const QByteArray state = Compact(
        QJsonObject{{QStringLiteral("type"), QStringLiteral("state")}, {QStringLiteral("state"), hooks.state()}});
    for (const auto& page : pages) {
        if (page->admitted) {
            PushTo(*page, state);
        }
    }
}

void TLiveFeed::PushTo(TPage& page, const QByteArray& state) {
    if (page.socket->bytesToWrite() > kMostUnsent) {
        return;
    }
    if (state != page.last_state) {
        page.socket->sendTextMessage(QString::fromUtf8(state));
        page.last_state = state;
    }
    for (int k = 0; k < TBench::kModules; ++k) {
        std::uint64_t& next = page.next_line[static_cast<std::size_t>(k)];
        const TLogSlice slice = bench.LogSlice(k, next);
        if (slice.lines.empty() && slice.count == next) {
            continue;
        }
        page.socket->sendTextMessage(QString::fromUtf8(Compact(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("log")},
            {QStringLiteral("module"), k + 1},
            {QStringLiteral("from"), static_cast<qint64>(next)},
            {QStringLiteral("first"), static_cast<qint64>(slice.count - slice.lines.size())},
            {QStringLiteral("next"), static_cast<qint64>(slice.count)},
            {QStringLiteral("lines"), Strings(slice.lines)},
        })));
        next = slice.count;
    }
}

void TLiveFeed::Remove(QWebSocket* socket) {
    const auto found =
        std::find_if(pages.begin(), pages.end(), [socket](const auto& page) { return page->socket == socket; });
    if (found != pages.end()) {
        pages.erase(found);
    }
    socket->disconnect(this);
    socket->deleteLater();
}
