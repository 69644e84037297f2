#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "model/current_method.h"
#include "model/load_method.h"
#include "module/event_record.h"
#include "module/frame_decoder.h"
#include "module/frame_layout.h"
#include "module/measurement.h"
#include "reference_frames.h"

using namespace reference_frames;

namespace {

// Turns the phasor's angle from radians into degrees, the unit of the decoded block.
double Degrees(const Phasor& value) {
    return PhasorToPolar(value).angle * 180 / std::numbers::pi;
}

// The length byte is fixed at hexadecimal 26, which is 38: a block of 36 bytes plus 2 of CRC. With
// 3 bytes of address, the function code and the length byte itself that makes 43. A block of
// another size would give a frame whose length byte contradicts it, and the decoder refuses those.
ByteString FullReply(std::uint32_t address, const ByteString& block) {
    ByteString reply = IntToBin(address, 3) + ByteString("\x19\x26", 2) + block;
    AddCRC(reply);
    return reply;
}

// Joins the parts in the order they have on the line, 36 bytes together. The last ten are four of
// request time and six of event record, so the zero defaults mean no pulses, a time of 0 and no
// event.
ByteString Block(const TMeasurement& m, const ByteString& pulses = ByteString(4, '\0'),
                 const ByteString& time_and_event = ByteString(10, '\0')) {
    return m.prefix + pulses + m.middlefix + time_and_event;
}

// The phasors a module was handed must come back from its full reply within each field's resolution: 0.1 W, 0.1
// var, 1 V, 0.1 mA, and one phase tick (360/20972 degrees at 50 Hz).
void ExpectDecodesTo(const TModuleValues& module, const TDecodedBlock& block, const std::string& where) {
    SCOPED_TRACE(where);
    // Rounding to a step can be off by half of it, hence 0.05 for a step of 0.1. The tiny addend
    // absorbs floating-point noise.
    EXPECT_NEAR(block.p_watts, module.p, 0.05 + 1e-9);
    EXPECT_NEAR(block.q_vars, module.q, 0.05 + 1e-9);
    EXPECT_NEAR(block.u_volts, PhasorAbs(module.u), 0.5 + 1e-9);
    EXPECT_NEAR(block.i_amperes, PhasorAbs(module.i), 0.00005 + 1e-12);
    EXPECT_DOUBLE_EQ(block.f_hertz, 50.0);
    // The frequency is the clock rate divided by the ticks, so one tick moves it by about f * f /
    // clock. At 50 Hz, with 20972 ticks, that is some 0.0024 Hz.
    EXPECT_NEAR(block.period_hertz, 50.0, 50.0 * 50.0 / kPhaseClockHz); // one tick of the period
    const double tick = 360.0 / 20972;
    // Returns nothing, as ASSERT_TRUE requires. A failed assertion leaves just this lambda, which
    // is enough to keep the lines below it from reading an empty value.
    const auto near_angle = [tick](std::optional<double> decoded, double expected) {
        ASSERT_TRUE(decoded.has_value());
        // Brings the difference into -180 to 180, so angles on both sides of the turn compare as
        // neighbours: 179.99 against -179.99 gives -0.02 and not 359.98.
        double difference = std::remainder(*decoded - expected, 360.0);
        EXPECT_LE(std::abs(difference), tick) << *decoded << " vs " << expected;
    };
    // A zero phasor has no angle of its own, so there is nothing to compare for it.
    if (PhasorAbs(module.u) > 0) {
        near_angle(block.voltage_degrees, Degrees(module.u));
    }
    if (PhasorAbs(module.i) > 0) {
        near_angle(block.current_degrees, Degrees(module.i));
    }
}

TMeasurement Encode(const TModuleValues& module) {
    // The frequency is fixed here and ExpectDecodesTo counts on it: its 50 Hz and its tick of
    // 360/20972 degrees would be wrong for another text.
    return EncodeMeasurement(module.phase, module.p, module.q, module.u, module.i, "50.00", "500", false, ".");
}

// Sends both modules of a result through encoder and decoder, module k under address k + 1. A
// failed assertion returns from this helper alone, so in the random test a bad run is reported and
// the next one still goes on.
void ExpectMethodRoundTrip(const TMethodResult& result, const std::string& where) {
    ASSERT_EQ(result.error, "") << where;
    ASSERT_EQ(result.modules.size(), 2u) << where;
    for (std::size_t k = 0; k < 2; ++k) {
        const TMeasurement m = Encode(result.modules[k]);
        ASSERT_EQ(m.error, "");
        const auto reply = DecodeReply(FullReply(static_cast<std::uint32_t>(k + 1), Block(m)));
        ASSERT_TRUE(reply) << reply.error;
        ASSERT_TRUE(reply.value->block.has_value());
        EXPECT_EQ(reply.value->address, k + 1);
        ExpectDecodesTo(result.modules[k], *reply.value->block, where + ", module " + std::to_string(k + 1));
    }
}

// The load grids start each list with its heading and keep their three values in matching order.
// The current grids hold names in the first list and values in the second, paired by position.
const TGridTexts kLoadU = {
    {"фаза", "AB", "BC", "CA"}, {"значение", "10000", "10000", "10000"}, {"угол", "0", "-120", "120"}};
const TGridTexts kLoadR = {{"фаза", "A", "B", "C"}, {"значение", "577", "577", "577"}, {"угол", "0", "0", "0"}};
const TGridTexts kCurrentU = {{"Uab", "Ubc", "угол UabUbc"}, {"10000", "10000", "-120"}};
const TGridTexts kCurrentI = {{"Ia", "Ic", "угол IсIа", "угол IaUab"}, {"10", "10", "120", "-30"}};

} // namespace

