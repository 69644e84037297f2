#include "platform/line_address.h"

#include <array>
#include <charconv>
#include <string_view>

#include "base/message_language.h"

namespace {

struct TSchemeName {
    TNetworkScheme scheme;
    std::string_view prefix;
    const char* form; // how an address of the scheme is written, for the sentences
};

constexpr std::array<TSchemeName, 3> kSchemes{{
    {TNetworkScheme::Connect, "tcp:", "tcp:HOST:PORT"},
    {TNetworkScheme::Listen, "listen:", "listen:[HOST:]PORT"},
    {TNetworkScheme::Rfc2217, "rfc2217:", "rfc2217:HOST:PORT"},
}};

const TSchemeName* SchemeOf(std::string_view entry) {
    for (const TSchemeName& name : kSchemes) {
        if (entry.substr(0, name.prefix.size()) == name.prefix) {
            return &name;
        }
    }
    return nullptr;
}

// A host's characters: letters, digits, '.', '-', '_' for a name or an IPv4 address; hex digits, ':' and '.' inside
// brackets for IPv6, with a zone after '%'.
bool IsNameHost(std::string_view host) {
    for (const char c : host) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '.' && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

bool IsBracketedHost(std::string_view host) {
    const std::size_t zone = host.find('%');
    for (const char c : host.substr(0, zone)) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != ':' && c != '.') {
            return false;
        }
    }
    return zone == std::string_view::npos || IsNameHost(host.substr(zone + 1));
}

// Splits "HOST:PORT" ("[V6]:PORT"); the host part is empty when the text holds no ':' outside brackets.
struct THostPort {
    std::string_view host;
    std::string_view port;
    bool bracketed = false;
    bool has_port = false;
};

std::variant<THostPort, TAddressFault> SplitHostPort(std::string_view text) {
    THostPort split;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
            return TAddressFault::MalformedHost;
        }
        split.host = text.substr(1, close - 1);
        split.bracketed = true;
        const std::string_view rest = text.substr(close + 1);
        if (rest.empty()) {
            return split;
        }
        if (rest.front() != ':') {
            return TAddressFault::MalformedHost;
        }
        split.port = rest.substr(1);
        split.has_port = true;
        return split;
    }
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        split.port = text; // "listen:PORT", or a host without its port
        return split;
    }
    split.host = text.substr(0, colon);
    split.port = text.substr(colon + 1);
    split.has_port = true;
    return split;
}

std::variant<std::uint16_t, TAddressFault> PortNumber(std::string_view text, bool zero_allowed) {
    if (text.empty()) {
        return TAddressFault::NoPort;
    }
    unsigned long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (end != text.data() + text.size() || (error != std::errc() && error != std::errc::result_out_of_range)) {
        return TAddressFault::PortNotNumber;
    }
    if (error == std::errc::result_out_of_range || number > 65535 || (number == 0 && !zero_allowed)) {
        return TAddressFault::PortOutOfRange;
    }
    return static_cast<std::uint16_t>(number);
}

std::variant<TNetworkAddress, TAddressFault> Parse(const TSchemeName& scheme, std::string_view text) {
    const auto split = SplitHostPort(text);
    if (const auto* fault = std::get_if<TAddressFault>(&split)) {
        return *fault;
    }
    THostPort parts = std::get<THostPort>(split);
    const bool listen = scheme.scheme == TNetworkScheme::Listen;
    if (!parts.has_port) {
        if (parts.bracketed || !listen) {
            // "tcp:host" or "listen:[::1]": a host without its port; "tcp:5000": no host either, but a port is
            // what is missing first.
            return TAddressFault::NoPort;
        }
        parts.host = "127.0.0.1";
    }
    if (parts.host.empty()) {
        return TAddressFault::NoHost;
    }
    const bool host_ok = parts.bracketed ? IsBracketedHost(parts.host) : IsNameHost(parts.host);
    if (!host_ok) {
        return TAddressFault::MalformedHost;
    }
    const auto port = PortNumber(parts.port, listen);
    if (const auto* fault = std::get_if<TAddressFault>(&port)) {
        return *fault;
    }
    return TNetworkAddress{scheme.scheme, std::string(parts.host), std::get<std::uint16_t>(port)};
}

} // namespace

bool IsNetworkEntry(const std::string& entry) {
    return SchemeOf(entry) != nullptr;
}

std::variant<TNetworkAddress, TAddressFault> ParseNetworkAddress(const std::string& entry) {
    const TSchemeName* scheme = SchemeOf(entry);
    if (scheme == nullptr) {
        return TAddressFault::NoHost;
    }
    return Parse(*scheme, std::string_view(entry).substr(scheme->prefix.size()));
}

std::optional<TNetworkAddress> NetworkAddressOf(const std::string& entry) {
    if (!IsNetworkEntry(entry)) {
        return std::nullopt;
    }
    const auto parsed = ParseNetworkAddress(entry);
    if (const auto* address = std::get_if<TNetworkAddress>(&parsed)) {
        return *address;
    }
    return std::nullopt;
}

QString AddressFaultText(const QString& entry, TAddressFault fault) {
    const TSchemeName* scheme = SchemeOf(entry.toStdString());
    const QString form = QString::fromLatin1(scheme != nullptr ? scheme->form : kSchemes[0].form);
    switch (fault) {
    case TAddressFault::NoPort:
        return InMessageLanguage(QStringLiteral("The line address %1 has no port: write %2."),
                                 QStringLiteral("В адресе линии %1 нет порта: пишите %2."))
            .arg(entry, form);
    case TAddressFault::PortNotNumber:
        return InMessageLanguage(
                   QStringLiteral("The line address %1 has no port number: a port is a whole number from 1 to 65535."),
                   QStringLiteral("В адресе линии %1 порт не число: порт — целое число от 1 до 65535."))
            .arg(entry);
    case TAddressFault::PortOutOfRange:
        return InMessageLanguage(
                   QStringLiteral("The line address %1 names a port out of range: a port is a whole number from 1 to "
                                  "65535 (listen: also takes 0, a port the system picks)."),
                   QStringLiteral("В адресе линии %1 порт вне диапазона: порт — целое число от 1 до 65535 (listen: "
                                  "принимает и 0, порт по выбору системы)."))
            .arg(entry);
    case TAddressFault::NoHost:
        return InMessageLanguage(QStringLiteral("The line address %1 names no host: write %2."),
                                 QStringLiteral("В адресе линии %1 не указан узел: пишите %2."))
            .arg(entry, form);
    case TAddressFault::MalformedHost:
        return InMessageLanguage(
                   QStringLiteral("The line address %1 names no host that can be: a host is a name, an IPv4 address "
                                  "or an IPv6 address in brackets; write %2."),
                   QStringLiteral("В адресе линии %1 узел записан неверно: узел — имя, адрес IPv4 или адрес IPv6 в "
                                  "квадратных скобках; пишите %2."))
            .arg(entry, form);
    }
    return entry;
}

std::optional<QString> MalformedAddressText(const QString& entry) {
    const std::string text = entry.toStdString();
    if (!IsNetworkEntry(text)) {
        return std::nullopt;
    }
    const auto parsed = ParseNetworkAddress(text);
    if (const auto* fault = std::get_if<TAddressFault>(&parsed)) {
        return AddressFaultText(entry, *fault);
    }
    return std::nullopt;
}

std::string HostAndPort(const std::string& host, std::uint16_t port) {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ':' + std::to_string(port);
}
