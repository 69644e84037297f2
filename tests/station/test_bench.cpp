// The bench without any widget or line: what Apply computes and hands to the two modules.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "module/frame_layout.h"
#include "station/bench.h"
#include "tests/module/reference_frames.h"

namespace {

using namespace reference_frames;

// The start-up inputs select the load method; only the method changes here, so the remaining cells
// keep their start-up values.
TNetworkInputs CurrentMethodInputs() {
    TNetworkInputs inputs = StartUpInputs(".");
    inputs.method = TNetworkInputs::kCurrentMethod;
    return inputs;
}

class BenchTest : public ::testing::Test {
protected:
    TBench bench{TBench::TThreads::Caller};
};

// Checks the computed bytes against the reference segments, module by module, and the two pulse
// rates against the powers in the same result.
TEST_F(BenchTest, StartUpStateOfTheCurrentMethodHandsOverTheKnownSegments) {
    const TApplyResult result = bench.Apply(CurrentMethodInputs());
    EXPECT_EQ(result.error, "");
    ASSERT_EQ(result.modules.size(), 2u);
    // rfind with position 0 can match only at the beginning, so this tests that the last log line
    // starts with the text.
    EXPECT_EQ(result.log.back().rfind("WATTERS=", 0), 0u);
    const TModuleState module_1 = bench.ModuleState(0);
    const TModuleState module_2 = bench.ModuleState(1);
    EXPECT_EQ(module_1.prefix, kPrefixModule1);
    EXPECT_EQ(module_1.middlefix, kMiddlefixModule1);
    EXPECT_EQ(module_2.prefix, kPrefixModule2);
    EXPECT_EQ(module_2.middlefix, kMiddlefixModule2);
    // 500 pulses per kWh: P = 86.6 kW and Q = 50 kvar of module 1 give 12.03 and 6.94 pulses a second.
    EXPECT_NEAR(module_1.pa, 500 * result.modules[0].p / 3600000, 1e-12);
    EXPECT_NEAR(module_1.qr, 500 * result.modules[0].q / 3600000, 1e-12);
    EXPECT_EQ(bench.LastResult().log, result.log);
}

TEST_F(BenchTest, StartUpStateOfTheLoadMethodReachesBothModules) {
    const TApplyResult result = bench.Apply(StartUpInputs("."));
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.log.size(), 11u + 4u); // the method's lines and two per module
    for (int k = 0; k < TBench::kModules; ++k) {
        EXPECT_EQ(bench.ModuleState(k).prefix.size(), 18u);
        EXPECT_EQ(bench.ModuleState(k).middlefix.size(), 4u);
    }
    EXPECT_EQ(result.cells[0][0].empty(), false);
}

// A computation that stops with an error hands nothing to a module whose encoding did not complete.
TEST_F(BenchTest, AFailingApplyLeavesTheModulesAsTheyWere) {
    // Has to succeed first, so that the modules hold a known state for the failing calls to leave
    // alone.
    ASSERT_EQ(bench.Apply(CurrentMethodInputs()).error, "");
    // The bench itself takes an event while the modules are stopped. AB belongs to module 1, whose
    // suffix is then not empty and can show whether a failing Apply cancels it.
    bench.ArmEvent(TEventPhase::AB, TEventKind::Sag, 50, 110);
    const TModuleState before_1 = bench.ModuleState(0);
    const TModuleState before_2 = bench.ModuleState(1);

    // One way to make the computation fail. An empty last_log_line means the log is not checked
    // for that row.
    struct Row {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*change)(TNetworkInputs&);
        std::string error;
        std::string last_log_line;
    };
    const Row rows[] = {
        {"zero impedances",
         [](TNetworkInputs& in) {
             in.method = TNetworkInputs::kLoadMethod;
             for (int row = 1; row <= 3; ++row) {
                 in.grid_r[1][row] = "0";
             }
         },
         "Division by zero", ""},
        {"zero frequency", [](TNetworkInputs& in) { in.frequency_whole = in.frequency_hundredths = "00"; },
         "Floating point division by zero", "*** Фаза A"},
        {"no current", [](TNetworkInputs& in) { in.grid_i1[1][0] = in.grid_i1[1][1] = "0"; },
         "Invalid floating point operation", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Built afresh for each row, so one row's change does not reach the next. The bench is
        // shared, and the snapshots taken before the loop hold for every row because no row may
        // alter it.
        TNetworkInputs inputs = CurrentMethodInputs();
        inputs.grid_u1[1][0] = "20000"; // a change the modules must not see
        row.change(inputs);
        const TApplyResult result = bench.Apply(inputs);
        EXPECT_EQ(result.error, row.error);
        if (!row.last_log_line.empty()) {
            EXPECT_EQ(result.log.back(), row.last_log_line);
        }
        const TModuleState after_1 = bench.ModuleState(0);
        const TModuleState after_2 = bench.ModuleState(1);
        EXPECT_EQ(after_1.prefix, before_1.prefix);
        // A successful Apply clears the suffix, so this also shows that the clearing does not
        // happen before the computation has succeeded.
        EXPECT_EQ(after_1.suffix, before_1.suffix); // the pending event is still pending
        // Compared exactly: the value must be untouched, not merely computed again to something
        // close.
        EXPECT_EQ(after_1.pa, before_1.pa);
        EXPECT_EQ(after_2.prefix, before_2.prefix);
        EXPECT_EQ(after_2.middlefix, before_2.middlefix);
    }
}

TEST_F(BenchTest, ApplyCancelsPendingEventsAndTakesFrequencyConstantAndSwitch) {
    bench.ArmEvent(TEventPhase::BC, TEventKind::Overvoltage, 3, 12000);
    // Numbers go low byte first: the duration 3 is 03 00, and 12000 is 0x2EE0, hence E0 2E. BC
    // goes to module 2, so module 1 stays empty.
    EXPECT_EQ(bench.ModuleState(1).suffix, Bytes("22 00 03 00 E0 2E"));
    EXPECT_EQ(bench.ModuleState(0).suffix, "");
    TNetworkInputs inputs = CurrentMethodInputs();
    // The digits are read as a decimal fraction, so a lone 5 means .5 and not .05.
    inputs.frequency_hundredths = "5"; // 50.5 Hz
    inputs.constant = "1000";
    inputs.no_phase_data = true;
    ASSERT_EQ(bench.Apply(inputs).error, "");
    const TModuleState module_2 = bench.ModuleState(1);
    EXPECT_EQ(module_2.suffix, "");
    // With no_phase_data set, all four bytes of the segment become FF in place of measured values.
    EXPECT_EQ(module_2.middlefix, Bytes("FF FF FF FF"));
    // 5050 is 0x13BA, stored low byte first.
    EXPECT_EQ(module_2.prefix.substr(data_block::kFrequency, 2), Bytes("BA 13")); // 5050 hundredths of a hertz
    // The same formula as for the start-up state, with the constant 1000 in place of 500, so the
    // rate per watt doubles.
    EXPECT_NEAR(bench.ModuleState(0).pa, 1000 * bench.LastResult().modules[0].p / 3600000, 1e-12);
}

// The bench is never started here, so the event is refused for these texts.
TEST_F(BenchTest, TheEventButtonRuleFollowsTheRunState) {
    EXPECT_FALSE(bench.EventAllowed("10", "0"));
    EXPECT_FALSE(bench.Running());
}

} // namespace
