#pragma once

#include <string>

// How the operating system names its serial devices.
enum class TPortStyle {
    Windows, // "COM%d"
    Posix,   // device files under /dev
};

// The style of the system this program runs on.
TPortStyle HostPortStyle();

// The port number of a port-list entry such as "COM7": the text from its fourth character on as a
// whole number, 1 when that is not a whole number (also for an empty entry).
int PortNumberOfEntry(const std::string& entry);

// The device that a port-list entry opens.
// Windows: "COM%d" with the entry's port number.
// Posix: an absolute path as given, a bare name (ttyS0, ttyUSB0) under /dev, and an empty entry port 1,
// which is "/dev/ttyS0".
std::string PortDeviceName(const std::string& entry, TPortStyle style);
std::string PortDeviceName(const std::string& entry);

// The device of a port number: "COM%d" on Windows, "/dev/ttyS<n-1>" on Posix systems.
std::string PortNumberDevice(int port_number, TPortStyle style);