TEST(DataBlockDecoding, CurrentMethodDefaultsGiveTheValuesTheMethodComputed) {
    struct Case {
        ByteString prefix, middlefix;
        double q, voltage_degrees, current_degrees;
    };
    // The numbers can be checked by hand: 10000 V * 10 A * cos 30° is 86602.54 W, kept in steps of
    // 0.1 as 86602.5, and with sin 30° it is 50000 var. The sign of q follows the voltage angle
    // minus the current angle: 0 - (-30) = 30 gives plus, 60 - 90 = -30 gives minus.
    const Case cases[] = {
        {kPrefixModule1, kMiddlefixModule1, 50000, 0, -30},
        {kPrefixModule2, kMiddlefixModule2, -50000, 60, 90},
    };
    for (const Case& c : cases) {
        const TDecodedBlock block =
            DecodeDataBlock(c.prefix + ByteString(4, '\0') + c.middlefix + ByteString(10, '\0'));
        EXPECT_DOUBLE_EQ(block.p_watts, 86602.5);
        EXPECT_DOUBLE_EQ(block.q_vars, c.q);
        EXPECT_DOUBLE_EQ(block.u_volts, 10000);
        EXPECT_DOUBLE_EQ(block.i_amperes, 10);
        EXPECT_DOUBLE_EQ(block.f_hertz, 50);
        EXPECT_EQ(block.period_ticks, 20972);
        EXPECT_NEAR(*block.voltage_degrees, c.voltage_degrees, 0.01);
        EXPECT_NEAR(*block.current_degrees, c.current_degrees, 0.01);
        EXPECT_NEAR(*block.PowerFactor(), std::cos(30 * std::numbers::pi / 180), 1e-6);
        // Ten zero bytes at the end have to read as no event, not as an event with zero fields.
        EXPECT_FALSE(block.event.has_value());
    }
}

TEST(DataBlockDecoding, StartUpStateOfBothMethodsComesBack) {
    ExpectMethodRoundTrip(ComputeCurrentMethod(kCurrentU, kCurrentI, "50.00", "."), "current method");
    ExpectMethodRoundTrip(ComputeLoadMethod(kLoadU, kLoadR, "50.00", "."), "load method");
}

