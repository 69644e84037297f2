/*
 * Turns port-list entries into device names and tells whether two entries mean one line.
 * Pseudo-terminal and network entries are recognised first and keep their own text; the others go
 * by port number on Windows and by path on Posix. SameLine compares the results of these same
 * steps, so entries spelled differently can still be equal.
 */
#include "platform/port_names.h"

#include <charconv>
#include <string_view>

#include "platform/line_address.h"

TPortStyle HostPortStyle() {
#ifdef _WIN32
    return TPortStyle::Windows;
#else
    return TPortStyle::Posix;
#endif
}

std::optional<TPtyEntry> PtyEntryOf(const std::string& entry) {
    constexpr std::string_view kPty = "pty";
    if (entry == kPty) {
        return TPtyEntry{};
    }
    // At least one character must follow the colon: "pty:" has size 4, not more than 4, and gives
    // none, while "pty:/tmp/a" gives the link "/tmp/a".
    if (entry.size() > kPty.size() + 1 && entry.compare(0, kPty.size(), kPty) == 0 && entry[kPty.size()] == ':') {
        return TPtyEntry{entry.substr(kPty.size() + 1)};
    }
    return std::nullopt;
}

int PortNumberOfEntry(const std::string& entry) {
    if (entry.size() <= 3) {
        return 1;
    }
    const char* first = entry.data() + 3;
    const char* last = entry.data() + entry.size();
    if (*first == '+') {
        ++first; // from_chars takes a minus sign but not a plus sign
        // With the plus skipped, "COM+-7" would otherwise be read as -7.
        if (first == last || *first == '-') {
            return 1;
        }
    }
    int number = 0;
    const auto [end, error] = std::from_chars(first, last, number);
    // The number must reach the end of the entry and fit an int: "COM7x" stops early,
    // "COM99999999999" overflows, and both give 1.
    if (error != std::errc() || end != last) {
        return 1;
    }
    return number;
}

std::string PortNumberDevice(int port_number, TPortStyle style) {
    if (style == TPortStyle::Windows) {
        return "COM" + std::to_string(port_number);
    }
    return "/dev/ttyS" + std::to_string(port_number - 1);
}

std::string PortDeviceName(const std::string& entry, TPortStyle style) {
    if (PtyEntryOf(entry) || IsNetworkEntry(entry)) {
        return entry;
    }
    if (style == TPortStyle::Windows) {
        return PortNumberDevice(PortNumberOfEntry(entry), style);
    }
    // Must come before front(), which needs a non-empty string.
    if (entry.empty()) {
        return PortNumberDevice(1, style);
    }
    if (entry.front() == '/') {
        return entry;
    }
    return "/dev/" + entry;
}

std::string PortDeviceName(const std::string& entry) {
    return PortDeviceName(entry, HostPortStyle());
}

bool SameLine(const std::string& entry_1, const std::string& entry_2) {
    if (IsNetworkEntry(entry_1) || IsNetworkEntry(entry_2)) {
        // One address for both, but each "listen:0" is a port of its own.
        const std::optional<TNetworkAddress> address_1 = NetworkAddressOf(entry_1);
        const std::optional<TNetworkAddress> address_2 = NetworkAddressOf(entry_2);
        return address_1 && address_2 && *address_1 == *address_2 && address_1->port != 0;
    }
    const std::optional<TPtyEntry> pty_1 = PtyEntryOf(entry_1);
    const std::optional<TPtyEntry> pty_2 = PtyEntryOf(entry_2);
    if (pty_1 || pty_2) {
        // A bare "pty" has an empty link, so it does not even equal itself.
        return pty_1 && pty_2 && !pty_1->link.empty() && *pty_1 == *pty_2;
    }
    return PortDeviceName(entry_1) == PortDeviceName(entry_2);
}
