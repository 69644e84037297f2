/*
 * Drives a module engine by hand on a fake clock and checks two things built from its output: the
 * rows made from its exchange events and the pulse and energy totals of the ledger. A request
 * enters through ReceiveChunk after the clock has moved; the hooks collect the resulting events,
 * and TakeEvents passes them to the rows. The ledger takes no events: it is handed the engine's
 * running pulse counters after each full reply. Two tests skip the engine and feed rows or ledger
 * with made-up input, to reach the row limit and the history rules directly.
 */
#include <gtest/gtest.h>

#include "fake_module_hooks.h"
#include "module/energy_ledger.h"
#include "module/event_record.h"
#include "module/exchange_rows.h"
#include "module/frame_layout.h"
#include "module/measurement.h"
#include "module/module_engine.h"
#include "reference_frames.h"

using namespace reference_frames;

namespace {

// A module with the current method's defaults for module 1 (12.03 active and 6.94 reactive pulses a second at
// 500 pulses per kWh), driven by hand on a fake clock.
struct TPlayedModule {
    // Declared before the engine, which is constructed with a reference to it and so must also be
    // destroyed first.
    TFakeModuleHooks hooks;
    TModuleEngine engine{hooks};
    TExchangeRows rows{100};

    TPlayedModule() {
        engine.SetAddress(1);
        SetConstant(500);
        engine.ResetExchange();
        engine.StartPulses();
    }
    void SetConstant(std::int32_t constant) {
        // 10000 times 10 is 100000, and the 30 degrees between the phasors split it into 86602.54
        // active and 50000 reactive. At 500 pulses per kWh that is 86.60254 * 500 / 3600 = 12.03
        // active pulses a second.
        const TMeasurement m = EncodeMeasurement("A", 86602.5403784439, 50000, Phasor(10000),
                                                 PhasorFromPolar(10, -30 * 3.14159265358979323846 / 180), "50.00",
                                                 std::to_string(constant), false, ".");
        ApplyMeasurement(engine, m);
    }
    // The clock moves before the bytes go in, so the engine sees them at the later time.
    void Receive(const ByteString& bytes, std::int64_t after_msecs = 10) {
        hooks.Elapse(engine, after_msecs);
        engine.ReceiveChunk(bytes);
    }
    void TakeEvents() {
        for (const TExchangeEvent& event : hooks.events) {
            rows.Add(event);
        }
        // Without this a second call would add the same events to the rows again.
        hooks.events.clear();
    }
};

// Built by count because a plain "\0" literal would give an empty string. A request with this byte
// in front gets the full reply, one without it the short reply.
const ByteString kMarker(1, '\0');

} // namespace

TEST(ExchangeRows, ShortFullWithEventAndIgnoredFrames) {
    TPlayedModule module;
    module.Receive(kRequestModule1); // short
    // Set after the short exchange, so the full reply that follows is the one to carry the event.
    module.engine.SetSuffix(MakeEventRecord(TEventPhase::AB, TEventKind::Sag, 50, 110));
    module.Receive(kMarker + kLongRequestModule1.substr(0, 7)); // full, in two chunks, with the event
    module.Receive(kLongRequestModule1.substr(7));
    module.Receive(kRequestModule2); // another module's
    module.hooks.Elapse(module.engine, 600);
    module.Receive(kWrongCrcRequestModule1); // damaged
    module.hooks.Elapse(module.engine, 600);
    // The break does the marker's work here: the next request has no marker and still gives a full
    // row, with after_break set.
    module.engine.Break(); // full by a break
    module.Receive(kRequestModule1);
    module.TakeEvents();

    const auto& rows = module.rows.Rows();
    // The long request came in two chunks but makes one row, so six received chunks give five
    // rows.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].kind, TExchangeRowKind::Short);
    ASSERT_TRUE(rows[0].request.has_value());
    EXPECT_TRUE(rows[0].request->Gps() && rows[0].request->Rtc());

    EXPECT_EQ(rows[1].kind, TExchangeRowKind::Full);
    ASSERT_TRUE(rows[1].request.has_value());
    EXPECT_TRUE(rows[1].request->long_form);
    EXPECT_EQ(rows[1].request->device_seconds, 86400u);
    ASSERT_TRUE(rows[1].block.has_value());
    EXPECT_DOUBLE_EQ(rows[1].block->p_watts, 86602.5);
    ASSERT_TRUE(rows[1].block->event.has_value());
    EXPECT_EQ(rows[1].block->event->kind, TEventKind::Sag);
    EXPECT_EQ(rows[1].block->event->duration_periods, 50);

    EXPECT_EQ(rows[2].kind, TExchangeRowKind::Ignored);
    EXPECT_EQ(rows[2].reason, "for address 2");
    EXPECT_EQ(rows[3].kind, TExchangeRowKind::Ignored);
    EXPECT_FALSE(rows[3].request.has_value());
    EXPECT_NE(rows[3].reason.find("CRC"), std::string::npos) << rows[3].reason;

    EXPECT_EQ(rows[4].kind, TExchangeRowKind::Full);
    EXPECT_TRUE(rows[4].after_break);
    EXPECT_FALSE(rows[4].block->event.has_value()) << "the event went out once";
}

