// The control server's HTTP as a raw client on 127.0.0.1 sees it: the limits, the time-outs, the connection cap,
// keep-alive and close, the page's files with their headers. The live feed over Qt's WebSocket client is in
// test_live_feed_client.cpp, built where the Qt has that client.
#include <memory>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTcpSocket>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <gtest/gtest.h>

#include "control/control_server.h"
#include "station/station_control.h"
#include "tests/control/http_client.h"
#include "tests/control/http_server_test.h"
#include "tests/support/event_pump.h"

namespace {

// One path for each module, as the station control wants them, naming no device expected on the
// machine.
const std::array<QString, TBench::kModules> kMissingPorts = {QStringLiteral("/dev/talven-missing-port-1"),
                                                             QStringLiteral("/dev/talven-missing-port-2")};
// The longest any wait may take, not a pause: a wait ends as soon as its condition holds. It has
// to stay well above the server's time-outs set in SetUp, or the tests that wait for a connection
// to be closed would give up too early.
constexpr int kWaitMsecs = 5000;

// One answer off the wire.
struct TRawAnswer {
    // Stays 0 when no whole answer came, so a missing answer fails a status check like a wrong
    // one.
    int status = 0;
    QByteArray head;
    QByteArray body;

    // Looks for the whole line between two line ends, so a longer value or a different case does
    // not match. It relies on the head keeping the line end of its last field, as TRawClient::Next
    // leaves it.
    bool HasField(const QByteArray& line) const { return head.contains("\r\n" + line + "\r\n"); }
};

// A client that writes bytes as given and reads answers as they come; from another loopback address when one is
// given (127.0.0.2 and on: a client of another machine, as the server counts them).
class TRawClient {
public:
    explicit TRawClient(quint16 port, const QHostAddress& from = QHostAddress()) {
        if (!from.isNull()) {
            socket.bind(from);
        }
        socket.connectToHost(QHostAddress::LocalHost, port);
        PumpUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; }, kWaitMsecs);
    }

    // The client shuts its writing side: the server sees the end of what it sends, and may still answer.
    void ShutdownWriting() {
#ifdef _WIN32
        ::shutdown(static_cast<SOCKET>(socket.socketDescriptor()), SD_SEND);
#else
        ::shutdown(static_cast<int>(socket.socketDescriptor()), SHUT_WR);
#endif
    }

    // Returns once the socket has passed the bytes on to the system. The server may not have read
    // them yet, so a test must still wait for their effect.
    void Send(const QByteArray& bytes) {
        socket.write(bytes);
        PumpUntil([this] { return socket.bytesToWrite() == 0; }, kWaitMsecs);
    }

    // The next whole answer (an interim 100 included), or status 0 when none came within the wait.
    TRawAnswer Next(int wait_msecs = kWaitMsecs) {
        // Filled only when an answer is complete; if the wait runs out it is returned as it is,
        // with status 0, and the bytes read so far stay in the buffer for a later call.
        TRawAnswer answer;
        PumpUntil(
            [&] {
                // The buffer outlives the call: when two answers arrive together, the second one
                // stays here for the next call.
                received += socket.readAll();
                const qsizetype end = received.indexOf("\r\n\r\n");
                if (end < 0) {
                    return false;
                }
                // Keeps the line end of the last field and drops only the blank line, so each
                // field, the last included, has a line end on both sides for HasField.
                const QByteArray head = received.first(end + 2);
                const qsizetype at = head.toLower().indexOf("\r\ncontent-length: ");
                // The text searched for is 18 bytes long, so the value starts at at + 18 and runs
                // to the next line end. For "HTTP/1.1 200 OK" followed by "Content-Length: 12", at
                // is 15, the value starts at 33 and the line ends at 35, which leaves the two
                // digits. Without the field the length counts as 0.
                const qsizetype length = at < 0 ? 0 : head.mid(at + 18, head.indexOf("\r\n", at + 2) - at - 18).toInt();
                // An interim 100 has no body, and an answer to HEAD may declare the length of a
                // body that is not sent. Waiting for those bytes would use up the whole wait.
                const bool bodiless = head.startsWith("HTTP/1.1 100") || answers_without_body;
                if (!bodiless && received.size() < end + 4 + length) {
                    return false;
                }
                answer.head = head;
                // The three digits that follow "HTTP/1.1 ", which is 9 bytes long.
                answer.status = head.mid(9, 3).toInt();
                answer.body = bodiless ? QByteArray() : received.mid(end + 4, length);
                // Takes out exactly this answer: the head, the 4 bytes that end it and the body.
                // Body bytes sent where none belong are left at the front and spoil the next
                // answer, which ExpectContinueAndHead relies on.
                received.remove(0, end + 4 + answer.body.size());
                return true;
            },
            wait_msecs);
        return answer;
    }

    bool ClosedWithin(int msecs) {
        return PumpUntil([this] { return socket.state() == QAbstractSocket::UnconnectedState; }, msecs);
    }
    bool Open() const { return socket.state() == QAbstractSocket::ConnectedState; }

    // Set by the test before it reads an answer to HEAD, since nothing in the answer itself tells
    // that its body is left out. It must be cleared again before an answer with a body is read.
    bool answers_without_body = false;