TEST(DataBlockDecoding, RandomNetworkStatesOfBothMethodsComeBackWithinResolution) {
    // The fixed seed replays the same states on one standard library. Another library may draw
    // other values from it, as the standard leaves the algorithm of uniform_real_distribution
    // open.
    std::mt19937 random(20261216);
    std::uniform_real_distribution<double> magnitude(1, 20000), current(0.01, 100), angle(-180, 180),
        impedance(1, 5000);
    // Writes six decimals, finer than the steps of the block's fields.
    const auto text = [](double value) { return std::to_string(value); };
    for (int run = 0; run < 200; ++run) {
        const TGridTexts u = {{"фаза", "AB", "BC", "CA"},
                              {"значение", text(magnitude(random)), text(magnitude(random)), text(magnitude(random))},
                              {"угол", text(angle(random)), text(angle(random)), text(angle(random))}};
        // Halving keeps the impedance angle between -90 and 90 degrees, so its resistive part is
        // not negative.
        const TGridTexts r = {{"фаза", "A", "B", "C"},
                              {"значение", text(impedance(random)), text(impedance(random)), text(impedance(random))},
                              {"угол", text(angle(random) / 2), text(angle(random) / 2), text(angle(random) / 2)}};
        const TMethodResult load = ComputeLoadMethod(u, r, "50.00", ".");
        // The load method may refuse a random grid, and such a run is passed over. The current
        // method below has no such way out: ExpectMethodRoundTrip asserts an empty error.
        if (load.error.empty()) {
            ExpectMethodRoundTrip(load, "load method run " + std::to_string(run));
        }
        const TGridTexts u1 = {{"Uab", "Ubc", "угол UabUbc"},
                               {text(magnitude(random)), text(magnitude(random)), text(angle(random))}};
        const TGridTexts i1 = {
            {"Ia", "Ic", "угол IсIа", "угол IaUab"},
            {text(current(random)), text(current(random)), text(angle(random)), text(angle(random))}};
        ExpectMethodRoundTrip(ComputeCurrentMethod(u1, i1, "50.00", "."), "current method run " + std::to_string(run));
    }
}

TEST(DataBlockDecoding, NoPhaseDataPulsesAndEvents) {
    // FF FF in a phase field means no data, here for voltage and current at once.
    const ByteString base = kPrefixModule1 + ByteString(4, '\0') + Bytes("FF FF FF FF") + ByteString(10, '\0');
    const TDecodedBlock no_phase = DecodeDataBlock(base);
    EXPECT_FALSE(no_phase.voltage_degrees.has_value());
    EXPECT_FALSE(no_phase.current_degrees.has_value());

    const TDecodedBlock pulses =
        DecodeDataBlock(kPrefixModule1 + Bytes("FE FF 78 00") + kMiddlefixModule1 + ByteString(10, '\0'));
    // The counts are signed with the low byte first: FE FF is 0xFFFE, read as -2, and 78 00 is
    // 120.
    EXPECT_EQ(pulses.active_pulses, -2);
    EXPECT_EQ(pulses.reactive_pulses, 120);

    struct EventCase {
        TEventPhase phase;
        TEventKind kind;
        std::uint16_t word;
    };
    const EventCase events[] = {
        {TEventPhase::AB, TEventKind::Outage, 0x09},      {TEventPhase::AB, TEventKind::Sag, 0x11},
        {TEventPhase::AB, TEventKind::Overvoltage, 0x21}, {TEventPhase::BC, TEventKind::Outage, 0x0A},
        {TEventPhase::BC, TEventKind::Sag, 0x12},         {TEventPhase::BC, TEventKind::Overvoltage, 0x22},
    };
    // The block up to its event record, the same for every event.
    const ByteString head = kPrefixModule1 + ByteString(4, '\0') + kMiddlefixModule1 + Bytes("80 51 01 00");
    // The time in head, 80 51 01 00, is 0x15180 = 86400 seconds, one day after the start of 2000.
    // The word is a phase bit plus a kind bit: BC with an overvoltage gives 0x02 + 0x20 = 0x22.
    for (const EventCase& e : events) {
        const ByteString record = MakeEventRecord(e.phase, e.kind, 50, 110);
        const TDecodedBlock block = DecodeDataBlock(head + record);
        ASSERT_TRUE(block.event.has_value()) << e.word;
        EXPECT_EQ(block.event->word, e.word);
        EXPECT_EQ(block.event->phase, e.phase);
        EXPECT_EQ(block.event->kind, e.kind);
        EXPECT_EQ(block.event->duration_periods, 50);
        EXPECT_EQ(block.event->extremum_volts, 110);
        EXPECT_EQ(block.event->request_seconds, 86400u);
        EXPECT_EQ(DecodeDateTime(block.event->request_time), (TDateTimeParts{2000, 1, 2, 0, 0, 0, 0}));
    }

    // The word 0x13 is 0x10 + 0x02 + 0x01, a sag with both phase bits set. The ambiguous phase
    // stays empty while the event and its kind are still reported.
    const TDecodedBlock odd_word = DecodeDataBlock(kPrefixModule1 + ByteString(4, '\0') + kMiddlefixModule1 +
                                                   Bytes("00 00 00 00 13 00 01 00 00 00"));
    ASSERT_TRUE(odd_word.event.has_value());
    EXPECT_FALSE(odd_word.event->phase.has_value()) << "two phase bits";
    EXPECT_EQ(odd_word.event->kind, TEventKind::Sag);
}