TEST(ExchangeRows, KeepTheNewestRowsOnly) {
    TExchangeRows rows(3);
    for (int k = 0; k < 5; ++k) {
        // A receive and the send after it share one row. Five pairs make five rows, of which the
        // limit of 3 keeps those of k = 2, 3 and 4; Made still counts the dropped ones.
        rows.Add({TDateTime{k}, TExchangeKind::Receive, kRequestModule1, {}});
        rows.Add({TDateTime{k}, TExchangeKind::Send, kShortReplyModule1, {}});
    }
    ASSERT_EQ(rows.Rows().size(), 3u);
    EXPECT_EQ(rows.Rows().front().time, TDateTime{2});
    EXPECT_EQ(rows.Made(), 5u);
    rows.Add({TDateTime{9}, TExchangeKind::Timeout, {}, {}});
    EXPECT_EQ(rows.Rows().back().reason, "nothing came in");
}

// The energy page's sums, from the module's own counters after full replies at known times.
TEST(EnergyLedger, TotalsAfterKnownIntervalsAndAChangeOfConstant) {
    TPlayedModule module;
    TEnergyLedger ledger(500);
    const TDateTime start = module.hooks.local_now;
    ledger.StartModule(0, start);

    const auto full_reply_after = [&](std::int64_t msecs) {
        module.hooks.Elapse(module.engine, msecs);
        module.engine.ReceiveChunk(kMarker + kRequestModule1);
        const TModuleCounters& counters = module.engine.Counters();
        // Update takes running totals, not increments, so the engine's counters go in as they are.
        ledger.Update(0, counters.active_pulses, counters.reactive_pulses);
    };
    full_reply_after(10000); // 120.28 active, 69.44 reactive
    full_reply_after(10000); // 240.56, 138.89
    EXPECT_EQ(ledger.ActivePulses(0), 240);
    EXPECT_EQ(ledger.ReactivePulses(0), 138);
    EXPECT_NEAR(ledger.ActiveKwh(0), 240.0 / 500, 1e-12);

    // At 1000 pulses per kWh the same power gives twice the pulses; the energy stays continuous.
    module.SetConstant(1000);
    // The ledger must learn of the new constant at the same moment as the engine; otherwise pulses
    // counted at 1000 per kWh would be valued at 500.
    ledger.SetConstant(module.hooks.local_now, 1000);
    full_reply_after(10000); // the 0.56 left over plus 240.56 more
    ASSERT_EQ(ledger.Lines().size(), 2u);
    EXPECT_EQ(ledger.Lines()[1].constant, 1000);
    // Two intervals of 10 s after the start.
    EXPECT_EQ(ledger.Lines()[1].since, EncodeDateTime({2024, 3, 31, 14, 3, 47, 518}));
    // A line holds the pulses since its own start: 0.56 + 240.56 = 241.12, of which 241 are whole.
    EXPECT_EQ(ledger.Lines()[1].active[0], 241);
    const double hours = 30.0 / 3600;
    // Two lines add up to 240 / 500 + 241 / 1000 = 0.721 kWh against an exact 0.7217; the
    // tolerance is one pulse at the old constant.
    EXPECT_NEAR(ledger.ActiveKwh(0), 86602.5403784439 * hours / 1000, 1.0 / 500);
    EXPECT_NEAR(ledger.ReactiveKvarh(0), 50000 * hours / 1000, 1.0 / 500);

    ledger.SetConstant(module.hooks.local_now, 1000);
    EXPECT_EQ(ledger.Lines().size(), 2u) << "the same constant is no change";
}

TEST(EnergyLedger, AStartCountsFromZeroAndEmptiesAnEmptyHistory) {
    TEnergyLedger ledger(500);
    ledger.Update(0, 100, -50);
    ledger.Update(1, 30, 20);
    ledger.SetConstant(TDateTime{1000}, 800);
    ledger.Update(1, 110, 20);
    EXPECT_EQ(ledger.ActivePulses(1), 110);
    // The total of 110 is split at the change: 30 pulses at 500 and the other 80 at 800, so 0.06 +
    // 0.1 kWh.
    EXPECT_NEAR(ledger.ActiveKwh(1), 30.0 / 500 + 80.0 / 800, 1e-12);
    EXPECT_EQ(ledger.ReactivePulses(0), -50);

    ledger.StartModule(0, TDateTime{2000});
    EXPECT_EQ(ledger.ActivePulses(0), 0);
    EXPECT_EQ(ledger.Lines().size(), 2u) << "module 2's pulses keep the history";
    ledger.Update(0, 5, 0);
    EXPECT_EQ(ledger.ActivePulses(0), 5);

    ledger.StartModule(0, TDateTime{3000});
    ledger.StartModule(1, TDateTime{3000});
    // With both modules back at zero the history shrinks to one line, which keeps the constant in
    // force and begins at the latest start.
    ASSERT_EQ(ledger.Lines().size(), 1u);
    EXPECT_EQ(ledger.Lines()[0].constant, 800);
    EXPECT_EQ(ledger.Lines()[0].since, TDateTime{3000});
}