private:
    QTcpSocket socket;
    QByteArray received;
};

// The path goes out exactly as written, so "/../index.html" reaches the server without being
// tidied up on the way. Each field in `more` must bring its own line end.
QByteArray Get(const char* path, const QByteArray& more = {}) {
    return "GET " + QByteArray(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + more + "\r\n";
}

// The length is counted from the whole body. A test that cuts bytes off the result therefore gets
// a request that promises more than it sends.
QByteArray Post(const char* path, const QByteArray& body, const QByteArray& more = {}) {
    return "POST " + QByteArray(path) +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + more +
           "\r\n" + body;
}

} // namespace

// Each kind of wrong request gets its status and the connection closes: its framing can no longer be trusted.
TEST_F(HttpServerTest, RefusedRequestsAreAnsweredAndClosed) {
    struct TCase {
        const char* name;
        QByteArray bytes;
        int status;
    };
    // The first three rows break a limit before the request is complete, so the answer must not
    // wait for the rest. The last two break no limit and are ended by the time-out: the body
    // declares 18 bytes and only 13 of them arrive.
    const std::vector<TCase> cases = {
        {"body declared as 10^12 bytes",
         "POST /api/v1/network HTTP/1.1\r\nHost: 127.0.0.1\r\n"
         "Content-Length: 1000000000000\r\n\r\n" +
             QByteArray(100'000, 'x'),
         413},
        {"header line that never ends", "GET /api/v1/state HTTP/1.1\r\nX-Long: " + QByteArray(20'000, 'a'), 431},
        {"request line that never ends", "GET /" + QByteArray(20'000, 'a'), 414},
        {"two lengths",
         "POST /api/v1/stop HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\nContent-Length: 0\r\n\r\n{}", 400},
        {"no Host on HTTP/1.1", "GET /api/v1/state HTTP/1.1\r\n\r\n", 400},
        {"two Hosts", "GET /api/v1/state HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n", 400},
        {"absolute URL of another host", "GET http://evil.example/api/v1/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
         400},
        {"chunked body", "POST /api/v1/stop HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         501},
        {"half a head, then nothing", "GET /api/v1/state HTTP/1.1\r\nHost: 127.", 408},
        {"half a body, then nothing", Post("/api/v1/network", "{\"constant\": 1000}").chopped(5), 408},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The state is read through a connection of its own, since the raw one is closed after the
        // refusal. The same reading after the refusal must be equal: a refused request leaves no
        // trace on the bench.
        const QJsonObject before = QJsonDocument::fromJson(THttpClient(port).Get("/api/v1/state").raw).object();
        TRawClient client(port);
        client.Send(c.bytes);
        const TRawAnswer answer = client.Next();
        EXPECT_EQ(answer.status, c.status) << answer.head.toStdString();
        EXPECT_TRUE(answer.HasField("Connection: close"));
        EXPECT_TRUE(QJsonDocument::fromJson(answer.body).object().contains(QStringLiteral("error")));
        EXPECT_TRUE(client.ClosedWithin(kWaitMsecs));
        EXPECT_EQ(QJsonDocument::fromJson(THttpClient(port).Get("/api/v1/state").raw).object(), before);
    }
}

TEST_F(HttpServerTest, KeepAliveAnswersInOrderAndCloseIsHonoured) {
    TRawClient client(port);
    // Both requests leave in one write, so the second is already waiting while the first is
    // answered. The module number in each answer shows which request it belongs to.
    client.Send(Get("/api/v1/modules/1/counters") + Get("/api/v1/modules/2/counters"));
    EXPECT_EQ(QJsonDocument::fromJson(client.Next().body).object().value(QStringLiteral("module")), 1);
    EXPECT_EQ(QJsonDocument::fromJson(client.Next().body).object().value(QStringLiteral("module")), 2);
    EXPECT_TRUE(client.Open());

    client.Send(Get("/api/v1/state", "Connection: close\r\n"));
    const TRawAnswer last = client.Next();
    EXPECT_EQ(last.status, 200);
    EXPECT_TRUE(last.HasField("Connection: close"));
    EXPECT_TRUE(client.ClosedWithin(kWaitMsecs));

    // HTTP/1.0 without a Connection field: the server closes after the answer without being asked
    // to.
    TRawClient old(port);
    old.Send("GET /api/v1/state HTTP/1.0\r\n\r\n");
    EXPECT_EQ(old.Next().status, 200);
    EXPECT_TRUE(old.ClosedWithin(kWaitMsecs));
}

TEST_F(HttpServerTest, IdleConnectionsAreClosed) {
    // Two ways to be idle: a client that has not sent a byte, and one that has had its answer and
    // asks for nothing more. Both must be closed by the server, as neither client closes by
    // itself.
    TRawClient silent(port);
    EXPECT_TRUE(silent.ClosedWithin(kWaitMsecs));
    TRawClient after_one(port);
    after_one.Send(Get("/api/v1/state"));
    EXPECT_EQ(after_one.Next().status, 200);
    EXPECT_TRUE(after_one.ClosedWithin(kWaitMsecs));
}

QHostAddress Loopback(int last) {
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(last));
}

// The caps: 16 connections from one address, 64 in all. A newcomer takes the place of the connection whose client
// has sent nothing for the longest while (of its own address when that one is full), idle or half a request; only
// when every place is answering a request is it turned away with 503.
TEST(HttpServerCaps, ANewcomerTakesTheLongestSilentPlaceOrIsTurnedAway) {
    TBench bench{TBench::TThreads::Caller};
    TStationControl control{bench, StartUpInputs("."), kMissingPorts, {1, 2}, {}};
    TControlServer server{control, QLocale::c()};
    const quint16 port = server.Listen(QHostAddress::LocalHost, 0, QString()).Value();
    const auto open_become = [&](int count) {
        return PumpUntil([&] { return server.OpenConnections() == count; }, kWaitMsecs);
    };

    // One address: the 17th and those after it close the oldest ones, idle or half a request.
    std::vector<std::unique_ptr<TRawClient>> one_address;
    for (int k = 0; k < THttpServer::kMostPerAddress; ++k) {
        one_address.push_back(std::make_unique<TRawClient>(port));
        if (k % 2 == 1) {
            one_address.back()->Send("GET /api/v1/state HTTP/1.1\r\nHost: 12");
        }
        PumpFor(5); // each one's last byte after the one before
    }
    ASSERT_TRUE(open_become(THttpServer::kMostPerAddress));
    std::vector<std::unique_ptr<TRawClient>> newcomers;
    for (int k = 0; k < 4; ++k) {
        newcomers.push_back(std::make_unique<TRawClient>(port));
        newcomers.back()->Send(Get("/api/v1/modules/1/counters"));
        EXPECT_EQ(newcomers.back()->Next().status, 200);
        EXPECT_TRUE(one_address[static_cast<std::size_t>(k)]->ClosedWithin(kWaitMsecs)) << k;
        EXPECT_TRUE(one_address[static_cast<std::size_t>(k) + 1]->Open()) << k;
    }
    EXPECT_EQ(server.OpenConnections(), THttpServer::kMostPerAddress);
    one_address.clear();
    newcomers.clear();
    ASSERT_TRUE(open_become(0));

    // Four addresses fill every place; a fifth takes the place of the longest silent one.
    std::vector<std::unique_ptr<TRawClient>> everywhere;
    for (int k = 0; k < THttpServer::kMostConnections; ++k) {
        everywhere.push_back(std::make_unique<TRawClient>(port, Loopback(2 + k % 4)));
        PumpFor(1);
    }
    ASSERT_TRUE(open_become(THttpServer::kMostConnections));
    TRawClient fifth(port, Loopback(6));
    fifth.Send(Get("/api/v1/modules/2/counters"));
    EXPECT_EQ(fifth.Next().status, 200);
    EXPECT_TRUE(everywhere.front()->ClosedWithin(kWaitMsecs));
    EXPECT_TRUE(everywhere.back()->Open());
}

TEST(HttpServerCaps, WhenEveryPlaceIsAnsweringANewcomerIsTurnedAway) {
    std::vector<THttpConnection*> answering;
    THttpServer server(THttpHooks{[&](THttpConnection& connection, const THttpRequest&) {
                                      answering.push_back(&connection); // answered later, or never
                                  },
                                  {}});
    const quint16 port = server.Listen(QHostAddress::LocalHost, 0).Value();
    std::vector<std::unique_ptr<TRawClient>> held;
    for (int k = 0; k < THttpServer::kMostConnections; ++k) {
        held.push_back(std::make_unique<TRawClient>(port, Loopback(2 + k % 4)));
        held.back()->Send(Get("/"));
    }
    ASSERT_TRUE(PumpUntil([&] { return answering.size() == std::size_t{THttpServer::kMostConnections}; }, kWaitMsecs));
    TRawClient one_more(port, Loopback(6));
    EXPECT_EQ(one_more.Next().status, 503);
    EXPECT_TRUE(one_more.ClosedWithin(kWaitMsecs));
    TRawClient seventeenth(port, Loopback(2));
    EXPECT_EQ(seventeenth.Next().status, 503);

    // An answer frees nothing while its connection stays open for the next request; a close does.
    answering.front()->Answer(THttpAnswer{THttpStatus::Ok, "application/json", "{}", {}, true});
    ASSERT_TRUE(held.front()->ClosedWithin(kWaitMsecs));
    ASSERT_TRUE(PumpUntil([&] { return server.OpenConnections() < THttpServer::kMostConnections; }, kWaitMsecs));
    TRawClient again(port, Loopback(6));
    again.Send(Get("/"));
    EXPECT_TRUE(
        PumpUntil([&] { return answering.size() == std::size_t{THttpServer::kMostConnections} + 1; }, kWaitMsecs));
}

// A client that shuts its writing side after its requests still gets every answer, then the connection closes.
TEST_F(HttpServerTest, RequestsBeforeAHalfCloseAreAnsweredThenTheConnectionCloses) {
    TRawClient one(port);
    one.Send(Get("/api/v1/modules/1/counters"));
    one.ShutdownWriting();
    EXPECT_EQ(one.Next().status, 200);
    EXPECT_TRUE(one.ClosedWithin(kWaitMsecs));

    TRawClient two(port);
    two.Send(Get("/api/v1/modules/1/counters") + Post("/api/v1/network", R"({"constant": 700})"));
    two.ShutdownWriting();
    EXPECT_EQ(QJsonDocument::fromJson(two.Next().body).object().value(QStringLiteral("module")), 1);
    EXPECT_EQ(two.Next().status, 200);
    EXPECT_TRUE(two.ClosedWithin(kWaitMsecs));
    EXPECT_EQ(THttpClient(port).Get(QStringLiteral("/api/v1/state")).body.value(QStringLiteral("constant")), "700");

    TRawClient half(port); // half a request, and nothing more to come: closed without an answer
    half.Send("GET /api/v1/state HTTP/1.1\r\nHo");
    half.ShutdownWriting();
    EXPECT_TRUE(half.ClosedWithin(kWaitMsecs));
    EXPECT_EQ(half.Next(100).status, 0);
}

// The idle time counts from the last byte the client sent, not from the last answer: a client that sent its
// requests at once and then only reads, slowly, is closed once it has been silent for the idle time, however much
// of its answers is still to go.
TEST_F(HttpServerTest, AClientThatOnlyReadsIsClosedAnIdleTimeAfterItsLastByte) {
    QTcpSocket reader;
    reader.bind(QHostAddress::LocalHost);
    reader.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    reader.setReadBufferSize(4096);
    reader.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(PumpUntil([&] { return reader.state() == QAbstractSocket::ConnectedState; }, kWaitMsecs));
    QByteArray requests;
    while (requests.size() < THttpLimits::kHead) {
        requests += Get("/api/v1/state");
    }
    reader.write(requests);
    QElapsedTimer since_last_byte;
    PumpUntil([&] { return reader.bytesToWrite() == 0; }, kWaitMsecs);
    since_last_byte.start();
    qint64 read = 0;
    while (server.OpenConnections() > 0 && since_last_byte.elapsed() < 5000) {
        read += reader.read(1024).size();
        PumpFor(20);
    }
    EXPECT_EQ(server.OpenConnections(), 0) << read << " bytes read";
    EXPECT_LT(since_last_byte.elapsed(), 600 + 1000);
    EXPECT_GT(read, 0);
    EXPECT_EQ(reader.state(), QAbstractSocket::ConnectedState); // what the system took still comes, then the end
}

TEST_F(HttpServerTest, ExpectContinueAndHead) {
    TRawClient client(port);
    // The body is held back until the 100 has come, as the Expect field announces. The final
    // answer can only follow the two bytes sent after it.
    client.Send("POST /api/v1/stop HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\n");
    EXPECT_EQ(client.Next().status, 100);
    client.Send("{}");
    EXPECT_EQ(client.Next().status, 409); // stopped already

    TRawClient head(port);
    head.answers_without_body = true;
    head.Send("HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const TRawAnswer answer = head.Next();
    EXPECT_EQ(answer.status, 200);
    // Uses the same connection on purpose: had the HEAD answer brought a body, its bytes would
    // stand in front of this answer and its status could not be read.
    head.Send(Get("/api/v1/modules/1/counters"));
    head.answers_without_body = false;
    EXPECT_EQ(head.Next().status, 200); // nothing of a body came between
}

// A GET path of the interface takes HEAD: the GET's status and fields, its length, and no body.
TEST_F(HttpServerTest, HeadOnAnInterfacePathAnswersAsGetWithoutTheBody) {
    TRawClient client(port);
    client.Send(Get("/api/v1/modules/1/counters"));
    const TRawAnswer got = client.Next();
    ASSERT_EQ(got.status, 200);
    client.answers_without_body = true;
    client.Send("HEAD /api/v1/modules/1/counters HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const TRawAnswer head = client.Next();
    EXPECT_EQ(head.status, 200) << head.head.toStdString();
    EXPECT_TRUE(head.HasField("Content-Type: application/json"));
    EXPECT_TRUE(head.HasField("Content-Length: " + QByteArray::number(got.body.size()))) << head.head.toStdString();
    client.answers_without_body = false;
    client.Send(Get("/api/v1/modules/2/counters"));
    const TRawAnswer after = client.Next();
    EXPECT_EQ(after.status, 200); // nothing of a body came between
    EXPECT_EQ(QJsonDocument::fromJson(after.body).object().value(QStringLiteral("module")), 2);
}

// "100 Continue" goes only to an HTTP/1.1 request that the head alone does not refuse: a refusal the head decides
// comes instead, before the body, and closes the connection; HTTP/1.0 gets no interim answer.
TEST_F(HttpServerTest, HundredContinueOnlyWhereTheHeadIsTaken) {
    TControlServer guarded(control, QLocale::c());
    const quint16 guarded_port = guarded.Listen(QHostAddress::LocalHost, 0, QStringLiteral("s3cret")).Value();
    struct TCase {
        const char* name;
        quint16 port;
        QByteArray head;
        int first;  // the first answer to the head alone; 0: none within the wait
        int second; // the answer once the body has been sent; 0: none expected
    };
    const QByteArray expect = "Content-Length: 2\r\nExpect: 100-continue\r\n";
    const std::vector<TCase> cases = {
        {"taken", port, "POST /api/v1/stop HTTP/1.1\r\nHost: 127.0.0.1\r\n" + expect + "\r\n", 100, 409},
        {"HTTP/1.0", port, "POST /api/v1/stop HTTP/1.0\r\n" + expect + "\r\n", 0, 409},
        {"a path not found", port, "POST /api/v1/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n" + expect + "\r\n", 404, 0},
        {"a method the path does not take", port, "PUT /api/v1/state HTTP/1.1\r\nHost: 127.0.0.1\r\n" + expect + "\r\n",
         405, 0},
        {"a parameter the path does not take", port,
         "POST /api/v1/stop?now=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n" + expect + "\r\n", 400, 0},
        {"another page's request", port,
         "POST /api/v1/stop HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://evil.example\r\n" + expect + "\r\n", 403, 0},
        {"no token", guarded_port, "POST /api/v1/stop HTTP/1.1\r\nHost: 127.0.0.1\r\n" + expect + "\r\n", 401, 0},
        {"the token", guarded_port,
         "POST /api/v1/stop HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer s3cret\r\n" + expect + "\r\n", 100,
         409},
        {"a body too large", port,
         "POST /api/v1/network HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 70000\r\nExpect: 100-continue\r\n\r\n",
         413, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TRawClient client(c.port);
        client.Send(c.head);
        const TRawAnswer first = client.Next(c.first == 0 ? 300 : kWaitMsecs);
        EXPECT_EQ(first.status, c.first) << first.head.toStdString();
        if (c.second == 0) {
            EXPECT_TRUE(first.HasField("Connection: close"));
            EXPECT_TRUE(client.ClosedWithin(kWaitMsecs));
            continue;
        }
        client.Send("{}");
        EXPECT_EQ(client.Next().status, c.second);
    }
}

// The page's files: served without the token, with the headers that keep a page to its own origin.
TEST_F(HttpServerTest, ThePageIsServedWithItsHeaders) {
    struct TCase {
        const char* name;
        QByteArray request;
        int status;
        QByteArray type;
    };
    // The raw client matters for the two climbing rows, since a client that resolves paths would
    // turn them into plain "/index.html" before sending. The refusals are JSON, yet they must
    // carry the same protective headers as the page.
    const std::vector<TCase> cases = {
        {"root", Get("/"), 200, "text/html; charset=utf-8"},
        {"the page by name", Get("/index.html"), 200, "text/html; charset=utf-8"},
        {"a file that is not there", Get("/missing.js"), 404, "application/json"},
        {"climbing out", Get("/../index.html"), 404, "application/json"},
        {"encoded climb", Get("/%2e%2e/index.html"), 404, "application/json"},
        {"posting to the page", Post("/index.html", "{}"), 405, "application/json"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TRawClient client(port);
        client.Send(c.request);
        const TRawAnswer answer = client.Next();
        EXPECT_EQ(answer.status, c.status);
        EXPECT_TRUE(answer.HasField("Content-Type: " + c.type)) << answer.head.toStdString();
        EXPECT_TRUE(answer.HasField("Content-Security-Policy: default-src 'self'"));
        EXPECT_TRUE(answer.HasField("X-Content-Type-Options: nosniff"));
        EXPECT_TRUE(answer.HasField("Referrer-Policy: no-referrer"));
        // Browsers let another site read an answer only if it carries Access-Control headers, so
        // not one may appear, whatever its spelling.
        EXPECT_FALSE(answer.head.toLower().contains("access-control-"));
    }
}

// The server's own page may drive the bench; another site's may not, nor may a page that hides its origin.
TEST_F(HttpServerTest, OnlyTheServersOwnPageMayDriveTheBench) {
    // The origin includes the port, which the system picks anew for each test, so it is put
    // together here and not written out.
    const QByteArray own = "http://127.0.0.1:" + QByteArray::number(port);
    struct TCase {
        const char* name;
        QByteArray origin;
        QByteArray host;
        int status;
    };
    // In the last row Origin and Host agree with each other and the request is still refused: a
    // foreign name made to point at this machine would look just like that, so agreement alone is
    // not enough. "null" is what browsers send for an origin they do not disclose.
    const std::vector<TCase> cases = {
        {"own page", own, "127.0.0.1:" + QByteArray::number(port), 200},
        {"own page by name", "http://localhost:" + QByteArray::number(port), "localhost:" + QByteArray::number(port),
         200},
        {"another site", "http://evil.example", "127.0.0.1:" + QByteArray::number(port), 403},
        {"another port", "http://127.0.0.1:1", "127.0.0.1:" + QByteArray::number(port), 403},
        {"hidden origin", "null", "127.0.0.1:" + QByteArray::number(port), 403},
        {"rebound name", "http://evil.example:" + QByteArray::number(port), "evil.example:" + QByteArray::number(port),
         403},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TRawClient client(port);
        // The length of 17 is counted by hand for this exact body; change both together. As the
        // body is valid, the 403 rows can fail only on their origin or host.
        client.Send("POST /api/v1/network HTTP/1.1\r\nHost: " + c.host + "\r\nOrigin: " + c.origin +
                    "\r\nContent-Length: 17\r\n\r\n{\"constant\": 999}");
        EXPECT_EQ(client.Next().status, c.status);
    }
}
