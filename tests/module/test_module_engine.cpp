/*
 * Drives a TModuleEngine with scripted line traffic and a simulated clock, then checks what it
 * writes, logs, counts and keeps. Bytes enter through ReceiveChunk, and a valid request for the
 * module's own address is answered through the fake hooks: with 7 bytes by default, or with 43
 * when a 00 byte or a break came first. An unfinished request waits in the buffer for more bytes
 * until a time-out or a break drops it. The pulse tests use the same clock: rates set by SetTm
 * build up pulses over time, and GetData takes out the whole ones and keeps the fraction.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <variant>

#include "fake_module_hooks.h"
#include "module/frame_layout.h"
#include "module/module_engine.h"
#include "reference_frames.h"

using namespace reference_frames;

namespace {

// Gives each test a fresh module at address 1 with the pulse clock running. Its measurement
// segments are filled, unlike those of TPlayedModule, so its full replies do not carry a zero
// block.
class ModuleEngineTest : public ::testing::Test {
protected:
    ModuleEngineTest() {
        engine.SetAddress(1);
        engine.Init();
        engine.ResetExchange();
        engine.StartPulses();
        // Segments of full length, so the pulse counts and the event land at their offsets.
        engine.SetPrefix(kPrefixModule1);
        engine.SetMiddlefix(kMiddlefixModule1);
    }

    // Meant for a full reply. On a 7-byte short reply substr would quietly return just the two CRC
    // bytes, so the tests check the size or the number of writes first.
    ByteString DataBlockOf(const ByteString& full_reply) {
        return full_reply.substr(frame::kDataOffset, data_block::kSize);
    }

    // Declared ahead of the engine, which refers to it: members are built in this order and
    // destroyed in reverse, so the hooks outlive the engine.
    TFakeModuleHooks hooks;
    TModuleEngine engine{hooks};
};

// One event of the line: bytes after a pause, a break after a pause, or only a pause.
struct TChunk {
    // Counted from the previous event, not from the start of the script; a time-out that falls due
    // in this pause comes before the bytes.
    std::int64_t after_msecs;
    ByteString bytes;
};
struct TBreak {
    std::int64_t after_msecs;
};
using TLineEvent = std::variant<TChunk, TBreak>;

// A script with everything it must produce. Replies and log texts are compared as whole lists, so
// an extra or repeated answer fails the row too; the log texts carry no time stamp.
struct TExchangeCase {
    const char* name;
    std::vector<TLineEvent> events;
    std::vector<ByteString> replies;
    std::vector<std::string> log;
};

std::string Hex(const ByteString& bytes) {
    return BinToHex(bytes);
}

// A 00 byte ahead of a request asks for the full reply. It and the texts below are defined before
// the table because objects at namespace scope in one file are initialised in order of definition,
// and the table copies them.
const ByteString kMarker = Bytes("00");
// A request is 12 bytes: three address bytes with the low one first, the function code 19, a
// length byte, a status byte, four bytes of time and two of CRC. The length 07 counts everything
// after itself, CRC included.
const std::string kReceiveRequest = "Receive: " + Hex(kRequestModule1);
const std::string kSendShort = "Send: " + Hex(kShortReplyModule1);
const std::string kSendFull = "Send: " + Hex(kFullReplyZeroBlockModule1);

// The time-out runs from the first chunk: pauses of 300 and 150 ms still join into one request,
// but 300 and 300 do not, and the last four bytes then time out on their own. A break starts no
// time-out, so its flag still holds after 3000 ms. It lasts for one answer, and the second request
// gets a short reply. A break also drops a partial request together with its running time-out.
const std::vector<TExchangeCase> kExchangeCases = {
    {"plain request gets a short reply",
     {TChunk{0, kRequestModule1}},
     {kShortReplyModule1},
     {kReceiveRequest, kSendShort}},
    {"marker in the same chunk",
     {TChunk{0, kMarker + kRequestModule1}},
     {kFullReplyZeroBlockModule1},
     {"Receive: 00 " + Hex(kRequestModule1), kSendFull}},
    {"marker in an earlier chunk",
     {TChunk{0, kMarker}, TChunk{400, kRequestModule1}},
     {kFullReplyZeroBlockModule1},
     {"Receive: 00", kReceiveRequest, kSendFull}},
    {"several markers",
     {TChunk{0, Bytes("00 00")}, TChunk{100, Bytes("00") + kRequestModule1}},
     {kFullReplyZeroBlockModule1},
     {"Receive: 00 00", "Receive: 00 " + Hex(kRequestModule1), kSendFull}},
    {"lone marker times out and clears the flag",
     {TChunk{0, kMarker}, TChunk{600, kRequestModule1}},
     {kShortReplyModule1},
     {"Receive: 00", "Timeout", kReceiveRequest, kSendShort}},
    {"three chunks answered once after the third",
     {TChunk{0, kRequestModule1.substr(0, 4)}, TChunk{300, kRequestModule1.substr(4, 4)},
      TChunk{150, kRequestModule1.substr(8)}},
     {kShortReplyModule1},
     {"Receive: 01 00 00 19", "Receive: 07 03 00 00", "Receive: 00 00 EC B4", kSendShort}},
    {"a later chunk does not restart the time-out",
     {TChunk{0, kRequestModule1.substr(0, 4)}, TChunk{300, kRequestModule1.substr(4, 4)},
      TChunk{300, kRequestModule1.substr(8)}},
     {},
     {"Receive: 01 00 00 19", "Receive: 07 03 00 00", "Timeout", "Receive: 00 00 EC B4", "Timeout"}},
    {"request for another module", {TChunk{0, kRequestModule2}}, {}, {"Receive: " + Hex(kRequestModule2), "Timeout"}},
    {"wrong function code",
     {TChunk{0, kWrongFunctionRequestModule1}},
     {},
     {"Receive: " + Hex(kWrongFunctionRequestModule1), "Timeout"}},
    {"wrong CRC", {TChunk{0, kWrongCrcRequestModule1}}, {}, {"Receive: " + Hex(kWrongCrcRequestModule1), "Timeout"}},
    {"length byte 9 with right length and CRC",
     {TChunk{0, kLength9RequestModule1}},
     {},
     {"Receive: " + Hex(kLength9RequestModule1), "Timeout"}},
    {"length byte 15 is answered",
     {TChunk{0, kLongRequestModule1}},
     {kShortReplyModule1},
     {"Receive: " + Hex(kLongRequestModule1), kSendShort}},
    {"two requests in one chunk",
     {TChunk{0, kRequestModule1 + kRequestModule1}},
     {},
     {"Receive: " + Hex(kRequestModule1 + kRequestModule1), "Timeout"}},
    {"noise ahead of a request",
     {TChunk{0, Bytes("55") + kRequestModule1}},
     {},
     {"Receive: 55 " + Hex(kRequestModule1), "Timeout"}},
    {"break then request, then request",
     {TBreak{0}, TChunk{3000, kRequestModule1}, TChunk{100, kRequestModule1}},
     {kFullReplyZeroBlockModule1, kShortReplyModule1},
     {"break", kReceiveRequest, kSendFull, kReceiveRequest, kSendShort}},
    {"break discards a partial request",
     {TChunk{0, kRequestModule1.substr(0, 5)}, TBreak{100}, TChunk{1000, kRequestModule1}},
     {kFullReplyZeroBlockModule1},
     {"Receive: 01 00 00 19 07", "break", kReceiveRequest, kSendFull}},
    {"break flag is cleared by the time-out of a later chunk",
     {TBreak{0}, TChunk{1000, Bytes("01 00")}, TChunk{1000, kRequestModule1}},
     {kShortReplyModule1},
     {"break", "Receive: 01 00", "Timeout", kReceiveRequest, kSendShort}},
};

// A module at address 1 that has lived through the given line events and two quiet seconds after them.
struct TPlayedModule {
    // Must stay ahead of the engine, which is constructed from it.
    TFakeModuleHooks hooks;
    TModuleEngine engine{hooks};

    // Sets no prefix or middlefix, so the full replies of a played module have a block of zeros.
    // The pause is played before its event, which lets an earlier time-out fire first and take its
    // place in the log.
    explicit TPlayedModule(const std::vector<TLineEvent>& events) {
        engine.SetAddress(1);
        engine.Init();
        engine.ResetExchange();
        engine.StartPulses();
        for (const TLineEvent& event : events) {
            if (const auto* chunk = std::get_if<TChunk>(&event)) {
                hooks.Elapse(engine, chunk->after_msecs);
                engine.ReceiveChunk(chunk->bytes);
            } else {
                hooks.Elapse(engine, std::get<TBreak>(event).after_msecs);
                engine.Break();
            }
        }
        // Long enough for a time-out still running after the last event to fire, so a script ends
        // with its final "Timeout" line already logged.
        hooks.Elapse(engine, 2000);
    }
};

// Plays each row on a module of its own, not the fixture's, so no buffer, flag or clock carries
// over from the row before.
TEST_F(ModuleEngineTest, ExchangeTable) {
    for (const TExchangeCase& row : kExchangeCases) {
        SCOPED_TRACE(row.name);
        TPlayedModule played(row.events);
        TFakeModuleHooks& row_hooks = played.hooks;
        TModuleEngine& row_engine = played.engine;
        EXPECT_EQ(row_hooks.writes, row.replies);
        EXPECT_EQ(row_hooks.LineTexts(), row.log);
        // Whether a script ended in a reply or a time-out, nothing may be left behind: no bytes,
        // no full-reply flag and no running time-out.
        EXPECT_TRUE(row_engine.read().empty());
        EXPECT_FALSE(row_engine.full_answer());
        EXPECT_FALSE(row_hooks.timeout_on);
    }
}

TEST_F(ModuleEngineTest, ExchangeEventsCarryKindTimeAndBytes) {
    hooks.local_now = EncodeDateTime({2024, 3, 31, 14, 3, 27, 518});
    engine.ReceiveChunk(kRequestModule1);
    engine.Break();
    // Stops the test here if events are missing, since the lines below index into the list.
    ASSERT_EQ(hooks.events.size(), 3u);
    EXPECT_EQ(hooks.events[0], (TExchangeEvent{hooks.local_now, TExchangeKind::Receive, kRequestModule1, {}}));
    EXPECT_EQ(hooks.events[1], (TExchangeEvent{hooks.local_now, TExchangeKind::Send, kShortReplyModule1, {}}));
    // A break has a kind and a time but no bytes.
    EXPECT_EQ(hooks.events[2], (TExchangeEvent{hooks.local_now, TExchangeKind::Break, {}, {}}));
}

// Each way a buffer can end, counted once under its own reason; bytes as they crossed the line.
TEST_F(ModuleEngineTest, CountersCountEachOutcomeOnce) {
    struct Row {
        const char* name;
        std::vector<TLineEvent> events;
        TModuleCounters expected;
    };
    // Builds an expected value by setting just the counters a row names. The rest keep their
    // defaults, so a buffer counted under a second reason as well makes the comparison fail.
    const auto counters = [](auto&& fill) {
        TModuleCounters c;
        fill(c);
        return c;
    };
    const Row rows[] = {
        {"short reply", {TChunk{0, kRequestModule1}}, counters([](TModuleCounters& c) {
             // A short reply is 7 bytes: three of address, the function code, a length byte and
             // two of CRC.
             c.short_replies = 1, c.bytes_in = 12, c.bytes_out = 7;
         })},
        {"full reply by marker", {TChunk{0, kMarker + kRequestModule1}}, counters([](TModuleCounters& c) {
             // The marker counts as a received byte, hence 13. The full reply has 5 header bytes,
             // 36 of data and 2 of CRC, which makes 43.
             c.full_replies = 1, c.bytes_in = 13, c.bytes_out = 43;
         })},
        {"another module's address", {TChunk{0, kRequestModule2}}, counters([](TModuleCounters& c) {
             c.ignored_address = 1, c.bytes_in = 12;
         })},
        {"wrong function code", {TChunk{0, kWrongFunctionRequestModule1}}, counters([](TModuleCounters& c) {
             c.ignored_function = 1, c.bytes_in = 12;
         })},
        {"length byte 9", {TChunk{0, kLength9RequestModule1}}, counters([](TModuleCounters& c) {
             // The frame is 5 header bytes and the 9 its length byte announces, so it is complete
             // and is refused for the length itself.
             c.ignored_length = 1, c.bytes_in = 14;
         })},
        {"wrong CRC", {TChunk{0, kWrongCrcRequestModule1}}, counters([](TModuleCounters& c) {
             // The log of this script also ends in "Timeout", yet the buffer counts only under the
             // reason found first, not under ignored_timeout too.
             c.ignored_crc = 1, c.bytes_in = 12;
         })},
        {"two requests back to back", {TChunk{0, kRequestModule1 + kRequestModule1}}, counters([](TModuleCounters& c) {
             c.ignored_multiple = 1, c.bytes_in = 24;
         })},
        {"part of a request", {TChunk{0, kRequestModule1.substr(0, 5)}}, counters([](TModuleCounters& c) {
             c.ignored_timeout = 1, c.bytes_in = 5;
         })},
        {"noise ahead of a request", {TChunk{0, Bytes("55") + kRequestModule1}}, counters([](TModuleCounters& c) {
             // Noise does not count as a wrong address; the buffer matches no request and is
             // counted when the time-out ends it.
             c.ignored_timeout = 1, c.bytes_in = 13;
         })},
        {"lone marker", {TChunk{0, kMarker}}, counters([](TModuleCounters& c) {
             // The marker is kept as a flag and not in the buffer, but its time-out is still
             // counted.
             c.ignored_timeout = 1, c.bytes_in = 1;
         })},
        {"break then request", {TBreak{0}, TChunk{100, kRequestModule1}}, counters([](TModuleCounters& c) {
             // A break adds to neither byte counter.
             c.breaks = 1, c.full_replies = 1, c.bytes_in = 12, c.bytes_out = 43;
         })},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The temporary module lives until the whole comparison is done, so its counters stay
        // valid while they are read.
        EXPECT_EQ(TPlayedModule(row.events).engine.Counters(), row.expected);
    }
}

TEST_F(ModuleEngineTest, CountersSumThePulsesAndEventsSentAndStartFromZeroAtReset) {
    engine.SetTm(2.5, -1.5);
    hooks.Elapse(engine, 2000); // 5 and -3 pulses
    engine.SetSuffix(Bytes("11 00 32 00 6E 00"));
    engine.ReceiveChunk(kMarker + kRequestModule1);
    hooks.Elapse(engine, 4000); // 10 and -6 pulses
    engine.ReceiveChunk(kMarker + kRequestModule1);
    // Sums over both full replies: 5 + 10 and -3 - 6. The event went out with the first reply, so
    // events_sent stays at 1.
    EXPECT_EQ(engine.Counters().active_pulses, 15);
    EXPECT_EQ(engine.Counters().reactive_pulses, -9);
    EXPECT_EQ(engine.Counters().events_sent, 1u);
    EXPECT_EQ(engine.Counters().full_replies, 2u);
    engine.ResetExchange();
    EXPECT_EQ(engine.Counters(), TModuleCounters{});
}

TEST_F(ModuleEngineTest, PulsesOfAReplyThatCouldNotBeWrittenGoOutWithTheNextFullReply) {
    engine.SetTm(3, -2);
    hooks.Elapse(engine, 2000); // 6 and -4 pulses
    hooks.fail_writes = true;
    // The six and minus four pulses were already taken for this reply. They must return to the
    // account when the write throws, or the meter reading would lose them.
    EXPECT_THROW(engine.ReceiveChunk(kMarker + kRequestModule1), std::runtime_error);
    hooks.fail_writes = false;
    hooks.Elapse(engine, 1000); // 3 and -2 more
    engine.ReceiveChunk(kMarker + kRequestModule1);
    // The failed write is not recorded, so the single entry is the later reply.
    ASSERT_EQ(hooks.writes.size(), 1u);
    const ByteString block = DataBlockOf(hooks.writes[0]);
    // 6 + 3 = 9 and -4 - 2 = -6, the latter sent as FA FF in two's complement.
    EXPECT_EQ(block.substr(data_block::kActivePulses, 2), Bytes("09 00"));
    EXPECT_EQ(block.substr(data_block::kReactivePulses, 2), Bytes("FA FF"));
    EXPECT_EQ(engine.Counters().failed_writes, 1u);
    // Nine and not fifteen: pulses count as sent only once their reply has been written.
    EXPECT_EQ(engine.Counters().active_pulses, 9);
}

TEST_F(ModuleEngineTest, AnsweredRequestSwitchesTimeoutOffAndClearsFlag) {
    engine.ReceiveChunk(kMarker + kRequestModule1.substr(0, 6));
    EXPECT_TRUE(hooks.timeout_on);
    EXPECT_TRUE(engine.full_answer());
    // The marker has been taken off the front and lives on in the full_answer flag alone.
    EXPECT_EQ(engine.read(), kRequestModule1.substr(0, 6));
    engine.ReceiveChunk(kRequestModule1.substr(6));
    EXPECT_FALSE(hooks.timeout_on);
    EXPECT_FALSE(engine.full_answer());
    EXPECT_TRUE(engine.read().empty());
    ASSERT_EQ(hooks.writes.size(), 1u);
    // The marker came in the first chunk and the request ended in the second; the full size shows
    // that the flag was kept in between.
    EXPECT_EQ(hooks.writes[0].size(), 43u);
}

TEST_F(ModuleEngineTest, AddressWithLowByteZeroIsNeverAnswered) {
    engine.SetAddress(256);
    engine.ReceiveChunk(kRequestModule256);
    // The leading 00 of the address is taken for a full-reply marker.
    EXPECT_TRUE(engine.full_answer());
    // Address 256 crosses the line as 00 01 00. With its first byte gone the rest is one byte
    // short and can never match the module.
    EXPECT_EQ(engine.read(), kRequestModule256.substr(1));
    hooks.Elapse(engine, 600);
    EXPECT_TRUE(hooks.writes.empty());
    // The log holds the chunk as it arrived, with the leading 00 that the buffer has lost.
    EXPECT_EQ(hooks.LineTexts(), (std::vector<std::string>{"Receive: " + Hex(kRequestModule256), "Timeout"}));
}

TEST_F(ModuleEngineTest, ReplyCarriesTheModuleAddress) {
    engine.SetAddress(2);
    engine.ReceiveChunk(kRequestModule2);
    ASSERT_EQ(hooks.writes.size(), 1u);
    EXPECT_EQ(Hex(hooks.writes[0]), "02 00 00 19 02 D7 91");
    engine.SetAddress(0xABCDEF);
    engine.ReceiveChunk(BuildRequest(0xABCDEF, 0x00, 0));
    ASSERT_EQ(hooks.writes.size(), 2u);
    // The address goes out low byte first, so 0xABCDEF reads EF CD AB. The CRC is checked by
    // calculation here, not against stored bytes.
    EXPECT_EQ(hooks.writes[1].substr(0, 5), Bytes("EF CD AB 19 02"));
    EXPECT_TRUE(CheckCRC(hooks.writes[1]));
}

TEST_F(ModuleEngineTest, StatusRowsAndRequestTime) {
    struct Row {
        unsigned char status_byte;
        std::string gps, rtc;
        // Whether the engine stores the four time bytes of the request; it does so when at least
        // one of the two low status bits is set.
        bool keeps_time;
    };
    // Bit 0 decides the first value and bit 1 the second. The row with 0xFC sets the other six
    // bits and must read like 0x00.
    const Row rows[] = {
        {0x00, "нет", "нет", false}, {0x01, "да", "нет", true},   {0x02, "нет", "да", true},
        {0x03, "да", "да", true},    {0xFC, "нет", "нет", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status_byte);
        // Placeholder texts show that every request writes all three values afresh, even when they
        // equal those of the row before.
        hooks.status = {"unset", "unset", "unset"};
        engine.ReceiveChunk(BuildRequest(1, row.status_byte, 86400)); // 2 January 2000
        EXPECT_EQ(hooks.status[0], row.gps);
        EXPECT_EQ(hooks.status[1], row.rtc);
        // The device time shows whatever the status bits say.
        EXPECT_EQ(hooks.status[2], "02.01.2000 0:00:00");
        // 86400 seconds after the start of 2000 is 0x00015180, stored low byte first as 80 51 01
        // 00. The last row also shows that a time kept from the row before is emptied.
        EXPECT_EQ(engine.str_time(), row.keeps_time ? Bytes("80 51 01 00") : ByteString());
    }
}

TEST_F(ModuleEngineTest, InitAndResetEmptyTheStatusValues) {
    engine.ReceiveChunk(kRequestModule1);
    // Without a filled value here, the check for empty ones below would prove nothing.
    ASSERT_EQ(hooks.status[0], "да");
    engine.Init();
    EXPECT_EQ(hooks.status, (std::array<std::string, 3>{"", "", ""}));
    engine.ReceiveChunk(kRequestModule1);
    engine.ResetExchange();
    EXPECT_EQ(hooks.status, (std::array<std::string, 3>{"", "", ""}));
}

TEST_F(ModuleEngineTest, ResetExchangeDropsBufferFlagAndTimeout) {
    // The first 00 is taken as a marker and 01 00 stays as the start of a request, so flag, buffer
    // and time-out are all in use.
    engine.ReceiveChunk(Bytes("00 01 00"));
    ASSERT_TRUE(hooks.timeout_on);
    engine.ResetExchange();
    EXPECT_FALSE(engine.full_answer());
    EXPECT_TRUE(engine.read().empty());
    EXPECT_FALSE(hooks.timeout_on);
    engine.ReceiveChunk(kRequestModule1);
    // A leftover 01 00 would spoil this request and a leftover flag would make the reply full, so
    // a short reply rules out both.
    EXPECT_EQ(hooks.writes, std::vector<ByteString>{kShortReplyModule1});
}

// Unlike ResetExchange, Stop ends only the time-out; the flag and the partial request stay.
TEST_F(ModuleEngineTest, StopSwitchesTimeoutOffAndKeepsTheBuffer) {
    engine.ReceiveChunk(Bytes("00 01 00"));
    engine.Stop();
    EXPECT_FALSE(hooks.timeout_on);
    EXPECT_TRUE(engine.full_answer());
    EXPECT_EQ(engine.read(), Bytes("01 00"));
}

TEST_F(ModuleEngineTest, ProtocolLineFormat) {
    struct Row {
        std::string separator;
        TDateTimeParts now;
        std::string text;
        std::string line;
    };
    // The separator stands between hours, minutes and seconds, while the point before the
    // milliseconds is fixed. Spaces and control characters are trimmed from both ends of the text
    // but kept inside it, and an empty text still leaves the space after the bracket.
    const Row rows[] = {
        {":", {2024, 3, 31, 14, 3, 27, 518}, "Send: 01 00 00 19 02 93 91", "(14:03:27.518) Send: 01 00 00 19 02 93 91"},
        {".", {2024, 3, 31, 9, 5, 7, 4}, "Timeout", "(09.05.07.004) Timeout"},
        {":", {2024, 3, 31, 0, 0, 0, 0}, " \t break\r\n ", "(00:00:00.000) break"},
        {":", {2024, 3, 31, 23, 59, 59, 999}, "\x01 a b \x1f", "(23:59:59.999) a b"},
        {":", {2024, 3, 31, 12, 0, 0, 50}, "", "(12:00:00.050) "},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(LogLine(EncodeDateTime(row.now), row.separator, row.text), row.line);
    }
}

TEST_F(ModuleEngineTest, ReplyLogLineCarriesTheStamp) {
    // The clock stands still during the exchange, so both lines carry the same stamp.
    hooks.local_now = EncodeDateTime({2024, 3, 31, 14, 3, 27, 518});
    engine.ReceiveChunk(kRequestModule1);
    EXPECT_EQ(hooks.lines, (std::vector<std::string>{"(14:03:27.518) " + kReceiveRequest,
                                                     "(14:03:27.518) Send: 01 00 00 19 02 93 91"}));
}

TEST_F(ModuleEngineTest, DataBlockLayout) {
    engine.ReceiveChunk(kMarker + kRequestModule1);
    ASSERT_EQ(hooks.writes.size(), 1u);
    const ByteString& reply = hooks.writes[0];
    ASSERT_EQ(reply.size(), 43u);
    // The length byte 26 is 38 in decimal: 36 bytes of data and 2 of CRC.
    EXPECT_EQ(reply.substr(0, 5), Bytes("01 00 00 19 26"));
    EXPECT_TRUE(CheckCRC(reply));
    // 18 bytes of prefix, 4 of pulse counts, 4 of middlefix, 4 of request time and 6 of event
    // record make 36.
    EXPECT_EQ(DataBlockOf(reply),
              kPrefixModule1 + Bytes("00 00 00 00") + kMiddlefixModule1 + Bytes("00 00 00 00 00 00 00 00 00 00"));
    // The named offsets point at the fields of that layout.
    const ByteString block = DataBlockOf(reply);
    EXPECT_EQ(block.substr(data_block::kActivePower, data_block::kMeasurementSize), kPrefixModule1);
    // The frequency follows two powers, the voltage and the current: 4 + 4 + 2 + 4 = 14.
    EXPECT_EQ(block.substr(data_block::kFrequency, 2), kPrefixModule1.substr(14, 2));
    EXPECT_EQ(block.substr(data_block::kVoltagePhase, data_block::kPhaseSize), kMiddlefixModule1);
    EXPECT_EQ(data_block::kEventRecord + data_block::kEventRecordSize, data_block::kSize);
    EXPECT_EQ(frame::kDataOffset + data_block::kSize + frame::kCrcSize, frame::kFullReplySize);
}

TEST_F(ModuleEngineTest, DataBlockIsAlwaysCutOrFilledTo36Bytes) {
    struct Row {
        ByteString prefix, middlefix;
        ByteString block;
    };
    // Prefix, counts and middlefix are joined first, and only the result is cut or filled. A short
    // prefix therefore moves everything behind it forward, and one of 40 bytes pushes the counts
    // out. In the last row 30 + 4 leaves room for just two bytes of the middlefix.
    const Row rows[] = {
        {ByteString(), ByteString(), ByteString(36, '\0')},
        {Bytes("11 22"), Bytes("33"), Bytes("11 22 00 00 00 00 33") + ByteString(29, '\0')},
        {ByteString(40, '\x7F'), Bytes("33"), ByteString(36, '\x7F')},
        {ByteString(30, '\x7F'), Bytes("AA BB CC DD"), ByteString(30, '\x7F') + Bytes("00 00 00 00 AA BB")},
    };
    for (const Row& row : rows) {
        engine.SetPrefix(row.prefix);
        engine.SetMiddlefix(row.middlefix);
        EXPECT_EQ(engine.GetData(), row.block);
    }
}

TEST_F(ModuleEngineTest, PulseCountsFollowTheSteadyClock) {
    struct Row {
        const char* name;
        double pa, qr;
        std::int64_t msecs;
        ByteString counts;
        double kept_tma, kept_tmr;
    };
    // The count is cut towards zero and the rest is kept with its sign: -2.7 sends -2 and keeps
    // -0.7. Counts keep their low 16 bits, so 70000 is sent as 70000 - 65536 = 4464, or 70 11.
    const Row rows[] = {
        {"12.028 pulses/s for 10 s", 12.028, 0, 10000, Bytes("78 00 00 00"), 0.28, 0},
        {"negative power", -0.27, 0.27, 10000, Bytes("FE FF 02 00"), -0.7, 0.7},
        {"half a second", 1.5, -1.5, 500, Bytes("00 00 00 00"), 0.75, -0.75},
        {"wraps at 16 bits", 70000, -70000, 1000, Bytes("70 11 90 EE"), 0, 0},
        {"far beyond the integer range", 1e20, 0, 1000, Bytes("00 00 00 00"), 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the fraction kept by the previous row, which would otherwise be added to this
        // one.
        engine.StartPulses();
        engine.SetTm(row.pa, row.qr);
        hooks.Elapse(engine, row.msecs);
        // A jump of the wall clock (daylight saving) has no effect on the count.
        hooks.local_now.msecs -= std::int64_t{3600} * 1000;
        // Called once and stored, because GetData closes the interval: it moves time_start to now
        // and takes the whole pulses out of the accumulators.
        const ByteString block = engine.GetData();
        EXPECT_EQ(block.substr(data_block::kActivePulses, 4), row.counts);
        EXPECT_NEAR(engine.tma(), row.kept_tma, 1e-9);
        EXPECT_NEAR(engine.tmr(), row.kept_tmr, 1e-9);
        EXPECT_EQ(engine.time_start(), hooks.monotonic_msecs);
    }
}

TEST_F(ModuleEngineTest, FractionCarriesIntoTheNextInterval) {
    engine.SetTm(12.028, 0);
    hooks.Elapse(engine, 10000);
    EXPECT_EQ(engine.GetData().substr(data_block::kActivePulses, 2), Bytes("78 00"));
    hooks.Elapse(engine, 10000);
    // 0.28 + 120.28 = 120.56
    EXPECT_EQ(engine.GetData().substr(data_block::kActivePulses, 2), Bytes("78 00"));
    EXPECT_NEAR(engine.tma(), 0.56, 1e-9);
    hooks.Elapse(engine, 5000);
    // 0.56 + 60.14 = 60.70
    EXPECT_EQ(engine.GetData().substr(data_block::kActivePulses, 2), Bytes("3C 00"));
}

TEST_F(ModuleEngineTest, ShortRepliesLeaveThePulseIntervalOpen) {
    engine.SetTm(2, 0);
    const std::int64_t start = engine.time_start();
    hooks.Elapse(engine, 3000);
    engine.ReceiveChunk(kRequestModule1);
    // A short reply carries no counts, so it must neither move the start of the interval nor touch
    // the accumulator. The full reply then covers all 5 s at 2 per second, which is 0A 00.
    EXPECT_EQ(engine.time_start(), start);
    EXPECT_EQ(engine.tma(), 0);
    hooks.Elapse(engine, 2000);
    engine.ReceiveChunk(kMarker + kRequestModule1);
    ASSERT_EQ(hooks.writes.size(), 2u);
    EXPECT_EQ(DataBlockOf(hooks.writes[1]).substr(data_block::kActivePulses, 2), Bytes("0A 00"));
}

TEST_F(ModuleEngineTest, StartPulsesResetsTheAccumulators) {
    engine.SetTm(1.25, -1.25);
    hooks.Elapse(engine, 1000);
    // Called for its side effect: one whole pulse is taken out and 0.25 is left in the
    // accumulator.
    engine.GetData();
    ASSERT_NE(engine.tma(), 0);
    // These 7 s are never sent, because StartPulses drops the open interval along with the
    // fraction. It keeps the rates, so the 4 s after it give exactly 5 and -5.
    hooks.Elapse(engine, 7000);
    engine.StartPulses();
    EXPECT_EQ(engine.tma(), 0);
    EXPECT_EQ(engine.tmr(), 0);
    EXPECT_EQ(engine.time_start(), hooks.monotonic_msecs);
    EXPECT_EQ(engine.pa(), 1.25);
    EXPECT_EQ(engine.qr(), -1.25);
    hooks.Elapse(engine, 4000);
    EXPECT_EQ(engine.GetData().substr(data_block::kActivePulses, 4), Bytes("05 00 FB FF"));
}

TEST_F(ModuleEngineTest, SetTmChargesTheRunningIntervalAtTheOldRates) {
    engine.SetTm(10, 1);
    hooks.Elapse(engine, 5000);
    engine.SetTm(20, 3);
    EXPECT_EQ(engine.pa(), 20);
    EXPECT_EQ(engine.qr(), 3);
    // The accumulator can hold whole pulses as well as a fraction; these 50 wait for the next
    // GetData.
    EXPECT_EQ(engine.tma(), 50);
    EXPECT_EQ(engine.tmr(), 5);
    EXPECT_EQ(engine.time_start(), hooks.monotonic_msecs);
    hooks.Elapse(engine, 5000);
    // 5 s at 10/s and then 5 s at 20/s: 150 (not 200); 5 s at 1/s and 5 s at 3/s: 20.
    EXPECT_EQ(engine.GetData().substr(data_block::kActivePulses, 4), Bytes("96 00 14 00"));
}

struct TEventCase {
    const char* name;
    unsigned char status_byte; // of the first request
    // Whether the first request is sent with a marker ahead of it.
    bool first_full;
    ByteString first_tail; // bytes 26..35 of the first reply's block, when it is full
};

// The event goes out with a full reply to a request that has one of the two low status bits set.
// Any answered request uses it up, though, even a short reply or one without those bits, where it
// is never sent.
TEST_F(ModuleEngineTest, EventRecordIsSentOnceAndGivenUpAfterAnyAnsweredRequest) {
    const ByteString record = Bytes("11 00 32 00 6E 00");
    const TEventCase rows[] = {
        {"full reply with a status bit", 0x02, true, Bytes("80 51 01 00") + record},
        {"full reply with the GPS bit", 0x01, true, Bytes("80 51 01 00") + record},
        {"full reply without status bits", 0x00, true, ByteString(10, '\0')},
        {"short reply with a status bit", 0x03, false, ByteString()},
    };
    for (const TEventCase& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share the fixture's engine and hooks, so replies of the row before must go
        // first.
        hooks.writes.clear();
        engine.SetSuffix(record);
        const ByteString request = BuildRequest(1, row.status_byte, 86400);
        engine.ReceiveChunk((row.first_full ? kMarker : ByteString()) + request);
        EXPECT_TRUE(engine.suffix().empty());
        // The next full reply to a request with a time carries no event.
        engine.ReceiveChunk(BuildFullRequest(1, 0x03, 86400));
        ASSERT_EQ(hooks.writes.size(), 2u);
        if (row.first_full) {
            ASSERT_EQ(hooks.writes[0].size(), 43u);
            EXPECT_EQ(DataBlockOf(hooks.writes[0]).substr(data_block::kRequestTime), row.first_tail);
        } else {
            EXPECT_EQ(hooks.writes[0], kShortReplyModule1);
        }
        // The request time is missing too, although this request has one with both bits set: it
        // goes into the block only together with an event.
        EXPECT_EQ(DataBlockOf(hooks.writes[1]).substr(data_block::kRequestTime), ByteString(10, '\0'));
    }
}

TEST_F(ModuleEngineTest, PendingEventSurvivesUnansweredChunksAndBreak) {
    const ByteString record = Bytes("22 00 01 00 02 00");
    engine.SetSuffix(record);
    // This request is for another module and gets no answer, so the event stays pending.
    engine.ReceiveChunk(kRequestModule2);
    hooks.Elapse(engine, 600);
    engine.Break();
    EXPECT_EQ(engine.suffix(), record);
    engine.ReceiveChunk(kRequestModule1);
    ASSERT_EQ(hooks.writes.size(), 1u);
    // The break set the full-reply flag, so a request without a marker gets a full reply. The four
    // zeros are the time of that request, which is 0.
    EXPECT_EQ(DataBlockOf(hooks.writes[0]).substr(data_block::kRequestTime), Bytes("00 00 00 00") + record);
    engine.Init();
    EXPECT_TRUE(engine.suffix().empty());
}

TEST_F(ModuleEngineTest, WriteErrorStopsTheStepsAfterSend) {
    engine.SetSuffix(Bytes("09 00 01 00 00 00"));
    engine.ReceiveChunk(kMarker + kRequestModule1.substr(0, 4));
    ASSERT_TRUE(hooks.timeout_on);
    hooks.fail_writes = true;
    EXPECT_THROW(engine.ReceiveChunk(kRequestModule1.substr(4)), std::runtime_error);
    // The buffer is emptied before the write, so the same request cannot be answered again by the
    // next chunk.
    EXPECT_TRUE(engine.read().empty());
    // The event, the flag and the time-out are cleared only after a write that succeeded, so the
    // event is still there for a later reply.
    EXPECT_EQ(engine.suffix(), Bytes("09 00 01 00 00 00"));
    EXPECT_TRUE(engine.full_answer());
    EXPECT_TRUE(hooks.timeout_on);
    // No "Send" line appears, because a reply is logged only after it has been written.
    EXPECT_EQ(hooks.LineTexts(),
              (std::vector<std::string>{"Receive: 00 01 00 00 19", "Receive: 07 03 00 00 00 00 EC B4"}));
}

} // namespace
