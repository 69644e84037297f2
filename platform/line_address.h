#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <QString>

// A module's line reached over TCP instead of a serial device, as a port entry names it:
//   "tcp:HOST:PORT"        the bench connects, raw bytes both ways;
//   "listen:[HOST:]PORT"   the bench listens (on loopback without a host) and takes one master at a time; port 0
//                          lets the system pick one;
//   "rfc2217:HOST:PORT"    the bench connects with Telnet and RFC 2217 com-port control.
// A host is a name, an IPv4 address or an IPv6 address in brackets ("[::1]").

enum class TNetworkScheme {
    Connect, // tcp:
    Listen,  // listen:
    Rfc2217, // rfc2217:
};

struct TNetworkAddress {
    TNetworkScheme scheme = TNetworkScheme::Connect;
    std::string host; // without brackets
    std::uint16_t port = 0;

    friend bool operator==(const TNetworkAddress&, const TNetworkAddress&) = default;
};

// Why an entry that begins as a network address is none.
enum class TAddressFault {
    NoPort,         // "tcp:host", "listen:"
    PortNotNumber,  // "tcp:host:http", "tcp:host:-1"
    PortOutOfRange, // "tcp:host:0" (listen: takes 0), "tcp:host:70000"
    NoHost,         // "tcp::5000", "rfc2217:[]:5000"
    MalformedHost,  // "tcp:[::1:5000", "tcp:a b:5000", "tcp:a:b:5000"
};

// Whether the entry is written as a network address at all: it begins with "tcp:", "listen:" or "rfc2217:". Such an
// entry is never a device path, well formed or not.
bool IsNetworkEntry(const std::string& entry);

// The address a network entry names, or why it names none. Only for entries IsNetworkEntry takes.
std::variant<TNetworkAddress, TAddressFault> ParseNetworkAddress(const std::string& entry);

// The address of a well-formed network entry; none for any other entry.
std::optional<TNetworkAddress> NetworkAddressOf(const std::string& entry);

// The sentence of a malformed entry, naming it and saying how it is written: "The line address tcp:localhost has no
// port: write tcp:HOST:PORT."
QString AddressFaultText(const QString& entry, TAddressFault fault);

// The sentence of an entry IsNetworkEntry takes but ParseNetworkAddress refuses; none for any other entry.
std::optional<QString> MalformedAddressText(const QString& entry);

// "HOST:PORT" as a master dials it, an IPv6 host in brackets.
std::string HostAndPort(const std::string& host, std::uint16_t port);