TEST(DataBlockDecoding, AnglesFollowTheFrequencyFieldAndTheCurrentReadsUnsigned) {
    // Below 16 Hz the period field wraps (10 Hz: 104858 ticks kept as 39322) and at 16 Hz it reads 0; the angles
    // stand on the period that the frequency field gives. A current of 2^31 tenths of a milliampere or more sets
    // the field's top bit.
    struct Case {
        const char* frequency_text;
        double u_degrees, i_amperes, i_degrees;
    };
    // At 10 Hz, 170 degrees is about 49516 of 104858 ticks. Measured against the wrapped period of
    // 39322 it would come out near 93 degrees, so this row fails if the angle rests on the period
    // field. 300000 A is 3,000,000,000 tenths of a milliampere, above 2^31 but within 32 unsigned
    // bits.
    const Case cases[] = {
        {"10.00", 90, 10, 45},   {"10.00", 170, 10, 0}, {"16.00", 90, 10, -30},
        {"16.00", 0, 10, 179.9}, {"50.00", 0, 10, -30}, {"50.00", 60, 300000, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.frequency_text) + " Hz, U at " + std::to_string(c.u_degrees) + ", I " +
                     std::to_string(c.i_amperes) + " A at " + std::to_string(c.i_degrees));
        const Phasor u = PhasorFromPolar(10000, c.u_degrees * std::numbers::pi / 180);
        const Phasor i = PhasorFromPolar(c.i_amperes, c.i_degrees * std::numbers::pi / 180);
        const TMeasurement m = EncodeMeasurement("A", 1000, 0, u, i, c.frequency_text, "500", false, ".");
        ASSERT_EQ(m.error, "");
        const TDecodedBlock block = DecodeDataBlock(Block(m));
        const double frequency = std::stod(c.frequency_text);
        EXPECT_DOUBLE_EQ(block.f_hertz, frequency);
        EXPECT_NEAR(block.i_amperes, c.i_amperes, 0.00005);
        // One tick is about 0.0034 degrees at 10 Hz and 0.017 at 50 Hz, so the tolerance is
        // computed for each row; the 50 Hz value would be too loose for the lower frequencies.
        const double tick = 360 * frequency / kPhaseClockHz;
        const double no_angle = std::nan(""); // "no data" fails the comparison
        EXPECT_NEAR(block.voltage_degrees.value_or(no_angle), c.u_degrees, tick);
        EXPECT_NEAR(block.current_degrees.value_or(no_angle), c.i_degrees, tick);
    }
}

// Half a turn, 10486 of 20972 ticks, has to read 180 and not -180. Past it the angle turns
// negative: 19224 ticks are 329.994 degrees, read as -30.006. No angle comes back for the no-data
// mark 0xFFFF or for a period of 0, which would be a division by zero.
TEST(DataBlockDecoding, PhaseTicksTurnIntoDegreesAboveMinus180UpTo180) {
    EXPECT_DOUBLE_EQ(*PhaseTicksToDegrees(0, 20972), 0);
    EXPECT_DOUBLE_EQ(*PhaseTicksToDegrees(10486, 20972), 180);
    EXPECT_NEAR(*PhaseTicksToDegrees(19224, 20972), -30, 0.01);
    EXPECT_FALSE(PhaseTicksToDegrees(0xFFFF, 20972).has_value());
    EXPECT_FALSE(PhaseTicksToDegrees(100, 0).has_value());
}

