// The head of a request, checked as it arrives and when it is whole: where it ends, what it may hold, and the
// status each kind of wrong head is refused with.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/http/http_head.h"

namespace {

// A run of one repeated byte without a line end; callers add "\r\n" where the line is to be
// finished.
QByteArray Line(qsizetype length, char fill = 'a') {
    return QByteArray(length, fill);
}

// A head grown by `count` header fields of `length` bytes each.
QByteArray WithFields(int count, qsizetype length) {
    // The empty line that ends a head is left out: the result is a head still arriving until the
    // caller adds "\r\n".
    QByteArray head = "GET / HTTP/1.1\r\nHost: localhost\r\n";
    for (int k = 0; k < count; ++k) {
        // "X-", the number and ": " take 4 bytes plus the digits of k, and the filler makes up the
        // rest. With length 5000 and k = 3 the filler is 5000 - 4 - 1 = 4995 bytes. The "\r\n" is
        // not counted in the length, which must be greater than 4 plus the digits.
        head += "X-" + QByteArray::number(k) + ": " + Line(length - 4 - QByteArray::number(k).size()) + "\r\n";
    }
    return head;
}

// Turns what FindHeadEnd found into one number the tables can hold: the status of a refusal, or 0
// when the variant holds a length. No HTTP status is 0, so the two cannot be confused.
int StatusOf(const std::variant<qsizetype, THttpRefusal>& found) {
    const auto* refusal = std::get_if<THttpRefusal>(&found);
    return refusal == nullptr ? 0 : static_cast<int>(refusal->status);
}

} // namespace

// While a head is still arriving, a limit already broken refuses it at once: nothing larger is held.
TEST(HttpHeadEnd, LimitsActWhileBytesArrive) {
    // A row expects an end or a status, not both; with a status set, end is not looked at.
    struct TCase {
        const char* name;
        QByteArray received;
        qsizetype end; // 0: more must come
        int status;    // 0: no refusal
    };
    const QByteArray whole = "GET /api/v1/state HTTP/1.1\r\nHost: localhost\r\n\r\n";
    // The end counts from the first byte received, so empty lines before the request add to it:
    // two of them make whole.size() + 4. With bare line feeds it is 15 + 8 + 1 = 24. The request
    // line just within has 5 + (limit - 20) + 9 bytes, 6 under the limit. WithFields(8, 5000)
    // comes to 33 + 8 * 5002 = 40049 bytes with no empty line to end it.
    const std::vector<TCase> cases = {
        {"whole head", whole, whole.size(), 0},
        {"head and a pipelined one", whole + whole, whole.size(), 0},
        {"head with body bytes after it", whole + "{}", whole.size(), 0},
        {"empty lines before", "\r\n\r\n" + whole, whole.size() + 4, 0},
        {"bare line feeds", "GET / HTTP/1.1\nHost: x\n\n", 24, 0},
        {"half a head", whole.first(20), 0, 0},
        {"nothing yet", "", 0, 0},
        {"request line that never ends", "GET /" + Line(THttpLimits::kRequestLine), 0, 414},
        {"request line just within", "GET /" + Line(THttpLimits::kRequestLine - 20) + " HTTP/1.1\r\n", 0, 0},
        {"header line that never ends", "GET / HTTP/1.1\r\nX: " + Line(THttpLimits::kHeaderLine), 0, 431},
        {"long header line, ended", "GET / HTTP/1.1\r\nX: " + Line(THttpLimits::kHeaderLine) + "\r\n", 0, 431},
        {"head that never ends", WithFields(8, 5000), 0, 431},
        {"endless empty lines", QByteArray(THttpLimits::kHead + 2, '\n'), 0, 431},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The function gets the received bytes from their start and finds the end of the first
        // head only; a pipelined request or a body behind it does not move the end.
        const auto found = FindHeadEnd(c.received);
        EXPECT_EQ(StatusOf(found), c.status);
        // The variant holds a length or a refusal, so the length is taken out only where no
        // refusal is expected.
        if (c.status == 0) {
            EXPECT_EQ(std::get<qsizetype>(found), c.end);
        }
    }
}

