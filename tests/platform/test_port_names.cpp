/*
 * Checks how an entry of the port list becomes a device name and a port number, under the Windows
 * and the POSIX naming. The tables concentrate on malformed entries, which fall back to the first
 * port instead of failing.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/port_names.h"

namespace {

struct TNameCase {
    std::string entry;
    TPortStyle style;
    std::string device;
};

TEST(PortNames, MapsAPortListEntryToTheDevice) {
    // On Windows the text after "COM" must be a whole number that fits, otherwise the result is
    // COM1. On POSIX a bare name gets "/dev/" in front, while an absolute path passes unchanged.
    const TNameCase cases[] = {
        {"COM7", TPortStyle::Windows, "COM7"},
        {"COM12", TPortStyle::Windows, "COM12"},
        {"COM", TPortStyle::Windows, "COM1"},
        {"", TPortStyle::Windows, "COM1"},
        {"COMx", TPortStyle::Windows, "COM1"},
        {"COM3a", TPortStyle::Windows, "COM1"},
        {"COM 3", TPortStyle::Windows, "COM1"},
        {"COM99999999999", TPortStyle::Windows, "COM1"},
        {"ttyS0", TPortStyle::Posix, "/dev/ttyS0"},
        {"ttyUSB0", TPortStyle::Posix, "/dev/ttyUSB0"},
        {"/dev/pts/4", TPortStyle::Posix, "/dev/pts/4"},
        {"/tmp/talven-link", TPortStyle::Posix, "/tmp/talven-link"},
        {"", TPortStyle::Posix, "/dev/ttyS0"},
    };
    for (const TNameCase& c : cases) {
        EXPECT_EQ(PortDeviceName(c.entry, c.style), c.device) << '"' << c.entry << '"';
    }
}

TEST(PortNames, ReadsThePortNumberFromTheFourthCharacterOn) {
    // One sign is accepted, so "COM-2" gives -2; a second sign, a fraction or no digits gives 1.
    const std::pair<std::string, int> cases[] = {
        {"COM7", 7}, {"COM12", 12}, {"COM+5", 5}, {"COM-2", -2}, {"COM", 1},
        {"", 1},     {"CO", 1},     {"COM+", 1},  {"COM+-3", 1}, {"COM1.5", 1},
    };
    for (const auto& [entry, number] : cases) {
        EXPECT_EQ(PortNumberOfEntry(entry), number) << '"' << entry << '"';
    }
}

TEST(PortNames, NumbersPortsByThePlatformPattern) {
    EXPECT_EQ(PortNumberDevice(3, TPortStyle::Windows), "COM3");
    // POSIX device numbers start at zero: port 4 is ttyS3.
    EXPECT_EQ(PortNumberDevice(1, TPortStyle::Posix), "/dev/ttyS0");
    EXPECT_EQ(PortNumberDevice(4, TPortStyle::Posix), "/dev/ttyS3");
}

} // namespace
