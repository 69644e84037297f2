#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "platform/line_address.h"
#include "platform/port_names.h"

namespace {

// Each row: an entry, and the address it names or the fault that keeps it from naming one.
struct TAddressCase {
    std::string entry;
    std::variant<TNetworkAddress, TAddressFault> parsed;
};

TEST(LineAddress, AnEntryNamesItsAddressOrWhyItNamesNone) {
    using enum TNetworkScheme;
    using enum TAddressFault;
    const TAddressCase cases[] = {
        {"tcp:localhost:4001", TNetworkAddress{Connect, "localhost", 4001}},
        {"tcp:192.0.2.7:1", TNetworkAddress{Connect, "192.0.2.7", 1}},
        {"tcp:[::1]:65535", TNetworkAddress{Connect, "::1", 65535}},
        {"tcp:[fe80::1%eth0]:4001", TNetworkAddress{Connect, "fe80::1%eth0", 4001}},
        {"rfc2217:ser2net.lab:3001", TNetworkAddress{Rfc2217, "ser2net.lab", 3001}},
        {"listen:5000", TNetworkAddress{Listen, "127.0.0.1", 5000}},
        {"listen:0", TNetworkAddress{Listen, "127.0.0.1", 0}},
        {"listen:0.0.0.0:5000", TNetworkAddress{Listen, "0.0.0.0", 5000}},
        {"listen:[::]:5000", TNetworkAddress{Listen, "::", 5000}},
        {"tcp:localhost", NoPort},
        {"tcp:localhost:", NoPort},
        {"tcp:5000", NoPort},
        {"tcp:", NoPort},
        {"listen:", NoPort},
        {"listen:[::1]", NoPort},
        {"tcp:localhost:http", PortNotNumber},
        {"tcp:localhost:-1", PortNotNumber},
        {"tcp:localhost:+1", PortNotNumber},
        {"tcp:localhost:50 00", PortNotNumber},
        {"listen:abc", PortNotNumber},
        {"tcp:localhost:0", PortOutOfRange},
        {"rfc2217:localhost:65536", PortOutOfRange},
        {"tcp:localhost:99999999999999999999", PortOutOfRange},
        {"listen:70000", PortOutOfRange},
        {"tcp::5000", NoHost},
        {"tcp:[]:5000", NoHost},
        {"tcp:[::1:5000", MalformedHost},
        {"tcp:[::1]5000", MalformedHost},
        {"tcp:a b:5000", MalformedHost},
        {"tcp:a:b:5000", MalformedHost},
        {"tcp:[::g]:5000", MalformedHost},
    };
    for (const TAddressCase& c : cases) {
        SCOPED_TRACE(c.entry);
        ASSERT_TRUE(IsNetworkEntry(c.entry));
        EXPECT_EQ(ParseNetworkAddress(c.entry), c.parsed);
    }
}

TEST(LineAddress, OnlyTheThreeSchemesAreNetworkEntriesAndTheyStayAsGiven) {
    for (const std::string entry :
         {"/dev/ttyS0", "ttyUSB0", "pty", "pty:/tmp/m", "TCP:host:1", "udp:host:1", "tcp", " tcp:host:1", "COM3"}) {
        SCOPED_TRACE(entry);
        EXPECT_FALSE(IsNetworkEntry(entry));
        EXPECT_EQ(NetworkAddressOf(entry), std::nullopt);
    }
    for (const TPortStyle style : {TPortStyle::Posix, TPortStyle::Windows}) {
        EXPECT_EQ(PortDeviceName("tcp:host:4001", style), "tcp:host:4001");
        EXPECT_EQ(PortDeviceName("listen:tcp", style), "listen:tcp"); // malformed, but no device either
    }
}

TEST(LineAddress, TwoModulesShareALineOnlyOnOneWholeAddress) {
    const struct {
        const char* first;
        const char* second;
        bool same;
    } cases[] = {
        {"tcp:host:4001", "tcp:host:4001", true},  {"listen:5000", "listen:127.0.0.1:5000", true},
        {"tcp:host:4001", "tcp:host:4002", false}, {"tcp:host:4001", "rfc2217:host:4001", false},
        {"listen:0", "listen:0", false}, // the system picks a port for each
        {"tcp:host", "tcp:host", false}, // refused as malformed before it could be the same
        {"tcp:host:4001", "/dev/ttyS0", false},    {"pty", "listen:5000", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        EXPECT_EQ(SameLine(c.first, c.second), c.same);
    }
}

TEST(LineAddress, EachFaultHasASentenceNamingTheEntryAndItsForm) {
    const struct {
        const char* entry;
        const char* text;
    } cases[] = {
        {"tcp:host", "The line address tcp:host has no port: write tcp:HOST:PORT."},
        {"listen:", "The line address listen: has no port: write listen:[HOST:]PORT."},
        {"rfc2217::3001", "The line address rfc2217::3001 names no host: write rfc2217:HOST:PORT."},
        {"tcp:host:x", "The line address tcp:host:x has no port number: a port is a whole number from 1 to 65535."},
        {"tcp:host:0", "The line address tcp:host:0 names a port out of range: a port is a whole number from 1 to "
                       "65535 (listen: also takes 0, a port the system picks)."},
        {"tcp:a:b:1", "The line address tcp:a:b:1 names no host that can be: a host is a name, an IPv4 address or an "
                      "IPv6 address in brackets; write tcp:HOST:PORT."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(MalformedAddressText(QString::fromLatin1(c.entry)), QString::fromLatin1(c.text));
    }
    EXPECT_EQ(MalformedAddressText(QStringLiteral("tcp:host:1")), std::nullopt);
    EXPECT_EQ(MalformedAddressText(QStringLiteral("/dev/ttyS0")), std::nullopt);
}

} // namespace
