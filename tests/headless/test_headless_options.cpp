// Where the program without a window puts its modules: the command line, then the settings, then the defaults.
#include <gtest/gtest.h>

#include "headless/headless_options.h"

namespace {

// The rows name Posix devices (ttyS0, /dev/ttyUSB3, /tmp/talven2), which are two lines there; on Windows a port is
// COM and its number, and each of these names is COM1: the rows are Posix ones.
#ifndef _WIN32
TBenchSettings Saved() {
    // Fields not set here keep whatever TBenchSettings starts with. Both ports, both addresses and
    // the method are filled, so a value the command line leaves out has a saved one to come from.
    TBenchSettings settings;
    settings.port_1 = QStringLiteral("/dev/ttyUSB3");
    settings.port_2 = QStringLiteral("ttyUSB4");
    settings.address_1 = 7;
    settings.address_2 = 99999999; // stored beyond the range: brought into it, as the address field does
    settings.method = 1;
    return settings;
}

TEST(HeadlessSetup, TheCommandLineComesBeforeTheSettingsAndTheSettingsBeforeTheDefaults) {
    // One port and one address are given, at opposite indexes, so each field must be resolved on
    // its own: port 1 and address 2 come from Saved(), port 2 and address 1 from the options,
    // where 300 wins over the saved 7.
    THeadlessOptions options;
    options.ports[1] = QStringLiteral("/tmp/talven2");
    options.addresses[0] = QStringLiteral("300");
    const auto from_both = ResolveSetup(options, Saved());
    ASSERT_TRUE(from_both);
    const THeadlessSetup& setup = from_both.Value();
    EXPECT_EQ(setup.ports[0], QStringLiteral("/dev/ttyUSB3"));
    EXPECT_EQ(setup.ports[1], QStringLiteral("/tmp/talven2"));
    EXPECT_EQ(setup.addresses[0], 300u);
    // The saved 99999999 is cut to 16777215, which is 2^24 - 1. The same excess typed as an option
    // is refused instead, as the address test further down expects for 16777216.
    EXPECT_EQ(setup.addresses[1], 16777215u);
    EXPECT_EQ(setup.method, TNetworkInputs::kCurrentMethod);

    // With empty settings the defaults show through: addresses 1 and 2, which differ, and the load
    // method.
    THeadlessOptions ports_only;
    ports_only.ports = {QStringLiteral("ttyS0"), QStringLiteral("ttyS1")};
    const auto defaults = ResolveSetup(ports_only, {});
    ASSERT_TRUE(defaults);
    const THeadlessSetup& fresh = defaults.Value();
    // The names come back as typed, with no /dev/ put in front, although the check for a shared
    // device treats both spellings as one.
    EXPECT_EQ(fresh.ports[0], QStringLiteral("ttyS0"));
    EXPECT_EQ(fresh.ports[1], QStringLiteral("ttyS1"));
    EXPECT_EQ(fresh.addresses[0], 1u);
    EXPECT_EQ(fresh.addresses[1], 2u);
    EXPECT_EQ(fresh.method, TNetworkInputs::kLoadMethod);

    THeadlessOptions two_ptys;
    two_ptys.ports = {QStringLiteral("pty"), QStringLiteral("pty")};
    EXPECT_TRUE(ResolveSetup(two_ptys, {})); // each module makes a pseudo-terminal of its own
}

// Without a port for each module, or with both on one device, nothing could answer: refused, naming what to give.
TEST(HeadlessSetup, PortsNeitherGivenNorSavedAndOneDeviceForBothAreRefused) {
    // Port 2 stays unset, so a row using these settings can fail on port 2 alone, or clash with
    // the saved ttyUSB0.
    TBenchSettings saved_1;
    saved_1.port_1 = QStringLiteral("ttyUSB0");
    // A port of one blank counts as not given: the third row has port 1 from the settings and is
    // still told to give --port2. A pty with a path names one place, so giving it twice is a
    // clash, unlike the bare pty above.
    const struct {
        std::optional<QString> port_1, port_2;
        TBenchSettings saved;
        const char* text;
    } cases[] = {
        {{}, {}, {}, "No port for the modules given or saved: give --port1 and --port2 "},
        {QStringLiteral("ttyS0"), {}, {}, "No port for module 2 given or saved: give --port2 "},
        {{}, QStringLiteral(" "), saved_1, "No port for module 2 given or saved: give --port2 "},
        {QStringLiteral("ttyS0"),
         QStringLiteral("/dev/ttyS0"),
         {},
         "--port1 and --port2: both modules are on /dev/ttyS0; each needs a port of its own."},
        {{},
         QStringLiteral("/dev/ttyUSB0"),
         saved_1,
         "--port1 and --port2: both modules are on /dev/ttyUSB0; each needs a port of its own."},
        {QStringLiteral("pty:/tmp/master"),
         QStringLiteral("pty:/tmp/master"),
         {},
         "--port1 and --port2: both modules are on pty:/tmp/master; each needs a port of its own."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        THeadlessOptions options;
        options.ports = {c.port_1, c.port_2};
        const auto result = ResolveSetup(options, c.saved);
        // A failure here leaves the whole test, so the later rows do not run; the trace tells
        // which row it was.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.Error().kind, TErrorKind::BadInput);
        EXPECT_TRUE(result.Error().text.starts_with(c.text)) << result.Error().text;
    }
}
#endif

TEST(HeadlessSetup, SettingsToSaveHoldWhatTheCommandLineGivesAndNothingElse) {
    THeadlessOptions options;
    options.ports[1] = QStringLiteral("ttyUSB1");
    options.addresses[0] = QStringLiteral("12");
    const auto saved = SettingsToSave(options);
    ASSERT_TRUE(saved);
    // What was not given stays empty: address 2 must not turn into its default of 2 here.
    EXPECT_EQ(saved.Value().port_1, std::nullopt);
    EXPECT_EQ(saved.Value().port_2, QStringLiteral("ttyUSB1"));
    EXPECT_EQ(saved.Value().address_1, 12);
    EXPECT_EQ(saved.Value().address_2, std::nullopt);
    EXPECT_EQ(saved.Value().method, std::nullopt);

    EXPECT_EQ(SettingsToSave({}).Error().text,
              "--save-settings needs at least one of --port1, --port2, --address1, --address2.");
    // The options still hold a good port 2 and address 1, yet one bad address refuses the whole
    // save.
    options.addresses[1] = QStringLiteral("0");
    EXPECT_TRUE(SettingsToSave(options).Error().text.starts_with("--address2:"));
}

TEST(HeadlessSetup, AnAddressThatIsNoModuleAddressIsRefusedWithItsOption) {
    // 0 and 16777216 lie just outside the range 1 to 16777215. The empty text is an address given
    // and refused, whereas an unset option falls back to the settings or the default.
    for (const char* text : {"0", "16777216", "-1", "abc", "", "1.5"}) {
        SCOPED_TRACE(text);
        THeadlessOptions options;
        options.addresses[1] = QString::fromUtf8(text);
        // No ports are given either, so the expected --address2 error also fixes the order:
        // addresses are checked before missing ports are reported.
        const auto result = ResolveSetup(options, {});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.Error().kind, TErrorKind::BadInput);
        EXPECT_TRUE(QString::fromStdString(result.Error().text).startsWith(QStringLiteral("--address2:")));
    }
}

TEST(HeadlessSetup, CountersLineNamesEveryCount) {
    TModuleCounters counters;
    // Counts left at zero must still be printed, and the pulses may go below zero, so -3 has to
    // keep its sign.
    counters.short_replies = 5;
    counters.ignored_crc = 2;
    counters.active_pulses = -3;
    EXPECT_EQ(CountersLine(1, counters),
              QStringLiteral("module 1: short=5 full=0 ignored(address=0 function=0 length=0 crc=2 more_than_one=0 "
                             "timeout=0) breaks=0 bytes_in=0 bytes_out=0 active_pulses=-3 reactive_pulses=0 "
                             "events_sent=0 failed_writes=0"));
}

} // namespace
