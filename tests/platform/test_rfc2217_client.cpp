/*
 * Drives the client side of a serial port reached over Telnet (RFC 2217) with hand-built server
 * bytes, without a socket. Feed takes one read at a time and adds to a TReceived the answers to
 * send back, the plain data and the places of the breaks. Parsing state stays in the client
 * between reads, so a command may be cut anywhere. Breaks count only after the server has answered
 * the line-state mask, which is why most parsing tests start from Negotiated().
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/rfc2217_client.h"

namespace {

// Takes integers so that zero bytes and values above 127 can be listed plainly; a C string literal
// would end at its first zero.
std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (const int value : values) {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

// Telnet codes: IAC starts a command, SB and SE enclose a subnegotiation, and 44 is the COM port
// control option.
constexpr int kIac = 255;
constexpr int kSb = 250;
constexpr int kSe = 240;
constexpr int kComPort = 44;

// The value is not escaped, so 255 must not be passed here; the row with an escaped value spells
// out its bytes instead.
std::string ComPort(int code, int value) {
    return Bytes({kIac, kSb, kComPort, code, value, kIac, kSe});
}

// 253 is DO. The server's codes are the client's plus 100: 110 answers the mask request 10, and
// 106 is a line-state notice, whose bit 0x10 is the break.
const std::string kDoComPort = Bytes({kIac, 253, kComPort});
const std::string kMaskAnswer = ComPort(110, 0x10);
const std::string kBreakNotice = ComPort(106, 0x10);

// A client past its negotiation, the server's mask answer read.
TRfc2217Client Negotiated() {
    TRfc2217Client client;
    TRfc2217Client::TReceived out;
    // The client's reply lands in the local TReceived and is dropped, so tests start with an empty
    // one.
    client.Feed(kDoComPort + kMaskAnswer, out);
    return client;
}

TEST(Rfc2217Client, OffersItsOptionsAndAsksForTheLinkLineOnceTheServerTakesComPortControl) {
    EXPECT_EQ(TRfc2217Client::Greeting(),
              Bytes({kIac, 251, 0, kIac, 253, 0, kIac, 251, 3, kIac, 253, 3, kIac, 251, kComPort}));
    TRfc2217Client client;
    TRfc2217Client::TReceived out;
    client.Feed(kDoComPort, out);
    // The speed is four bytes, high byte first: 00 00 E1 00 is 57600. Then come 8 data bits, no
    // parity, one stop bit, no flow control and a mask asking for breaks alone.
    EXPECT_EQ(out.answer, Bytes({kIac, kSb, kComPort, 1, 0, 0, 0xE1, 0, kIac, kSe}) + ComPort(2, 8) + ComPort(3, 1) +
                              ComPort(4, 1) + ComPort(5, 1) + ComPort(10, 0x10));
    // Feed appends, so the first answer must be cleared before checking that a repeated DO adds
    // nothing.
    out.Clear();
    client.Feed(kDoComPort, out); // asked again: the line is set once
    EXPECT_EQ(out.answer, "");
    client.Feed(Bytes({kIac, 253, 24, kIac, 251, 1}), out); // terminal type, echo: declined
    EXPECT_EQ(out.answer, Bytes({kIac, 252, 24, kIac, 254, 1}));
}

// Each row: what the server sends after the negotiation, the data and the breaks the module gets.
TEST(Rfc2217Client, SplitsTheServersBytesIntoDataAndBreaksInTheirOrder) {
    const struct {
        const char* what;
        std::vector<std::string> reads;
        std::string data;
        // Each entry is the count of data bytes before the break: "ab", a notice, then "cd" gives
        // 2, and two notices ahead of "x" give 0 twice.
        std::vector<std::size_t> breaks_at;
    } cases[] = {
        {"plain data", {"\x01\x02"}, "\x01\x02", {}},
        {"a doubled IAC is one 0xFF", {Bytes({1, kIac, kIac, 2})}, Bytes({1, kIac, 2}), {}},
        {"an IAC split over two reads", {Bytes({1, kIac}), Bytes({kIac, 2})}, Bytes({1, kIac, 2}), {}},
        {"a break notice between requests", {"ab" + kBreakNotice + "cd"}, "abcd", {2}},
        {"a notice split over reads", {"a" + kBreakNotice.substr(0, 3), kBreakNotice.substr(3) + "b"}, "ab", {1}},
        {"a notice without the break bit", {"a" + ComPort(106, 0x60) + "b"}, "ab", {}},
        {"another answer holding the bit", {"a" + ComPort(105, 0x10) + "b"}, "ab", {}},
        {"a notice with an escaped value", {Bytes({kIac, kSb, kComPort, 106, kIac, kIac, kIac, kSe})}, "", {0}},
        {"NOP and go-ahead are nothing", {Bytes({1, kIac, 241, 2, kIac, 249})}, "\x01\x02", {}},
        {"two breaks in a row", {kBreakNotice + kBreakNotice + "x"}, "x", {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TRfc2217Client client = Negotiated();
        // One TReceived gathers all reads of a row, so offsets run across read boundaries.
        TRfc2217Client::TReceived out;
        for (const std::string& read : c.reads) {
            client.Feed(read, out);
        }
        EXPECT_EQ(out.data, c.data);
        EXPECT_EQ(out.breaks_at, c.breaks_at);
    }
}

// The answer to the client's own mask carries the break bit; a notice before it is the server's memory of a line state
// from before the session. Neither is a break.
TEST(Rfc2217Client, NoBreakBeforeTheMaskIsAnswered) {
    TRfc2217Client client;
    TRfc2217Client::TReceived out;
    client.Feed(kDoComPort + kBreakNotice + "a" + kMaskAnswer + "b", out);
    EXPECT_EQ(out.data, "ab");
    EXPECT_TRUE(out.breaks_at.empty());
    EXPECT_TRUE(client.MaskAnswered());
    // A reset forgets the mask answer, so a new session has to wait for its own.
    client.Reset();
    EXPECT_FALSE(client.MaskAnswered());
}

TEST(Rfc2217Client, EscapesEveryIacOfTheData) {
    std::string out = "x";
    // Escape appends to what the buffer holds: the "x" stays, and four bytes become seven as each
    // of the three IACs is doubled.
    TRfc2217Client::Escape(Bytes({kIac, 0, kIac, kIac}), out);
    EXPECT_EQ(out, "x" + Bytes({kIac, kIac, 0, kIac, kIac, kIac, kIac}));
}

} // namespace
