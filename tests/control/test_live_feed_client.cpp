// The control server's live feed as Qt's own WebSocket client on 127.0.0.1 sees it: what it pushes, the pages it
// refuses, the token it wants. Built only where the Qt has Qt WebSockets (not the Qt of the Windows build).
#include <array>
#include <functional>
#include <vector>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkRequest>
#include <QWebSocket>

#include <gtest/gtest.h>

#include "control/control_server.h"
#include "control/live_feed.h"
#include "station/station_control.h"
#include "tests/control/http_client.h"
#include "tests/control/http_server_test.h"
#include "tests/support/event_pump.h"

namespace {

// Connects a real QWebSocket to a control server and checks what the live feed sends, whom it
// turns away and how it closes. TFollower opens the socket and collects the pushed messages; a
// test then sends the token as the page's first message and waits for a push or a close. The waits
// pump events instead of blocking, because the socket reports through the event loop. The first
// two tests use the fixture's server, the last one starts its own with a token.
const std::array<QString, TBench::kModules> kMissingPorts = {QStringLiteral("/dev/talven-missing-port-1"),
                                                             QStringLiteral("/dev/talven-missing-port-2")};
constexpr int kWaitMsecs = 5000;

// A page following the live feed: the messages it has been pushed, and how it was closed.
struct TFollower {
    // Returns once the socket is connected, has an error or the wait runs out, so a caller must
    // check the state itself. The handler is connected before open(), so no early message is
    // missed. It captures this, which holds because a QWebSocket member makes the follower
    // impossible to copy or move.
    explicit TFollower(quint16 port, const QByteArray& origin = {}) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            messages.push_back(QJsonDocument::fromJson(text.toUtf8()).object());
        });
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/live").arg(port)));
        if (!origin.isEmpty()) {
            request.setRawHeader("Origin", origin);
        }
        socket.open(request);
        // -1 is QAbstractSocket::UnknownSocketError, which the socket reports while nothing has
        // gone wrong; any other value ends the wait early.
        PumpUntil([this] { return socket.state() == QAbstractSocket::ConnectedState || socket.error() != -1; },
                  kWaitMsecs);
    }

    // Searches all messages since the connection, so an older match counts too; without a
    // predicate the type alone decides.
    bool Has(const QString& type, const std::function<bool(const QJsonObject&)>& also = {}) const {
        for (const QJsonObject& message : messages) {
            if (message.value(QStringLiteral("type")) == type && (!also || also(message))) {
                return true;
            }
        }
        return false;
    }

    QWebSocket socket;
    std::vector<QJsonObject> messages;
};

} // namespace

TEST_F(HttpServerTest, TheLiveFeedPushesStateAndLogLines) {
    TFollower page(port, "http://127.0.0.1:" + QByteArray::number(port));
    ASSERT_EQ(page.socket.state(), QAbstractSocket::ConnectedState) << page.socket.errorString().toStdString();
    page.socket.sendTextMessage(QStringLiteral("{\"token\": \"\"}"));
    ASSERT_TRUE(PumpUntil([&] { return page.Has(QStringLiteral("state")); }, kWaitMsecs));
    const QJsonObject now = THttpClient(port).Get(QStringLiteral("/api/v1/state")).body;
    EXPECT_EQ(page.messages.front().value(QStringLiteral("type")), QStringLiteral("state"));
    EXPECT_EQ(page.messages.front().value(QStringLiteral("state")).toObject().value(QStringLiteral("inputs")),
              now.value(QStringLiteral("inputs")));

    THttpClient(port).Post(QStringLiteral("/api/v1/network"), R"({"constant": 2500})");
    EXPECT_TRUE(PumpUntil(
        [&] {
            // The predicate is needed because the first state already matches by type. The number
            // 2500 that was posted comes back as the text "2500".
            return page.Has(QStringLiteral("state"), [](const QJsonObject& m) {
                return m.value(QStringLiteral("state")).toObject().value(QStringLiteral("constant")) ==
                       QStringLiteral("2500");
            });
        },
        kWaitMsecs));
    const std::size_t pushed = page.messages.size();
    // Three push intervals give an unwanted repeat time to arrive; a message of any type would
    // change the count.
    PumpFor(3 * TLiveFeed::kPushMsecs);
    EXPECT_EQ(page.messages.size(), pushed); // nothing changed, nothing pushed
}

TEST_F(HttpServerTest, TheLiveFeedRefusesOtherPages) {
    TFollower other(port, "http://evil.example");
    EXPECT_NE(other.socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(server.LivePages(), 0);
}

TEST(HttpServerToken, TheLiveFeedWantsTheToken) {
    TBench bench{TBench::TThreads::Caller};
    TStationControl control{bench, StartUpInputs("."), kMissingPorts, {1, 2}, {}};
    TControlServer server{control, QLocale::c()};
    // Port 0 lets the system pick a free port, and Listen returns the one it got.
    const quint16 port = server.Listen(QHostAddress::LocalHost, 0, QStringLiteral("s3cret")).Value();

    TFollower wrong(port);
    // The handshake succeeds without a token: it is judged from the first message, so a refusal
    // shows as a close with its own code.
    ASSERT_EQ(wrong.socket.state(), QAbstractSocket::ConnectedState);
    wrong.socket.sendTextMessage(QStringLiteral("{\"token\": \"guess\"}"));
    EXPECT_TRUE(PumpUntil([&] { return wrong.socket.state() == QAbstractSocket::UnconnectedState; }, kWaitMsecs));
    EXPECT_EQ(static_cast<int>(wrong.socket.closeCode()), TLiveFeed::kCloseUnauthorized);
    EXPECT_FALSE(wrong.Has(QStringLiteral("state")));

    // The same server must still serve a page with the right token after it has closed the wrong
    // one.
    TFollower right(port);
    right.socket.sendTextMessage(QStringLiteral("{\"token\": \"s3cret\"}"));
    EXPECT_TRUE(PumpUntil([&] { return right.Has(QStringLiteral("state")); }, kWaitMsecs));
}