// Each wrong head is refused with its own status and a sentence naming what is wrong; a right one is taken.
TEST(HttpHead, WrongHeadsAreRefusedRightOnesTaken) {
    // A row for a head that is taken leaves part out, as there is no refusal text to search.
    struct TCase {
        const char* name;
        QByteArray head;
        int status; // 0: taken
        const char* part = "";
    };
    // Some rows fix which rule wins when several apply. CONNECT with an authority and OPTIONS with
    // an asterisk get 400 for their target, while OPTIONS with a path gets 501 for its method.
    // Chunked beside a length gets 501, not the 400 of conflicting lengths. Others sit right at a
    // limit: 65537 is 64 * 1024 + 1, and port 65536 is one past the highest. Repeated lengths are
    // taken when they agree ("2 , 2") and refused when they differ ("2, 3"). The fields in "too
    // many fields" are 10 bytes each, so their number is what counts.
    const std::vector<TCase> cases = {
        {"plain GET", "GET /api/v1/state?x=1 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n", 0},
        {"HTTP/1.0 without Host", "GET / HTTP/1.0\r\n\r\n", 0},
        {"same length twice", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n", 0},
        {"absolute target of its own host",
         "GET http://localhost:8080/api/v1/state HTTP/1.1\r\nHost: localhost:8080\r\n\r\n", 0},
        {"expect continue", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n", 0},
        {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n", 400, "Host"},
        {"two Hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400, "more than one Host"},
        {"Host with a path", "GET / HTTP/1.1\r\nHost: a/b\r\n\r\n", 400, "Host"},
        {"empty Host", "GET / HTTP/1.1\r\nHost:\r\n\r\n", 400, "Host"},
        {"conflicting lengths", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n", 400,
         "Content-Length"},
        {"length list that disagrees", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 2, 3\r\n\r\n", 400,
         "Content-Length"},
        {"negative length", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: -1\r\n\r\n", 400, "Content-Length"},
        {"length with a sign", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: +5\r\n\r\n", 400, "Content-Length"},
        {"body of 10^12 bytes", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 1000000000000\r\n\r\n", 413, "64 KiB"},
        {"body one byte over", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 65537\r\n\r\n", 413, "64 KiB"},
        {"chunked body", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n", 501, "Content-Length"},
        {"chunked and a length",
         "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n", 501,
         "Transfer-Encoding"},
        {"absolute target of another host", "GET http://evil.example/api/v1/state HTTP/1.1\r\nHost: localhost\r\n\r\n",
         400, "evil.example"},
        {"authority form", "CONNECT localhost:80 HTTP/1.1\r\nHost: localhost\r\n\r\n", 400, "path"},
        {"asterisk form", "OPTIONS * HTTP/1.1\r\nHost: localhost\r\n\r\n", 400, "path"},
        {"HTTP/2", "GET / HTTP/2.0\r\nHost: a\r\n\r\n", 505, "HTTP/1.1"},
        {"no version", "GET /\r\nHost: a\r\n\r\n", 400, "request line"},
        {"two spaces", "GET  / HTTP/1.1\r\nHost: a\r\n\r\n", 400, "single spaces"},
        {"lower-case protocol", "GET / http/1.1\r\nHost: a\r\n\r\n", 400, "version"},
        {"method with a bracket", "GE[T / HTTP/1.1\r\nHost: a\r\n\r\n", 400, "method"},
        {"blank before the colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", 400, "colon"},
        {"folded line", "GET / HTTP/1.1\r\nHost: a\r\nX-A: b\r\n c\r\n\r\n", 400, "folding"},
        {"line without a colon", "GET / HTTP/1.1\r\nHost: a\r\nnonsense\r\n\r\n", 400, "Name: value"},
        {"control character in a value", "GET / HTTP/1.1\r\nHost: a\r\nX-A: b\x01\r\n\r\n", 400, "control"},
        {"bare carriage return", "GET / HTTP/1.1\r\nHost: a\rX: b\r\n\r\n", 400, "carriage return"},
        {"other expectation", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nExpect: 200-ok\r\n\r\n", 417,
         "Expect"},
        {"too many fields", WithFields(THttpLimits::kHeaderFields + 1, 10) + "\r\n", 431, "header fields"},
        {"Host of an IPv6 address", "GET / HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n", 0},
        {"Host with a fragment after it", "GET / HTTP/1.1\r\nHost: localhost:8080/#\r\n\r\n", 400, "Host"},
        {"Host with a query after it", "GET / HTTP/1.1\r\nHost: localhost:8080/?x\r\n\r\n", 400, "Host"},
        {"Host with a user", "GET / HTTP/1.1\r\nHost: user@localhost\r\n\r\n", 400, "Host"},
        {"Host with an empty port", "GET / HTTP/1.1\r\nHost: localhost:\r\n\r\n", 400, "Host"},
        {"Host with a signed port", "GET / HTTP/1.1\r\nHost: localhost:+80\r\n\r\n", 400, "Host"},
        {"Host with a port beyond 65535", "GET / HTTP/1.1\r\nHost: localhost:65536\r\n\r\n", 400, "Host"},
        {"Host with a zone", "GET / HTTP/1.1\r\nHost: [fe80::1%25eth0]\r\n\r\n", 400, "Host"},
        {"Host with two ports", "GET / HTTP/1.1\r\nHost: localhost:80:81\r\n\r\n", 400, "Host"},
        {"target naming a host by two slashes", "GET //evil.example/api/v1/state HTTP/1.1\r\nHost: a\r\n\r\n", 400,
         "single"},
        {"absolute target whose path names a host",
         "GET http://localhost//evil.example/api/v1/state HTTP/1.1\r\nHost: localhost\r\n\r\n", 400, "single"},
        {"target with a fragment", "GET /api/v1/state#x HTTP/1.1\r\nHost: a\r\n\r\n", 400, "fragment"},
        {"absolute target with a fragment", "GET http://a/api/v1/state#x HTTP/1.1\r\nHost: a\r\n\r\n", 400, "fragment"},
        {"two Origins", "GET / HTTP/1.1\r\nHost: a\r\nOrigin: http://a\r\nOrigin: http://evil.example\r\n\r\n", 400,
         "more than one Origin"},
        {"two Authorizations",
         "GET / HTTP/1.1\r\nHost: a\r\nAuthorization: Bearer x\r\nAuthorization: Bearer y\r\n\r\n", 400,
         "more than one Authorization"},
        {"length with a blank inside", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 1 2\r\n\r\n", 400,
         "Content-Length"},
        {"length list of equal items", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 2 , 2\r\n\r\n", 0},
        {"unknown method", "PATCH /api/v1/state HTTP/1.1\r\nHost: a\r\n\r\n", 501, "\"PATCH\" is not implemented"},
        {"OPTIONS of a path", "OPTIONS /api/v1/state HTTP/1.1\r\nHost: a\r\n\r\n", 501, "OPTIONS"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // ParseHead gets a finished head, its closing empty line included; finding that end is the
        // work of FindHeadEnd.
        const auto parsed = ParseHead(c.head);
        const auto* refusal = std::get_if<THttpRefusal>(&parsed);
        // The same mapping as in StatusOf, written out because the variant here holds a request
        // and not a length. On a mismatch the refusal's own text is printed.
        EXPECT_EQ(refusal == nullptr ? 0 : static_cast<int>(refusal->status), c.status)
            << (refusal == nullptr ? std::string() : refusal->text.toStdString());
        if (refusal != nullptr) {
            // The status alone would not show which rule refused the head, since many rows share
            // 400. The search minds upper and lower case, so part must be spelled as in the
            // message.
            EXPECT_TRUE(refusal->text.contains(QLatin1String(c.part))) << refusal->text.toStdString();
        }
    }
}

// Follows a head that is taken into the fields of THttpRequest: target, query, length, header
// values, and the answers drawn from Connection, Upgrade and Expect.
TEST(HttpHead, WhatATakenHeadHolds) {
    // One head covers several rules at once: an absolute target that matches its Host, a field
    // name in capitals, "Close" with a capital, and a value with blanks and a tab around it.
    const auto parsed = ParseHead("POST http://localhost:8080/api/v1/modules/1/log?from=5 HTTP/1.1\r\n"
                                  "HOST: localhost:8080\r\nContent-Length: 12\r\nConnection: Close\r\n"
                                  "Upgrade: websocket\r\nX-Spaced:   padded value \t\r\n\r\n");
    // Must be fatal: std::get below would throw if the head had been refused.
    ASSERT_TRUE(std::holds_alternative<THttpRequest>(parsed));
    const THttpRequest& request = std::get<THttpRequest>(parsed);
    EXPECT_EQ(request.method, THttpMethod::Post);
    // Scheme, host and query are gone from the path, so an absolute target reads the same as a
    // plain one.
    EXPECT_EQ(request.url.path(), QStringLiteral("/api/v1/modules/1/log"));
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("from")), QStringLiteral("5"));
    EXPECT_EQ(request.content_length, 12);
    // The head spells it "HOST"; the lookup by the lower-case name finds it all the same.
    EXPECT_EQ(request.Value("host"), "localhost:8080");
    // Blanks and tabs around a value are cut off, and the blank inside it stays.
    EXPECT_EQ(request.Value("x-spaced"), "padded value");
    // HTTP/1.1 keeps a connection open unless told otherwise; "Close" must count although it has a
    // capital.
    EXPECT_FALSE(request.KeepsAlive());
    EXPECT_FALSE(request.AsksForWebSocket()); // a POST, and Connection does not name upgrade

    const auto old = ParseHead("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    EXPECT_FALSE(std::get<THttpRequest>(old).KeepsAlive()); // HTTP/1.0 closes after each answer
    // HTTP/1.0 knows no 100 Continue: its expectation is ignored; HTTP/1.1's with a body is kept.
    const QByteArray expecting = "POST / HTTP/1.%1\r\nHost: a\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\n";
    // QByteArray::replace changes the array in place, so it works on a copy and the template keeps
    // its "%1" for the next line. The two heads differ in the version digit alone, so the version
    // must decide the outcome.
    EXPECT_FALSE(std::get<THttpRequest>(ParseHead(QByteArray(expecting).replace("%1", "0"))).expects_continue);
    EXPECT_TRUE(std::get<THttpRequest>(ParseHead(QByteArray(expecting).replace("%1", "1"))).expects_continue);
    // Connection is a list here, and both of its items must be seen: "Upgrade" for the WebSocket
    // and "keep-alive" for the connection. Unlike the first head, this one is a GET. "WebSocket"
    // and "Upgrade" carry capitals, which must not matter.
    const auto socket = ParseHead("GET /api/v1/live HTTP/1.1\r\nHost: a\r\nConnection: keep-alive, Upgrade\r\n"
                                  "Upgrade: WebSocket\r\n\r\n");
    EXPECT_TRUE(std::get<THttpRequest>(socket).AsksForWebSocket());
    EXPECT_TRUE(std::get<THttpRequest>(socket).KeepsAlive());
}
