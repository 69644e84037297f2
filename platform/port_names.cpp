/*
 * Turns port-list entries and port numbers into device names by string work alone, opening
 * nothing. The style is a parameter, so either system's names can be made on any host.
 */
#include "platform/port_names.h"

#include <charconv>

TPortStyle HostPortStyle() {
#ifdef _WIN32
    return TPortStyle::Windows;
#else
    return TPortStyle::Posix;
#endif
}

int PortNumberOfEntry(const std::string& entry) {
    if (entry.size() <= 3) {
        return 1;
    }
    const char* first = entry.data() + 3;
    const char* last = entry.data() + entry.size();
    if (*first == '+') {
        ++first; // from_chars takes a minus sign but not a plus sign
        // Without this test "COM+-5" would go on as "-5" and give a negative port number.
        if (first == last || *first == '-') {
            return 1;
        }
    }
    int number = 0;
    const auto [end, error] = std::from_chars(first, last, number);
    // Trailing text counts as failure too: "COM7a" parses 7 but stops before the end, so the
    // result is 1, as for a number too large for int.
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
    if (style == TPortStyle::Windows) {
        return PortNumberDevice(PortNumberOfEntry(entry), style);
    }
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
