/*
 * Checks how a module engine misbehaves on purpose: rules given to it drop, delay, split, shorten
 * or corrupt its replies, or make it miss requests, and the tests compare what reaches the line,
 * when, and how it is logged and counted. Helpers build rules and the expected damaged frames; two
 * fixtures pair an engine with fake hooks whose clock moves only through Elapse. A test sets the
 * rules, lets time run, feeds a request with ReceiveChunk, then runs the clock further so that
 * held writes come out. From there it reads the captured writes, log lines, events and counters.
 * The later tests follow pulses and events through the faults, checking that what a reply took is
 * counted once, as delivered or lost, sent or dropped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fake_module_hooks.h"
#include "module/codec.h"
#include "module/exchange_rows.h"
#include "module/fault_rules.h"
#include "module/frame_layout.h"
#include "module/measurement.h"
#include "module/module_engine.h"
#include "reference_frames.h"

using namespace reference_frames;

namespace {

// Takes the hex text of a frame without its CRC and appends the right one, so the result differs
// from a real reply only in the bytes the case changed.
ByteString WithCrc(const std::string& hex) {
    ByteString frame = Bytes(hex);
    AddCRC(frame);
    return frame;
}

// Inverts both CRC bytes, which is exactly what the Crc fault is expected to do. The frame must
// hold at least its two CRC bytes; since all their bits flip, the result can never match the right
// value.
ByteString CrcSpoiled(ByteString frame) {
    for (std::size_t i = frame.size() - 2; i < frame.size(); ++i) {
        frame[i] = static_cast<char>(frame[i] ^ 0xFF);
    }
    return frame;
}

// Cuts off the old CRC and computes a new one after the change, so the function code is the only
// thing wrong with the frame.
ByteString FunctionChanged(ByteString frame) {
    frame[frame::kFunctionOffset] = static_cast<char>(0x99);
    frame.resize(frame.size() - 2);
    AddCRC(frame);
    return frame;
}

// The meaning of count depends on the selector. With Every, 2 hits the second of three replies and
// 1 hits them all; with Next, 2 hits the first two and then the rule is spent.
TFaultRule Rule(TFaultKind kind, TFaultSelector selector = TFaultSelector::Every, std::uint32_t count = 1) {
    TFaultRule rule;
    rule.kind = kind;
    rule.selector = selector;
    rule.count = count;
    return rule;
}

TFaultRule Delay(std::int32_t msecs) {
    TFaultRule rule = Rule(TFaultKind::Delay);
    rule.delay_msecs = msecs;
    return rule;
}

// Left at 0, the split falls in the middle, rounded down: a short reply of 7 bytes goes out as 3
// and 4, a full one of 43 as 21 and 22. Any other value is the size of the first part.
TFaultRule Split(std::int32_t gap, std::uint32_t at = 0) {
    TFaultRule rule = Rule(TFaultKind::Split);
    rule.gap_msecs = gap;
    rule.bytes = at;
    return rule;
}

// The number is how many bytes are kept from the front, not how many are cut off.
TFaultRule Truncate(std::uint32_t kept, TFaultReplies replies = TFaultReplies::Both) {
    TFaultRule rule = Rule(TFaultKind::Truncate);
    rule.bytes = kept;
    rule.replies = replies;
    return rule;
}

// One request sets the silence off and the time then runs by the clock, not by requests. With 1500
// ms, requests at 0 and 1000 go unanswered, the second with 500 ms still to run, and one at 2000
// is answered.
TFaultRule Silent(std::int32_t msecs) {
    TFaultRule rule = Rule(TFaultKind::Silent, TFaultSelector::Next, 1);
    rule.silent_msecs = msecs;
    return rule;
}

TFaultRule ForReplies(TFaultRule rule, TFaultReplies replies) {
    rule.replies = replies;
    return rule;
}

// One request the master sends, this long after the one before it.
struct TAsked {
    // For the first request this counts from the building of the fixture, so 0 puts it at the very
    // start.
    std::int64_t after_msecs;
    bool full;
};

// One write on the line, counted in milliseconds from the first request.
struct TLeft {
    std::int64_t at_msecs;
    ByteString bytes;
    // Lets EXPECT_EQ compare whole vectors of writes, moment and bytes together.
    friend bool operator==(const TLeft&, const TLeft&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of TLeft.
// Without it a failed comparison would not show the frames as readable hex.
void PrintTo(const TLeft& left, std::ostream* out) {
    *out << left.at_msecs << " ms: " << BinToHex(left.bytes);
}

// The case table below is built from these two at start-up, substr calls included, so they must
// stay defined above it.
const ByteString kShort = kShortReplyModule1;
const ByteString kFull = kFullReplyZeroBlockModule1;

// A module at address 1 with no measurement (its full reply is the zero block) that is asked the given requests
// under the given rules, then left alone for six seconds.
struct TFaultedModule {
    // Members are initialised in the order they are declared: the engine is built from the hooks
    // and the start moment is read from their clock, so the hooks must come first.
    TFakeModuleHooks hooks;
    TModuleEngine engine{hooks};
    std::int64_t start = hooks.monotonic_msecs;

    // The seed matters only to rules that choose at random; the fixed default keeps runs
    // repeatable.
    TFaultedModule(const std::vector<TFaultRule>& rules, const std::vector<TAsked>& requests, std::uint64_t seed = 7) {
        engine.SetAddress(1);
        engine.Init();
        engine.ResetExchange();
        engine.StartPulses();
        engine.SetFaults(TFaultPlan{seed, rules});
        for (const TAsked& asked : requests) {
            // Time runs before the request is handed over, so replies held from earlier requests
            // get written at their own moments if they fall due by then.
            hooks.Elapse(engine, asked.after_msecs);
            // A byte 00 ahead of the same request is what makes the module answer with the full
            // reply instead of the short one.
            engine.ReceiveChunk(asked.full ? Bytes("00") + kRequestModule1 : kRequestModule1);
        }
        // Longer than the 5 s that a delay rule may ask for, so no held reply is still waiting
        // when a test reads the writes.
        hooks.Elapse(engine, 6000);
    }

    // Pairs the two vectors by index. They stay equally long because the fake hooks add to both on
    // a write, and to neither when the write throws.
    std::vector<TLeft> Left() const {
        std::vector<TLeft> left;
        for (std::size_t i = 0; i < hooks.writes.size(); ++i) {
            left.push_back({hooks.write_msecs[i] - start, hooks.writes[i]});
        }
        return left;
    }

    std::vector<std::string> FaultTexts() const {
        std::vector<std::string> texts;
        for (const std::string& text : hooks.LineTexts()) {
            // Keeps only lines that begin with the fault prefix; requests and replies are logged
            // too and would otherwise mix in.
            if (text.rfind("Неисправность: ", 0) == 0) {
                texts.push_back(text);
            }
        }
        return texts;
    }
};

struct TFaultCase {
    const char* name;
    std::vector<TFaultRule> rules;
    std::vector<TAsked> requests;
    std::vector<TLeft> left;
    std::vector<std::string> faults; // the fault lines of the log, without their time
};

// Falls at 0, 1000 and 2000 ms, since the waits add up.
const std::vector<TAsked> kShortFullShort = {{0, false}, {1000, true}, {1000, false}};

// Faults act in a fixed order, not in the order of the rule list. Given Crc then Address, the
// address changes first and gets a matching CRC, and that CRC is then spoiled; given Delay then
// Split, the split is logged first. Moments are written out in full: a 250 ms delay on the request
// at 1000 gives 1250.
const std::vector<TFaultCase> kFaultCases = {
    {"no rules: the replies of every day, at once",
     {},
     kShortFullShort,
     {{0, kShort}, {1000, kFull}, {2000, kShort}},
     {}},
    {"delay",
     {Delay(250)},
     kShortFullShort,
     {{250, kShort}, {1250, kFull}, {2250, kShort}},
     {"Неисправность: ответ задержан на 250 мс", "Неисправность: ответ задержан на 250 мс",
      "Неисправность: ответ задержан на 250 мс"}},
    {"a held reply leaves before the next one",
     {[] {
         // The reply to the request at 0 would be due at 1500, but the request at 1000 pushes it
         // out first, so both replies leave at 1000 in their right order. Next with the default
         // count of 1 leaves the second reply undelayed, hence the single fault line.
         TFaultRule rule = Delay(1500);
         rule.selector = TFaultSelector::Next;
         return rule;
     }()},
     {{0, false}, {1000, false}},
     {{1000, kShort}, {1000, kShort}},
     {"Неисправность: ответ задержан на 1500 мс"}},
    {"drop every second",
     {Rule(TFaultKind::Drop, TFaultSelector::Every, 2)},
     kShortFullShort,
     {{0, kShort}, {2000, kShort}},
     {"Неисправность: ответ потерян"}},
    {"deaf to the next one",
     {Rule(TFaultKind::Deaf, TFaultSelector::Next, 1)},
     kShortFullShort,
     {{1000, kFull}, {2000, kShort}},
     {"Неисправность: запрос не услышан"}},
    {"crc on full replies only",
     {ForReplies(Rule(TFaultKind::Crc), TFaultReplies::Full)},
     kShortFullShort,
     {{0, kShort}, {1000, CrcSpoiled(kFull)}, {2000, kShort}},
     {"Неисправность: CRC искажена"}},
    {"another address on short replies only",
     {ForReplies(Rule(TFaultKind::Address), TFaultReplies::Short)},
     kShortFullShort,
     {{0, WithCrc("02 00 00 19 02")}, {1000, kFull}, {2000, WithCrc("02 00 00 19 02")}},
     {"Неисправность: адрес искажён", "Неисправность: адрес искажён"}},
    {"another function code, the next two",
     {Rule(TFaultKind::Function, TFaultSelector::Next, 2)},
     kShortFullShort,
     {{0, FunctionChanged(kShort)}, {1000, FunctionChanged(kFull)}, {2000, kShort}},
     {"Неисправность: код функции искажён", "Неисправность: код функции искажён"}},
    {"truncated to 5 bytes, every third",
     {[] {
         // With a count of 3 the first two replies stay whole and the third, a short one, loses
         // its last 2 of 7 bytes.
         TFaultRule rule = Truncate(5);
         rule.count = 3;
         return rule;
     }()},
     kShortFullShort,
     {{0, kShort}, {1000, kFull}, {2000, kShort.substr(0, 5)}},
     {"Неисправность: ответ обрезан до 5 байт"}},
    {"split in the middle, 100 ms apart",
     {Split(100)},
     {{0, false}, {1000, true}},
     {{0, kShort.substr(0, 3)}, {100, kShort.substr(3)}, {1000, kFull.substr(0, 21)}, {1100, kFull.substr(21)}},
     {"Неисправность: ответ разделён на две части через 100 мс",
      "Неисправность: ответ разделён на две части через 100 мс"}},
    {"split after the fifth byte, then delayed",
     {Delay(200), Split(50, 5)},
     {{0, false}},
     {{200, kShort.substr(0, 5)}, {250, kShort.substr(5)}},
     {"Неисправность: ответ разделён на две части через 50 мс", "Неисправность: ответ задержан на 200 мс"}},
    {"crc spoiled after the address changed, whatever the order given",
     {Rule(TFaultKind::Crc), Rule(TFaultKind::Address)},
     {{0, false}},
     {{0, CrcSpoiled(WithCrc("02 00 00 19 02"))}},
     {"Неисправность: адрес искажён", "Неисправность: CRC искажена"}},
    {"silent for 1.5 s from the next request",
     {Silent(1500)},
     {{0, false}, {1000, false}, {1000, false}},
     {{2000, kShort}},
     {"Неисправность: модуль молчит, до конца молчания 1500 мс",
      "Неисправность: модуль молчит, до конца молчания 500 мс"}},
    {"a dropped reply takes nothing else with it",
     {Rule(TFaultKind::Drop, TFaultSelector::Next, 1), Delay(300)},
     {{0, false}, {1000, false}},
     {{1300, kShort}},
     {"Неисправность: ответ потерян", "Неисправность: ответ задержан на 300 мс"}},
    {"probability 0 hits none, probability 1 hits all",
     {[] {
          // The two ends of the range need no luck: whatever the seed, the drop must never hit and
          // the truncation below must hit both replies.
          TFaultRule rule = Rule(TFaultKind::Drop, TFaultSelector::Probability);
          rule.probability = 0.0;
          return rule;
      }(),
      [] {
          TFaultRule rule = Truncate(2);
          rule.selector = TFaultSelector::Probability;
          rule.probability = 1.0;
          return rule;
      }()},
     {{0, false}, {1000, true}},
     {{0, kShort.substr(0, 2)}, {1000, kFull.substr(0, 2)}},
     {"Неисправность: ответ обрезан до 2 байт", "Неисправность: ответ обрезан до 2 байт"}},
};

} // namespace

TEST(FaultInjection, BytesAndMomentsThatLeaveTheModule) {
    for (const TFaultCase& row : kFaultCases) {
        SCOPED_TRACE(row.name);
        const TFaultedModule module(row.rules, row.requests);
        EXPECT_EQ(module.Left(), row.left);
        EXPECT_EQ(module.FaultTexts(), row.faults);
        // The counter must agree with the log: one count for each fault line, also where two
        // faults hit the same reply.
        EXPECT_EQ(module.engine.Counters().FaultsTotal(), row.faults.size());
    }
}

namespace {

// Rules whose every choice is random: which replies are hit, how long they wait, what noise they carry.
std::vector<TFaultRule> RandomRules() {
    // About three replies in ten get 3 extra bytes. No place is set, so they land behind the
    // reply, which the prefix check in the jitter test relies on.
    TFaultRule noise = Rule(TFaultKind::Noise, TFaultSelector::Probability);
    noise.probability = 0.3;
    noise.bytes = 3;
    TFaultRule delay = Delay(10);
    // Jitter only adds to the delay: 10 ms plus up to 40 gives a wait of 10 to 50 ms.
    delay.jitter_msecs = 40;
    delay.selector = TFaultSelector::Probability;
    delay.probability = 0.5;
    return {noise, delay};
}

// Requests come 100 ms apart and the first of each three asks a full reply, so 200 requests make
// 67 full and 133 short. The spacing exceeds the longest random wait of 50 ms, so a reply is out
// before the next request comes.
std::vector<TAsked> ManyRequests(int count) {
    std::vector<TAsked> requests;
    requests.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        requests.push_back({100, i % 3 == 0});
    }
    return requests;
}

} // namespace

TEST(FaultInjection, TheSameSeedGivesTheSameFaultsOnTheSameRequests) {
    const std::vector<TAsked> requests = ManyRequests(200);
    const TFaultedModule first(RandomRules(), requests, 12345);
    const TFaultedModule again(RandomRules(), requests, 12345);
    const TFaultedModule other(RandomRules(), requests, 54321);
    EXPECT_EQ(first.Left(), again.Left());
    EXPECT_EQ(first.FaultTexts(), again.FaultTexts());
    // The seed must really feed the choices; an engine that ignored it would pass the two checks
    // above.
    EXPECT_NE(first.Left(), other.Left());
}

TEST(FaultInjection, JitterAndNoiseStayWithinTheirRule) {
    const TFaultedModule module(RandomRules(), ManyRequests(200), 99);
    const auto& counters = module.engine.Counters();
    // On average 200 requests give 60 noise faults and 100 delays. The bounds lie well below that,
    // and the seed is fixed, so the result does not vary between runs.
    EXPECT_GT(counters.Faults(TFaultKind::Noise), 30u);
    EXPECT_GT(counters.Faults(TFaultKind::Delay), 60u);
    std::int64_t asked_at = 0;
    // The n-th write belongs to the n-th request only because neither rule drops or splits a reply
    // and no wait reaches the next request. A rule that did so would break this pairing.
    for (const TLeft& left : module.Left()) {
        asked_at += 100;
        const std::int64_t waited = left.at_msecs - asked_at;
        EXPECT_TRUE(waited == 0 || (waited >= 10 && waited <= 50)) << waited;
        // Length alone tells the kinds apart: 43 or 46 bytes is a full reply, 7 or 10 a short one.
        const bool full = left.bytes.size() == kFull.size() || left.bytes.size() == kFull.size() + 3;
        const ByteString& reply = full ? kFull : kShort;
        EXPECT_TRUE(left.bytes == reply || left.bytes.substr(0, reply.size()) == reply) << BinToHex(left.bytes);
        EXPECT_TRUE(left.bytes.size() == reply.size() || left.bytes.size() == reply.size() + 3);
    }
}

namespace {

// A module at address 1 with pulses accruing at 10 a second and an event record pending.
struct TAccruingModule {
    TFakeModuleHooks hooks;
    TModuleEngine engine{hooks};

    explicit TAccruingModule(const std::vector<TFaultRule>& rules) {
        engine.SetAddress(1);
        engine.Init();
        engine.ResetExchange();
        engine.StartPulses();
        engine.SetPrefix(kPrefixModule1);
        engine.SetMiddlefix(kMiddlefixModule1);
        // From here 10 active pulses a second accrue, so a full reply asked one second later takes
        // exactly 10.
        engine.SetTm(10.0, 0.0);
        // A suffix that is not empty is the pending event; setting it counts as arming one.
        engine.SetSuffix(Bytes("09 01 02 03 04 05"));
        engine.SetFaults(TFaultPlan{1, rules});
    }

    // Asks a full reply with the GPS bit set (so an event can go out) a second after the last request.
    void AskFull() {
        hooks.Elapse(engine, 1000);
        // Without the GPS bit the event would be dropped instead of sent.
        engine.ReceiveChunk(Bytes("00") + BuildRequest(1, frame::kStatusGps, 1000));
    }
};

} // namespace

TEST(FaultInjection, WhatEachUnansweredRequestTakesFromTheModule) {
    struct TCase {
        const char* name;
        TFaultKind kind;
        double pulses_left; // in the accumulator after the faulted request
        bool event_left;
        std::int64_t pulses_sent; // counted as sent by the faulted request
    };
    const std::vector<TCase> cases = {
        {"deaf: nothing heard, nothing taken", TFaultKind::Deaf, 10.0, true, 0},
        {"drop: the reply was made and lost", TFaultKind::Drop, 0.0, false, 10},
        {"restart: cleared as at power-up", TFaultKind::Restart, 0.0, false, 0},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.name);
        TAccruingModule module({Rule(row.kind, TFaultSelector::Next, 1)});
        module.AskFull();
        EXPECT_TRUE(module.hooks.writes.empty());
        // No time has passed since the request, so this charges only what the request left
        // uncharged. The deaf module never handled it and still has the whole second, 10 pulses;
        // after a drop or a restart that second is already accounted for and 0 remains.
        module.engine.SetTm(10.0, 0.0); // charges the interval so far
        EXPECT_DOUBLE_EQ(module.engine.tma(), row.pulses_left);
        EXPECT_EQ(!module.engine.suffix().empty(), row.event_left);
        EXPECT_EQ(module.engine.Counters().active_pulses, row.pulses_sent);
        EXPECT_EQ(module.engine.Counters().Faults(row.kind), 1u);
        // Whichever fault swallowed the request, neither received bytes nor the mark for a full
        // answer may stay behind.
        EXPECT_TRUE(module.engine.read().empty());
        EXPECT_FALSE(module.engine.full_answer());
    }
}

TEST(FaultInjection, AfterARestartTheNextReplyCarriesOnlyThePulsesSinceIt) {
    TAccruingModule module({Rule(TFaultKind::Restart, TFaultSelector::Next, 1)});
    module.hooks.Elapse(module.engine, 500);
    module.AskFull(); // restart 1.5 s after the start: the 15 pulses so far are gone
    module.AskFull();
    // The restarting request got no reply, so the single write is the answer to the second one,
    // asked a second later: 10 pulses, not 25.
    ASSERT_EQ(module.hooks.writes.size(), 1u);
    const auto block = DecodeDataBlock(module.hooks.writes[0].substr(frame::kDataOffset, data_block::kSize));
    EXPECT_EQ(block.active_pulses, 10);
    EXPECT_FALSE(block.event.has_value());
    EXPECT_EQ(module.hooks.LineTexts()[1], "Неисправность: перезапуск модуля, импульсы, событие и буфер сброшены");
}

TEST(FaultInjection, RemovingTheRulesBringsBackTheRepliesOfEveryDay) {
    TFaultedModule module({Rule(TFaultKind::Crc)}, {{0, false}});
    // An empty plan replaces the old one, so the Crc rule must not touch the next reply.
    module.engine.SetFaults({});
    const std::size_t lines = module.hooks.lines.size();
    module.engine.ReceiveChunk(kRequestModule1);
    ASSERT_EQ(module.hooks.writes.size(), 2u);
    EXPECT_EQ(module.hooks.writes[1], kShort);
    EXPECT_EQ(module.hooks.lines.size(), lines + 2); // the request and the reply, no fault line
}

TEST(FaultInjection, TheMonitorRowsShowEachFaultAndASplitReplyAsOne) {
    const TFaultedModule module({Split(100), Rule(TFaultKind::Deaf, TFaultSelector::Next, 1)},
                                {{0, false}, {1000, true}});
    TExchangeRows rows(10);
    // The rows are built by replaying the captured events in order, as a monitor would receive
    // them.
    for (const TExchangeEvent& event : module.hooks.events) {
        rows.Add(event);
    }
    // The deaf request gives one row and the split reply two: its fault, then the reply itself.
    // The two writes of 21 and 22 bytes must come back as one reply of 43.
    ASSERT_EQ(rows.Rows().size(), 3u);
    EXPECT_EQ(rows.Rows()[0].kind, TExchangeRowKind::Fault);
    EXPECT_EQ(rows.Rows()[0].reason, "запрос не услышан");
    EXPECT_TRUE(rows.Rows()[0].request.has_value()); // the unheard request goes with its fault
    EXPECT_EQ(rows.Rows()[1].kind, TExchangeRowKind::Fault);
    EXPECT_EQ(rows.Rows()[1].reason, "ответ разделён на две части через 100 мс");
    EXPECT_EQ(rows.Rows()[2].kind, TExchangeRowKind::Full);
    EXPECT_EQ(rows.Rows()[2].sent, kFull);
    EXPECT_TRUE(rows.Rows()[2].block.has_value());
    EXPECT_TRUE(rows.Rows()[2].request.has_value());
}

TEST(FaultRules, EachBadValueNamesItsField) {
    struct TCase {
        const char* name;
        TFaultRule rule;
        const char* field; // empty: the rule is good
    };
    // Changes its own copy of the rule and returns it, so a table entry can set a field the
    // helpers don't cover.
    const auto with = [](TFaultRule rule, auto change) {
        change(rule);
        return rule;
    };
    // The bad values sit just outside their ranges: 5001 ms, 65 noise bytes, 43 kept bytes, which
    // is a whole full reply. NaN has its own row because comparisons with it are false, so a plain
    // test for below 0 or above 1 would let it through.
    const std::vector<TCase> cases = {
        {"a plain drop", Rule(TFaultKind::Drop), ""},
        {"negative delay", Delay(-1), "ms"},
        {"delay beyond 5 s", Delay(5001), "ms"},
        {"negative jitter", with(Delay(0), [](TFaultRule& r) { r.jitter_msecs = -5; }), "jitter_ms"},
        {"every 0th", Rule(TFaultKind::Crc, TFaultSelector::Every, 0), "every"},
        {"next 0", Rule(TFaultKind::Crc, TFaultSelector::Next, 0), "next"},
        {"p above 1",
         with(Rule(TFaultKind::Crc, TFaultSelector::Probability), [](TFaultRule& r) { r.probability = 1.5; }),
         "probability"},
        {"p not a number",
         with(Rule(TFaultKind::Crc, TFaultSelector::Probability), [](TFaultRule& r) { r.probability = std::nan(""); }),
         "probability"},
        {"truncate to nothing", Truncate(0), "bytes"},
        {"truncate to a whole full reply", Truncate(43), "bytes"},
        {"split without a gap", Split(0), "gap_ms"},
        {"noise of 65 bytes", with(Rule(TFaultKind::Noise), [](TFaultRule& r) { r.bytes = 65; }), "bytes"},
        {"silent for no time", Silent(0), "seconds"},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.name);
        const auto problem = CheckRule(row.rule);
        // No problem becomes an empty string, which matches the empty field of a good rule.
        EXPECT_EQ(problem ? problem->field : std::string(), row.field);
    }
}

TEST(FaultInjection, EachFullReplysPulsesAreDeliveredOrLostByWhatBecameOfIt) {
    TFaultRule noise_after = Rule(TFaultKind::Noise);
    noise_after.bytes = 3;
    TFaultRule noise_before = noise_after;
    noise_before.place = TNoisePlace::Before;
    enum class TThen { Nothing, Stop, Restart, FailedWrite };
    struct TCase {
        const char* name;
        std::vector<TFaultRule> rules;
        TThen then;
        std::int64_t delivered; // of the 10 pulses the one full reply took
        std::int64_t lost;
    };
    // Pulses count as delivered only when the full frame went out intact from its first byte.
    // Noise behind it does no harm, noise ahead of it does, and even 42 of 43 bytes are a loss. A
    // held reply is settled when it is written, stopped or fails.
    const std::vector<TCase> cases = {
        {"no fault", {}, TThen::Nothing, 10, 0},
        {"drop", {Rule(TFaultKind::Drop)}, TThen::Nothing, 0, 10},
        {"crc", {Rule(TFaultKind::Crc)}, TThen::Nothing, 0, 10},
        {"address", {Rule(TFaultKind::Address)}, TThen::Nothing, 0, 10},
        {"function", {Rule(TFaultKind::Function)}, TThen::Nothing, 0, 10},
        {"truncate to 20 bytes", {Truncate(20)}, TThen::Nothing, 0, 10},
        {"truncate to its last byte but one", {Truncate(42)}, TThen::Nothing, 0, 10},
        {"noise ahead of it", {noise_before}, TThen::Nothing, 0, 10},
        {"noise after it", {noise_after}, TThen::Nothing, 10, 0},
        {"delay, written when due", {Delay(100)}, TThen::Nothing, 10, 0},
        {"split, both parts written", {Split(50)}, TThen::Nothing, 10, 0},
        {"delay, then Stop", {Delay(100)}, TThen::Stop, 0, 10},
        {"split, then Stop before the second part", {Split(50)}, TThen::Stop, 0, 10},
        {"delay, then a write that fails", {Delay(100)}, TThen::FailedWrite, 0, 10},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<TFaultRule> rules = row.rules;
        for (TFaultRule& rule : rules) {
            rule.replies = TFaultReplies::Full;
        }
        TAccruingModule module(rules);
        module.AskFull();
        // At this point the reply is still held, or only its first part has been written.
        if (row.then == TThen::Stop) {
            module.engine.Stop();
        } else if (row.then == TThen::FailedWrite) {
            module.hooks.fail_writes = true;
            // The write falls due at 100 ms and its exception passes through the engine and Elapse
            // to here. Writes keep failing afterwards, so a second try during the next Elapse
            // would throw and fail the test.
            EXPECT_THROW(module.hooks.Elapse(module.engine, 200), std::runtime_error);
        }
        module.hooks.Elapse(module.engine, 200);
        const TModuleCounters& counters = module.engine.Counters();
        // The reply took its 10 pulses when it was made, whatever happened later, so delivered and
        // lost must add up to 10.
        EXPECT_EQ(counters.active_pulses, 10);
        EXPECT_EQ(counters.delivered_active_pulses, row.delivered);
        EXPECT_EQ(counters.lost_active_pulses, row.lost);
        EXPECT_EQ(counters.delivered_reactive_pulses + counters.lost_reactive_pulses, counters.reactive_pulses);
    }
}

TEST(FaultInjection, AReplyHeldBackWhenTheModuleRestartsIsLost) {
    TFaultRule delay = Delay(2000);
    delay.replies = TFaultReplies::Full;
    // The second request restarts the module. An ordinary request would have pushed the held reply
    // out; a restart discards it.
    TFaultRule restart = Rule(TFaultKind::Restart, TFaultSelector::Every, 2);
    TAccruingModule module({delay, restart});
    module.AskFull(); // held for 2 s; the next request, a second later, restarts the module
    module.AskFull();
    module.hooks.Elapse(module.engine, 3000);
    EXPECT_TRUE(module.hooks.writes.empty());
    // The counters outlive the restart: the 10 pulses of the held reply stay counted and move to
    // lost, while those accrued in the second before the restart were never taken by a reply.
    EXPECT_EQ(module.engine.Counters().active_pulses, 10);
    EXPECT_EQ(module.engine.Counters().delivered_active_pulses, 0);
    EXPECT_EQ(module.engine.Counters().lost_active_pulses, 10);
}

TEST(EventAccount, EveryEventArmedIsSentOrDroppedOnceUnderItsReason) {
    enum class TStep { AskShort, AskFullWithoutTime, Apply, ArmAnother, Stop, RestartFault, AskFull };
    struct TCase {
        const char* name;
        TStep step;
        std::optional<TEventDrop> reason; // none: sent
        const char* line;                 // the log line that says so; none when the log says nothing
    };
    // Only the restart fault, which logs a line of its own, says in the log what it gave up.
    const std::vector<TCase> cases = {
        {"the next reply is short", TStep::AskShort, TEventDrop::ShortReply, nullptr},
        {"a full reply to a request without time", TStep::AskFullWithoutTime, TEventDrop::NoRequestTime, nullptr},
        {"an Apply", TStep::Apply, TEventDrop::Apply, nullptr},
        {"a second event", TStep::ArmAnother, TEventDrop::Replaced, nullptr},
        {"Stop keeps it for the next full reply", TStep::Stop, std::nullopt, nullptr},
        {"a restart fault", TStep::RestartFault, TEventDrop::Restarted, "Событие снято: модуль перезапущен"},
        {"sent with a full reply", TStep::AskFull, std::nullopt, nullptr},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<TFaultRule> rules;
        if (row.step == TStep::RestartFault) {
            // This rule hits all three requests of the case, but only the first restart finds an
            // event to give up, so the drop is counted and logged once.
            rules.push_back(Rule(TFaultKind::Restart));
        }
        TAccruingModule module(rules); // one event armed
        switch (row.step) {
        case TStep::AskShort:
            module.engine.ReceiveChunk(BuildRequest(1, frame::kStatusGps, 1000));
            break;
        case TStep::AskFullWithoutTime:
            module.engine.ReceiveChunk(Bytes("00") + BuildRequest(1, 0, 1000));
            break;
        case TStep::Apply:
            ApplyMeasurement(module.engine, TMeasurement{});
            break;
        case TStep::ArmAnother:
            module.engine.SetSuffix(Bytes("11 01 02 03 04 05"));
            break;
        case TStep::Stop:
            module.engine.Stop();
            break;
        case TStep::RestartFault:
        case TStep::AskFull:
            module.AskFull();
            break;
        }
        // A later request finds nothing to give up: each event is counted once.
        module.AskFull();
        // If the event were still armed, this short reply would drop it and upset the counts
        // below.
        module.engine.ReceiveChunk(BuildRequest(1, frame::kStatusGps, 1000));
        const TModuleCounters& counters = module.engine.Counters();
        // The fixture arms one event itself; only the step that sets another suffix adds a second.
        const std::uint64_t armed = row.step == TStep::ArmAnother ? 2 : 1;
        EXPECT_EQ(counters.events_armed, armed);
        std::uint64_t dropped = 0;
        for (std::size_t k = 0; k < kEventDropCount; ++k) {
            // The drop counters are indexed by the reason's numeric value; those of the other
            // reasons must stay at 0.
            const bool its_reason = row.reason && static_cast<std::size_t>(*row.reason) == k;
            EXPECT_EQ(counters.events_dropped[k], its_reason ? 1u : 0u) << kEventDropWords[k];
            dropped += counters.events_dropped[k];
        }
        // The second event of "a second event" goes out with the next full reply.
        EXPECT_EQ(counters.events_sent + dropped, armed);
        const std::vector<std::string> texts = module.hooks.LineTexts();
        const auto said = std::count_if(texts.begin(), texts.end(),
                                        [](const std::string& text) { return text.rfind("Событие снято: ", 0) == 0; });
        // The prefix check also catches a drop line with another reason, which searching for the
        // exact text alone would miss.
        EXPECT_EQ(said, row.line == nullptr ? 0 : 1);
        if (row.line != nullptr) {
            EXPECT_NE(std::find(texts.begin(), texts.end(), row.line), texts.end());
        }
    }
}

TEST(FaultInjection, AReplysOwnRowNamesTheFaultsThatShapedIt) {
    TFaultRule noise = Rule(TFaultKind::Noise);
    noise.bytes = 2;
    struct TCase {
        const char* name;
        std::vector<TFaultRule> rules;
        TExchangeRowKind reply; // the reply's row: what the master received
        std::vector<TFaultKind> faults;
        std::size_t sent; // bytes
    };
    // Faults are listed in the order they acted, not as given: Delay and Crc come out as Crc,
    // Delay. A reply cut to 20 bytes still counts as Full, and the sizes are those on the line, so
    // 2 bytes of noise make 45.
    const std::vector<TCase> cases = {
        {"no fault", {}, TExchangeRowKind::Full, {}, frame::kFullReplySize},
        {"crc and delay",
         {Delay(30), Rule(TFaultKind::Crc)},
         TExchangeRowKind::Full,
         {TFaultKind::Crc, TFaultKind::Delay},
         frame::kFullReplySize},
        {"truncate", {Truncate(20)}, TExchangeRowKind::Full, {TFaultKind::Truncate}, 20},
        {"noise and split",
         {Split(10), noise},
         TExchangeRowKind::Full,
         {TFaultKind::Noise, TFaultKind::Split},
         frame::kFullReplySize + 2},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.name);
        TAccruingModule module(row.rules);
        module.AskFull();
        // Lets the 30 ms delay and the 10 ms split gap run out, so the reply is complete before
        // its events are read.
        module.hooks.Elapse(module.engine, 100);
        TExchangeRows rows(100);
        for (const TExchangeEvent& event : module.hooks.events) {
            rows.Add(event);
        }
        ASSERT_FALSE(rows.Rows().empty());
        // The reply's row comes last, after the rows of the faults that shaped it.
        const TExchangeRow& reply = rows.Rows().back();
        EXPECT_EQ(reply.kind, row.reply);
        EXPECT_EQ(reply.faults, row.faults);
        EXPECT_EQ(reply.sent.size(), row.sent);
        // The fault rows before it stay as they were, one per fault.
        EXPECT_EQ(rows.Rows().size(), 1 + row.faults.size());
    }
    // A lost reply has no row of its own: its fault's row names it.
    TAccruingModule module({Rule(TFaultKind::Drop)});
    module.AskFull();
    TExchangeRows rows(100);
    for (const TExchangeEvent& event : module.hooks.events) {
        rows.Add(event);
    }
    ASSERT_EQ(rows.Rows().size(), 1u);
    EXPECT_EQ(rows.Rows()[0].kind, TExchangeRowKind::Fault);
    EXPECT_EQ(rows.Rows()[0].faults, std::vector<TFaultKind>{TFaultKind::Drop});
}
