#pragma once

#include <optional>
#include <string>

// How the operating system names its serial devices.
enum class TPortStyle {
    Windows, // "COM%d"
    Posix,   // device files under /dev
};

// The style of the system this program runs on.
TPortStyle HostPortStyle();

// A port-list entry that opens no device: the bench makes a pseudo-terminal pair for the module itself, keeps its
// controlling side as the module's line and leaves the other end, a terminal device, to the master. "pty", or
// "pty:PATH" with a symbolic link to the master's end at PATH.
struct TPtyEntry {
    std::string link; // PATH; empty for "pty"

    friend bool operator==(const TPtyEntry&, const TPtyEntry&) = default;
};

// The pseudo-terminal an entry asks for; none for any other entry ("pty:" without a path is none either).
std::optional<TPtyEntry> PtyEntryOf(const std::string& entry);

// The port number of a port-list entry such as "COM7": the text from its fourth character on as a
// whole number, 1 when that is not a whole number (also for an empty entry).
int PortNumberOfEntry(const std::string& entry);

// The device that a port-list entry opens.
// A pseudo-terminal entry ("pty", "pty:PATH") and a network address ("tcp:HOST:PORT", line_address.h) stay as they
// are in either style: the line makes them at its opening.
// Windows: "COM%d" with the entry's port number.
// Posix: an absolute path as given, a bare name (ttyS0, ttyUSB0) under /dev, and an empty entry port 1,
// which is "/dev/ttyS0".
std::string PortDeviceName(const std::string& entry, TPortStyle style);
std::string PortDeviceName(const std::string& entry);

// Whether two entries open the same line: the same device, pseudo-terminals with the same link, or one network
// address. Two entries "pty" are two lines, each module's own, and so are two "listen:0".
bool SameLine(const std::string& entry_1, const std::string& entry_2);

// The device of a port number: "COM%d" on Windows, "/dev/ttyS<n-1>" on Posix systems.
std::string PortNumberDevice(int port_number, TPortStyle style);
