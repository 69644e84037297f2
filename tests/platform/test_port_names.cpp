/*
 * Checks how the text of a port-list entry is read: which device it names, whether it asks for a
 * pseudo-terminal, which port number it holds and whether two entries claim one line. The tests
 * walk tables of entries and expected results, share no state and may run in any order. Where a
 * function takes a TPortStyle, the rules of both systems are checked on either one; SameLine takes
 * none, so part of its table depends on the build platform.
 */
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "platform/port_names.h"

namespace {

struct TNameCase {
    std::string entry;
    TPortStyle style;
    std::string device;
};

// The Windows style needs digits alone after "COM" and a number that fits; otherwise the entry
// falls back to COM1, as "COM3a" does. The Posix style puts "/dev/" before a bare name, keeps an
// absolute path and turns an empty entry into /dev/ttyS0.
TEST(PortNames, MapsAPortListEntryToTheDevice) {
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
        // A pseudo-terminal of the bench's own is made by the line, on either system (Windows refuses it there).
        {"pty", TPortStyle::Posix, "pty"},
        {"pty:/tmp/master1", TPortStyle::Posix, "pty:/tmp/master1"},
        {"pty", TPortStyle::Windows, "pty"},
        {"pty:", TPortStyle::Posix, "/dev/pty:"},
        {"ptyp0", TPortStyle::Posix, "/dev/ptyp0"},
    };
    for (const TNameCase& c : cases) {
        EXPECT_EQ(PortDeviceName(c.entry, c.style), c.device) << '"' << c.entry << '"';
    }
}

TEST(PortNames, APtyEntryAsksForAPseudoTerminalWithTheLinkItNames) {
    // An empty TPtyEntry is a pseudo-terminal without a link, while nullopt means the entry is no
    // pty request at all. The match is exact, case included, and just the first colon separates,
    // so "pty:relative/m:2" keeps its second one in the path.
    const std::pair<std::string, std::optional<TPtyEntry>> cases[] = {
        {"pty", TPtyEntry{}},
        {"pty:/tmp/master1", TPtyEntry{"/tmp/master1"}},
        {"pty:relative/m:2", TPtyEntry{"relative/m:2"}},
        {"pty:", std::nullopt},
        {"PTY", std::nullopt},
        {"ptyp0", std::nullopt},
        {"/dev/pty", std::nullopt},
        {" pty", std::nullopt},
    };
    for (const auto& [entry, pty] : cases) {
        EXPECT_EQ(PtyEntryOf(entry), pty) << '"' << entry << '"';
    }
}

// Two modules cannot share a line: the same device, however named, or one link for both. Two "pty" are two lines.
TEST(PortNames, TwoEntriesShareALineOnlyOnOneDeviceOrOneLink) {
    const struct {
        std::string entry_1, entry_2;
        bool same;
    } cases[] = {
    // The system's own device names (Windows: "COM%d" by the number from the fourth character on).
#ifdef _WIN32
        {"COM3", "COM+3", true},
        {"COM3", "COM4", false},
        {"pty", "pty", false},
#else
        {"ttyS0", "/dev/ttyS0", true},      {"ttyS0", "ttyS1", false},           {"pty", "pty", false},
#endif
        {"pty:/tmp/m", "pty:/tmp/m", true},
        {"pty:/tmp/m", "pty:/tmp/n", false},
        {"pty", "pty:/tmp/m", false},
        {"pty:/tmp/m", "/tmp/m", false},
        {"pty", "/dev/pty", false},
    };
    // Each pair is asked in both orders, since the answer must not depend on which module comes
    // first.
    for (const auto& c : cases) {
        EXPECT_EQ(SameLine(c.entry_1, c.entry_2), c.same) << c.entry_1 << ", " << c.entry_2;
        EXPECT_EQ(SameLine(c.entry_2, c.entry_1), c.same) << c.entry_2 << ", " << c.entry_1;
    }
}

TEST(PortNames, ReadsThePortNumberFromTheFourthCharacterOn) {
    // One sign is accepted, so the result can be negative; text that is missing or not wholly a
    // number gives 1.
    const std::pair<std::string, int> cases[] = {
        {"COM7", 7}, {"COM12", 12}, {"COM+5", 5}, {"COM-2", -2}, {"COM", 1},
        {"", 1},     {"CO", 1},     {"COM+", 1},  {"COM+-3", 1}, {"COM1.5", 1},
    };
    for (const auto& [entry, number] : cases) {
        EXPECT_EQ(PortNumberOfEntry(entry), number) << '"' << entry << '"';
    }
}

TEST(PortNames, NumbersPortsByThePlatformPattern) {
    // The Windows number is used as it is, while Posix devices count from zero: port 4 is ttyS3.
    EXPECT_EQ(PortNumberDevice(3, TPortStyle::Windows), "COM3");
    EXPECT_EQ(PortNumberDevice(1, TPortStyle::Posix), "/dev/ttyS0");
    EXPECT_EQ(PortNumberDevice(4, TPortStyle::Posix), "/dev/ttyS3");
}

} // namespace