TEST(RequestDecoding, StatusBitsDeviceTimeAndForm) {
    const auto request = DecodeRequest(kLongRequestModule1);
    ASSERT_TRUE(request) << request.error;
    EXPECT_EQ(request.value->address, 1u);
    EXPECT_TRUE(request.value->Gps());
    EXPECT_FALSE(request.value->Rtc());
    EXPECT_TRUE(request.value->long_form);
    EXPECT_EQ(request.value->device_seconds, 86400u);
    EXPECT_EQ(DecodeDateTime(request.value->device_time), (TDateTimeParts{2000, 1, 2, 0, 0, 0, 0}));

    // The address has three different bytes, so a mix-up in their order would show. Status 0x03
    // sets both the GPS and the RTC bit.
    const auto built = DecodeRequest(BuildRequest(0xABCDEF, 0x03, 123456789));
    ASSERT_TRUE(built) << built.error;
    EXPECT_EQ(built.value->address, 0xABCDEFu);
    EXPECT_TRUE(built.value->Gps() && built.value->Rtc());
    EXPECT_FALSE(built.value->long_form);
    EXPECT_EQ(built.value->device_seconds, 123456789u);
}

TEST(FrameDecoding, MalformedFramesAreRejectedWithTheirReason) {
    struct Case {
        const char* name;
        ByteString frame;
        const char* reason;
    };
    // Where a length is at fault, the reason gives the size that the length byte implies: 07 means
    // 5 + 7 = 12 bytes, but 11 are there. The full reply cut to 42 bytes has lost part of its CRC
    // as well, yet the length is what gets reported.
    const Case cases[] = {
        {"wrong CRC", kWrongCrcRequestModule1, "CRC B4 EC should be EC B4"},
        {"short", Bytes("01 00 00 19"), "too short: 4 bytes"},
        {"length byte against size", Bytes("01 00 00 19 07 03 00 00 00 EC B4"), "length byte 07 makes a frame of 12"},
        {"no such length", kLength9RequestModule1, "length byte 09 is not that of a request"},
        {"function code", kWrongFunctionRequestModule1, "function code 18, not 19"},
        {"truncated full reply", kFullReplyZeroBlockModule1.substr(0, 42), "length byte 26 makes a frame of 43"},
    };
    for (const Case& c : cases) {
        const auto decoded = DecodeFrame(c.frame);
        EXPECT_FALSE(decoded) << c.name;
        // Looks for the reason inside the message, so the words around it may change without
        // breaking the test.
        EXPECT_NE(decoded.error.find(c.reason), std::string::npos) << c.name << ": " << decoded.error;
    }
    // Both frames are well formed, so these two fail on the kind of frame alone.
    EXPECT_FALSE(DecodeReply(kRequestModule1)) << "a request is no reply";
    EXPECT_FALSE(DecodeRequest(kShortReplyModule1)) << "a reply is no request";
}

TEST(FrameDecoding, TellsRequestsFromRepliesAndSkipsMarkers) {
    const auto short_reply = DecodeFrame(kShortReplyModule1);
    ASSERT_TRUE(short_reply) << short_reply.error;
    // Asserted before std::get, which throws when the variant holds the other type.
    ASSERT_TRUE(std::holds_alternative<TDecodedReply>(*short_reply.value));
    EXPECT_FALSE(std::get<TDecodedReply>(*short_reply.value).block.has_value());

    const auto full = DecodeFrame(kFullReplyZeroBlockModule1);
    ASSERT_TRUE(full) << full.error;
    EXPECT_TRUE(std::get<TDecodedReply>(*full.value).block.has_value());

    // Address 256 is sent as 00 01 00, so behind the marker the request itself begins with 00. The
    // decoder has to drop the marker and keep that byte, or the address would come out wrong.
    const auto marked = DecodeFrame(BuildFullRequest(256, 0x02, 86400));
    ASSERT_TRUE(marked) << marked.error;
    ASSERT_TRUE(std::holds_alternative<TDecodedRequest>(*marked.value));
    EXPECT_EQ(std::get<TDecodedRequest>(*marked.value).address, 256u);

    EXPECT_FALSE(DecodeFrame(ByteString(2, '\0') + kShortReplyModule1)) << "markers go ahead of requests only";

    const auto address_256 = DecodeFrame(kRequestModule256);
    ASSERT_TRUE(address_256) << "a first byte 00 that belongs to the address is not skipped";
    EXPECT_EQ(std::get<TDecodedRequest>(*address_256.value).address, 256u);
}

TEST(FrameText, HexAndExchangeLogLines) {
    struct Case {
        const char* text;
        ByteString bytes;
    };
    // Bytes may stand with or without spaces and in either letter case. A log line loses its time
    // and its Send or Receive label, whether the time is written with colons or with dots.
    const Case cases[] = {
        {"01 00 00 19 02 93 91", kShortReplyModule1},
        {"0100001902 9391", kShortReplyModule1},
        {"(12:00:00.123) Send: 01 00 00 19 02 93 91", kShortReplyModule1},
        {"(12.00.00.123) Receive: 01 00 00 19 07 03 00 00 00 00 ec b4", kRequestModule1},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseFrameText(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error;
        EXPECT_EQ(*parsed.value, c.bytes) << c.text;
    }
    // Three digits leave half a byte over, which is refused rather than padded.
    EXPECT_EQ(ParseFrameText("01 0").error, "an odd number of hexadecimal digits");
    EXPECT_EQ(ParseFrameText("01 XY").error, "not a hexadecimal digit: 'X'");
    // A log line that carries no frame is not recognised as one, so its opening bracket is the
    // first character to be refused.
    EXPECT_EQ(ParseFrameText("(12:00:00.123) Timeout").error, "not a hexadecimal digit: '('");
    EXPECT_EQ(ParseFrameText("  ").error, "no bytes");
}

TEST(DataBlockDecoding, BelowSixteenHertzAPhaseThatMayHaveWrappedGivesEveryAngleItMayStandFor) {
    // Below 16 Hz the period runs past 65535 ticks: a field below period - 65536 may have lost 65536 (or more) and
    // stands for each of its candidates; above it, and at 16 Hz and more, it has one reading.
    struct Case {
        const char* frequency_text;
        double degrees;
        std::size_t readings; // 0: one reading, the field's own
    };
    const Case cases[] = {
        {"10.00", 90, 2},    {"10.00", -30, 2},    {"10.00", 170, 0},  {"10.00", 0, 2},
        {"15.99", 0.1, 2},   {"15.99", 90, 0},     {"8.00", 10, 2},    {"5.00", -100, 3},
        {"16.00", 179.9, 0}, {"16.00", -179.9, 0}, {"16.01", 0.1, 0},  {"50.00", -30, 0},
        {"99.99", 120, 0},   {"1.00", 45, 16},     {"12.50", -0.5, 2}, {"12.50", 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.frequency_text) + " Hz at " + std::to_string(c.degrees));
        const Phasor at = PhasorFromPolar(1, c.degrees * std::numbers::pi / 180);
        const TMeasurement m = EncodeMeasurement("A", 0, 0, at, at, c.frequency_text, "500", false, ".");
        ASSERT_EQ(m.error, "");
        const TDecodedBlock block = DecodeDataBlock(Block(m));
        const double tick = 360 * block.f_hertz / kPhaseClockHz;
        ASSERT_EQ(block.voltage_readings.size(), c.readings);
        EXPECT_EQ(block.current_readings, block.voltage_readings);
        ASSERT_TRUE(block.voltage_degrees.has_value());
        if (c.readings == 0) {
            EXPECT_NEAR(*block.voltage_degrees, c.degrees, tick);
            continue;
        }
        EXPECT_DOUBLE_EQ(block.voltage_readings.front(), *block.voltage_degrees);
        const auto near = [&c, tick](double reading) { return std::fabs(reading - c.degrees) <= tick; };
        EXPECT_EQ(std::count_if(block.voltage_readings.begin(), block.voltage_readings.end(), near), 1);
    }
    EXPECT_TRUE(PhaseTicksReadings(0xFFFF, 104858).empty()) << "no data stays no data";
}
