// What talven_master makes of frames and counts without any port: judging a reply, the energy, the printed line,
// JSON and summary, the decode command's words, and the command line.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "master/decode_command.h"
#include "master/master_options.h"
#include "master/poll_format.h"
#include "master/reply_check.h"
#include "module/energy_totals.h"
#include "tests/master/master_frames.h"
#include "tests/module/reference_frames.h"

namespace {

using namespace master_frames;
using reference_frames::Bytes;

// Ten event bytes to place in a data block: the request time as a four-byte count of seconds since
// 2000-01-01, then three two-byte values, low byte first. 852465600 s is 2027-01-05 12:00:00, 11
// 00 is the event word 17 (a sag on phase AB), 32 00 is 50 periods and 58 1B is 0x1B58 = 7000 V.
// The expected lines, JSON and decode text below spell out these same numbers, so a change here
// has to be made there too.
const ByteString kSagAt20270105 = IntToBin(852465600, 4) + Bytes("11 00 32 00 58 1B");

// Pulses are summed with their sign, active and reactive apart, so energy flowing back reduces the
// total: 12 - 2 = 10 and -3 + 7 = 4. The energy is pulses divided by the constant in pulses per
// kWh: 10 / 500 = 0.02 kWh and 4 / 500 = 0.008 kvarh.
TEST(EnergyTotals, SumsSignedPulsesAndReadsThemAtTheConstant) {
    TEnergyTotals totals(500);
    totals.Add(12, -3);
    totals.Add(-2, 7);
    EXPECT_EQ(totals.ActivePulses(), 10);
    EXPECT_EQ(totals.ReactivePulses(), 4);
    EXPECT_DOUBLE_EQ(totals.ActiveKwh(), 0.02);
    EXPECT_DOUBLE_EQ(totals.ReactiveKvarh(), 0.008);
    TEnergyTotals both(500);
    // The second form of Add takes in whole totals, as the summary tests do to join the energy of
    // two modules. Adding the same totals twice counts them twice: 10 + 10 = 20.
    both.Add(totals);
    both.Add(totals);
    EXPECT_EQ(both.ActivePulses(), 20);
    // A constant of 0 would be the divisor of the energy, so the constructor refuses it by
    // throwing.
    EXPECT_THROW(TEnergyTotals(0), std::invalid_argument);
}

// Apart from the two good replies, each frame has one thing wrong with it, so the expected failure
// cannot be confused with another. Whether a full reply was expected is part of the judgement: the
// same well-formed frame passes or fails as Length depending on that argument.
TEST(MasterReplyCheck, JudgesEachFrameAgainstTheRequest) {
    ByteString bad_crc = ShortReply(1);
    // Flipping one bit of the last byte damages the CRC and leaves address, function and length as
    // they were.
    bad_crc.back() = static_cast<char>(bad_crc.back() ^ 0x01);
    // Three address bytes, function 18 where replies carry 19, and length 2. AddCRC then appends a
    // CRC that fits these bytes; without it the frame would not reach the function check as an
    // otherwise valid one.
    ByteString bad_function = IntToBin(1, 3) + Bytes("18 02");
    AddCRC(bad_function);
    const struct {
        const char* name;
        ByteString frame;
        bool full_expected;
        std::optional<TReplyFailure> failure;
        bool full;
    } cases[] = {
        {"short", ShortReply(1), false, std::nullopt, false},
        {"full", FullReply(1, TypicalBlock()), true, std::nullopt, true},
        {"crc", bad_crc, false, TReplyFailure::Crc, false},
        {"address", ShortReply(7), false, TReplyFailure::Address, false},
        {"full where short was asked", FullReply(1, TypicalBlock()), false, TReplyFailure::Length, false},
        {"short where full was asked", ShortReply(1), true, TReplyFailure::Length, false},
        {"function", bad_function, false, TReplyFailure::Function, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TReplyOutcome outcome = CheckReply(c.frame, 1, c.full_expected);
        EXPECT_EQ(outcome.failure, c.failure);
        // A parsed reply exists exactly when there is no failure, so callers may test either of
        // the two.
        EXPECT_EQ(outcome.reply.has_value(), !c.failure.has_value());
        if (outcome.reply) {
            EXPECT_EQ(outcome.reply->address, 1u);
            EXPECT_EQ(outcome.reply->block.has_value(), c.full);
        }
    }
}

// The assembler takes bytes in pieces of any split and learns the size of the reply from its fifth
// byte, which counts what follows it, CRC included. A short reply has 2 there and is 7 bytes long.
TEST(MasterReplyCheck, AReplyIsCompleteWhenItsLengthByteCountHasArrived) {
    const ByteString reply = FullReply(1, TypicalBlock());
    TReplyAssembler assembler;
    for (std::size_t at = 0; at < reply.size(); at += 6) {
        // Checked ahead of each piece, the last one included: the reply must not pass for complete
        // while bytes of it are still due.
        EXPECT_FALSE(assembler.Complete()) << at;
        assembler.Append(reply.substr(at, 6));
    }
    ASSERT_TRUE(assembler.Complete());
    assembler.Append(Bytes("AA BB")); // whatever follows the reply does not belong to it
    EXPECT_EQ(assembler.Frame(), reply);

    assembler.Reset();
    assembler.Append(Bytes("FF FF FF FF FF")); // a length byte no reply has: no use waiting for 260 bytes
    EXPECT_TRUE(assembler.Complete());
    // The address bytes FF FF FF do not match address 1 either, yet the outcome is Length: an
    // impossible length byte is reported ahead of the wrong address.
    EXPECT_EQ(CheckReply(assembler.Frame(), 1, false).failure, TReplyFailure::Length);
    assembler.Reset();
    // Two bytes end before the length byte, so the size is still unknown and the assembler keeps
    // waiting. The bytes received so far go into the time-out's detail; with none at all the
    // detail reads "no reply", as the time-out case of the line test shows.
    assembler.Append(Bytes("01 00"));
    EXPECT_FALSE(assembler.Complete());
    EXPECT_EQ(TimedOut(assembler.Received()).detail, "incomplete reply 01 00");
}

// An exchange that asked for a full reply and ended 12.3456 ms after its request.
TExchangeReport Report(TReplyOutcome outcome, const TEnergyTotals& energy) {
    // Chosen with more digits than the JSON keeps: reply_ms comes out rounded to 12.346.
    outcome.reply_msecs = 12.3456;
    // The two ones are the module number and its address, and true says a full reply was asked
    // for. That flag is fixed here, which is why the JSON of the short reply below still has
    // "full_asked":true.
    return {QDateTime(QDate(2026, 12, 16), QTime(12, 0, 1, 250)), 1, 1, true, outcome, energy};
}

// The expected texts are compared whole, so spacing, order and rounding are all pinned. The
// printed line rounds for reading (50.00 Hz, cos φ 0.866), while the JSON keeps more digits of the
// derived values. Two frequencies stand side by side in it: f_hz is the module's own reading,
// period_hz comes from the tick count, 1048576 / 20972 = 49.9989.
TEST(MasterFormat, EachExchangeAsALineAndAsJson) {
    // Energy is handed to the report apart from the outcome, so it appears on failed exchanges
    // too: 12 / 500 = 0.024 kWh and -3 / 500 = -0.006 kvarh in each of the lines.
    TEnergyTotals energy(500);
    energy.Add(12, -3);
    ByteString no_phase = TypicalBlock();
    // Four FF bytes blank both phase fields at once, and the line prints a dash for each angle.
    // The power factor stays at 0.866 because it follows from P and Q, 86602.5 / √(86602.5² +
    // 50000²), not from the angles.
    no_phase.replace(data_block::kVoltagePhase, 4, Bytes("FF FF FF FF"));
    const struct {
        const char* name;
        TReplyOutcome outcome;
        const char* line;
        const char* json;
    } cases[] = {
        {"full with an event", CheckReply(FullReply(1, TypicalBlock(kSagAt20270105)), 1, true),
         "12:00:01.250 module 1 (address 1): full  P 86602.5 W  Q 50000.0 var  U 10000 V  I 10.0060 A  F 50.00 Hz  "
         "φU 0.00  φI -30.01  cos φ 0.866  pulses +12/-3  event sag AB, 50 periods, extremum 7000 V, request time "
         "2027-01-05 12:00:00  energy 0.024 kWh -0.006 kvarh",
         R"({"active_pulses":12,"address":1,"energy_active_pulses":12,"energy_kvarh":-0.006,"energy_kwh":0.024,)"
         R"("energy_reactive_pulses":-3,"event":{"duration_periods":50,"extremum_v":7000,"kind":"sag","phase":"AB",)"
         R"("request_seconds":852465600,"request_time":"2027-01-05T12:00:00","word":17},"f_hz":50,"full_asked":true,)"
         R"("i_a":10.006,"i_a_a":10.006,)"
         R"("kind":"full","module":1,"p_w":86602.5,"period_hz":49.99885561701316,"period_ticks":20972,)"
         R"("phase_i_deg":-30.005721914934213,"phase_u_deg":0,"power_factor":0.8660253028382761,"q_var":50000,)"
         R"("reactive_pulses":-3,"reply_ms":12.346,"time":"2026-12-16T12:00:01.250","u_ab_v":10000,"u_v":10000})"},
        {"full without phase data", CheckReply(FullReply(1, no_phase), 1, true),
         "12:00:01.250 module 1 (address 1): full  P 86602.5 W  Q 50000.0 var  U 10000 V  I 10.0060 A  F 50.00 Hz  "
         "φU —  φI —  cos φ 0.866  pulses +12/-3  energy 0.024 kWh -0.006 kvarh",
         nullptr},
        {"short", CheckReply(ShortReply(1), 1, false),
         "12:00:01.250 module 1 (address 1): short  energy 0.024 kWh -0.006 kvarh",
         R"({"address":1,"energy_active_pulses":12,"energy_kvarh":-0.006,"energy_kwh":0.024,)"
         R"("energy_reactive_pulses":-3,"full_asked":true,"kind":"short","module":1,"reply_ms":12.346,)"
         R"("time":"2026-12-16T12:00:01.250"})"},
        {"wrong address", CheckReply(ShortReply(7), 1, false),
         "12:00:01.250 module 1 (address 1): wrong address, reply from address 7, expected 1  energy 0.024 kWh "
         "-0.006 kvarh",
         R"({"address":1,"detail":"reply from address 7, expected 1","energy_active_pulses":12,"energy_kvarh":-0.006,)"
         R"("energy_kwh":0.024,"energy_reactive_pulses":-3,"full_asked":true,"kind":"wrong_address","module":1,)"
         R"("reply_ms":12.346,"time":"2026-12-16T12:00:01.250"})"},
        {"time-out", TimedOut({}),
         "12:00:01.250 module 1 (address 1): time-out, no reply  energy 0.024 kWh -0.006 kvarh", nullptr},
        {"inter-byte time-out", BrokenOff(Bytes("01 00 00 19"), 50),
         "12:00:01.250 module 1 (address 1): inter-byte time-out, no byte for 50 ms after 4 bytes 01 00 00 19  "
         "energy 0.024 kWh -0.006 kvarh",
         R"({"address":1,"detail":"no byte for 50 ms after 4 bytes 01 00 00 19","energy_active_pulses":12,)"
         R"("energy_kvarh":-0.006,"energy_kwh":0.024,"energy_reactive_pulses":-3,"full_asked":true,"kind":"gap",)"
         R"("module":1,"reply_ms":12.346,"time":"2026-12-16T12:00:01.250"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TExchangeReport report = Report(c.outcome, energy);
        EXPECT_EQ(ExchangeLine(report).toStdString(), c.line);
        // A case without JSON text checks the line only. Comparing the JSON as text works because
        // QJsonObject keeps its keys sorted, so the output does not depend on the order of
        // insertion.
        if (c.json != nullptr) {
            EXPECT_EQ(CompactJson(ExchangeJson(report)).toStdString(), c.json);
        }
    }
}

// Module 1 gets six exchanges: full, short, a bad CRC, full, a time-out and a break between bytes.
// Three are valid and three fail in different ways, so the counts add up to the 6 requests. Only
// the two full replies bring pulses: 12 - 2 = 10 active and -3 + 5 = 2 reactive, hence 0.020 kWh
// and 0.004 kvarh.
TEST(MasterFormat, SummaryCountsEveryOutcomeAndTheEnergyOfFullReplies) {
    TModuleTally tally_1(1, 1, QStringLiteral("/dev/ttyUSB0"), 500);
    ByteString bad_crc = ShortReply(1);
    // Byte 5 is the first CRC byte, after three of address, the function and the length. It is 93
    // in this reply, so 0 makes the CRC wrong.
    bad_crc[5] = 0;
    std::int64_t msecs = 0;
    for (const ByteString& frame : {FullReply(1, TypicalBlock()), ShortReply(1), bad_crc,
                                    FullReply(1, Block(1, 1, 1, 1, 5000, 20972, -2, 5, 0, 0))}) {
        // The frame's own size decides what was expected, so none of these four fails on length.
        // Each call moves the clock on by a second, and the two failures below continue the same
        // count.
        tally_1.Record(CheckReply(frame, 1, frame.size() == frame::kFullReplySize), msecs += 1000);
    }
    tally_1.Record(TimedOut({}), msecs += 1000);
    tally_1.Record(BrokenOff(Bytes("01 00"), 50), msecs += 1000);
    // Module number and address differ here on purpose of the check: a reply from address 2 is
    // wrong for module 2 when its address is 300. The failed reply adds nothing to the energy.
    TModuleTally tally_2(2, 300, QStringLiteral("/dev/ttyUSB1"), 500);
    tally_2.Record(CheckReply(ShortReply(2), 300, false), 1000);
    TEnergyTotals total(500);
    total.Add(tally_1.Energy());
    total.Add(tally_2.Energy());

    // The number of rounds is passed in and not worked out from the tallies: the title says 6
    // although module 2 made a single request.
    const QStringList lines = SummaryLines({tally_1, tally_2}, total, 6);
    EXPECT_EQ(lines.join('\n').toStdString(),
              "summary after 6 rounds, constant 500 pulses/kWh\n"
              "module 1 (address 1, /dev/ttyUSB0): requests 6, valid replies 3 (short 1, full 2), time-outs 1, "
              "inter-byte time-outs 1, CRC errors 1, wrong addresses 0, wrong lengths 0, wrong function codes 0, "
              "pulses +10/+2, pulse fallbacks 0, events 0, energy 0.020 kWh 0.004 kvarh\n"
              "module 2 (address 300, /dev/ttyUSB1): requests 1, valid replies 0 (short 0, full 0), time-outs 0, "
              "inter-byte time-outs 0, CRC errors 0, wrong addresses 1, wrong lengths 0, wrong function codes 0, "
              "pulses +0/+0, pulse fallbacks 0, events 0, energy 0.000 kWh 0.000 kvarh\n"
              "both modules: energy 0.020 kWh 0.004 kvarh");
    const QJsonObject json = SummaryJson({tally_1, tally_2}, total, 6);
    EXPECT_EQ(json[QStringLiteral("kind")].toString(), QStringLiteral("summary"));
    const QJsonObject module_1 = json[QStringLiteral("modules")].toArray()[0].toObject();
    EXPECT_EQ(module_1[QStringLiteral("requests")].toInt(), 6);
    EXPECT_EQ(module_1[QStringLiteral("timeout")].toInt(), 1);
    EXPECT_EQ(module_1[QStringLiteral("gap")].toInt(), 1);
    EXPECT_EQ(module_1[QStringLiteral("crc_error")].toInt(), 1);
    EXPECT_EQ(module_1[QStringLiteral("pulse_fallbacks")].toInt(), 0);
    // The explanation is present only when there is a fallback to explain; the fallback test below
    // checks the other case.
    EXPECT_FALSE(module_1.contains(QStringLiteral("pulse_fallback_meaning")));
    EXPECT_EQ(module_1[QStringLiteral("energy_active_pulses")].toInt(), 10);
    EXPECT_DOUBLE_EQ(json[QStringLiteral("energy_kwh")].toDouble(), 0.02);

    const QStringList table = PollTable({tally_1, tally_2}, total, 6);
    // The pulses column shows the newest full reply's pulses.
    EXPECT_TRUE(table.join('\n').contains(QStringLiteral("-2/+5"))) << table.join('\n').toStdString();
    // The last row of the table holds the energy of both modules together. Simplifying it
    // collapses the column padding, so the check does not depend on widths.
    EXPECT_EQ(table.back().simplified(), QStringLiteral("both 0.020 0.004"));
}

// Module 1 measures Uab and Ia, module 2 Ucb and Ic: JSON and the table's titles name each module's own, and JSON
// keeps u_v and i_a of earlier versions beside them.
TEST(MasterFormat, EachModuleNamesItsOwnVoltageAndCurrent) {
    const struct {
        int module;
        const char* voltage_key;
        const char* current_key;
        const char* other_keys[2];
        const char* titles;
    } cases[] = {
        {1, "u_ab_v", "i_a_a", {"u_cb_v", "i_c_a"}, "module P, W Q, var Uab, V Ia, A F, Hz"},
        {2, "u_cb_v", "i_c_a", {"u_ab_v", "i_a_a"}, "module P, W Q, var Ucb, V Ic, A F, Hz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        const auto address = static_cast<std::uint32_t>(c.module);
        // Report always fills in module 1 at address 1, so both are overwritten below with the
        // case's own. The module number, not the address, decides which names the JSON uses.
        TExchangeReport report =
            Report(CheckReply(FullReply(address, TypicalBlock()), address, true), TEnergyTotals(500));
        report.module = c.module;
        report.address = address;
        const QJsonObject json = ExchangeJson(report);
        // The default of -1 makes an absent key fail plainly. The module's own key and the general
        // one must carry the same voltage; the loop after this does the same for the current.
        for (const char* key : {c.voltage_key, "u_v"}) {
            EXPECT_DOUBLE_EQ(json[QString::fromLatin1(key)].toDouble(-1), 10000) << key;
        }
        for (const char* key : {c.current_key, "i_a"}) {
            EXPECT_DOUBLE_EQ(json[QString::fromLatin1(key)].toDouble(-1), 10.006) << key;
        }
        // A reader must be able to tell from the keys which voltage and current were measured, so
        // the other module's names may not appear, not even as null.
        for (const char* key : c.other_keys) {
            EXPECT_FALSE(json.contains(QString::fromLatin1(key))) << key;
        }
        const TModuleTally tally(c.module, address, QStringLiteral("ttyS0"), 500);
        // Row 2 of the table holds the column titles; row 0 is the line with the round and the
        // constant. With one module in the table the titles name its quantities alone.
        EXPECT_TRUE(PollTable({tally}, TEnergyTotals(500), 0)[2].simplified().startsWith(QString::fromLatin1(c.titles)))
            << PollTable({tally}, TEnergyTotals(500), 0)[2].toStdString();
    }
    // With both modules in one table a column serves two different quantities, so its title has to
    // name both, in the order of the modules.
    const TModuleTally tally_1(1, 1, QStringLiteral("ttyS0"), 500);
    const TModuleTally tally_2(2, 2, QStringLiteral("ttyS1"), 500);
    EXPECT_TRUE(
        PollTable({tally_1, tally_2}, TEnergyTotals(500), 0)[2].contains(QStringLiteral("Uab/Ucb, V  Ia/Ic, A")));
}

// A module reports each event once: the table keeps the newest one with the device time of its request, and the
// table, the summary and JSON count them. All three name the meter constant the energy is read at.
TEST(MasterFormat, EventsAndTheConstantInTheTableAndTheSummary) {
    // Word 22 is an overvoltage on phase BC, for 3 periods up to 0x2EE0 = 12000 V. The next one is
    // 852469200 - 852465600 = 3600 s later, which makes it 13:00, with 4 periods and 0x2710 =
    // 10000 V. All its values differ, so the table shows which of the two was kept.
    const ByteString overvoltage_at_12 = IntToBin(852465600, 4) + Bytes("22 00 03 00 E0 2E");
    const ByteString overvoltage_at_13 = IntToBin(852469200, 4) + Bytes("22 00 04 00 10 27");
    // Run at two constants, so that a title with 500 written into it would fail on the second
    // pass.
    for (const std::int64_t constant : {500, 1000}) {
        SCOPED_TRACE(constant);
        // Module 1: a sag, then a full reply without an event. Module 2: two overvoltages; a second tally of it
        // stands for a module that has reported none.
        TModuleTally tally_1(1, 1, QStringLiteral("ttyS0"), constant);
        tally_1.Record(CheckReply(FullReply(1, TypicalBlock(kSagAt20270105)), 1, true), 1000);
        // A full reply without an event must neither raise the count nor clear the event kept from
        // the reply before.
        tally_1.Record(CheckReply(FullReply(1, TypicalBlock()), 1, true), 2000);
        TModuleTally tally_2(2, 2, QStringLiteral("ttyS1"), constant);
        tally_2.Record(CheckReply(FullReply(2, TypicalBlock(overvoltage_at_12)), 2, true), 1000);
        tally_2.Record(CheckReply(FullReply(2, TypicalBlock(overvoltage_at_13)), 2, true), 2000);
        // Its module number is 2 as well, but it is a tally of its own: events are kept per tally
        // and not per module number, so it stays at 0.
        const TModuleTally quiet(2, 5, QStringLiteral("ttyS2"), constant);
        const std::vector<TModuleTally> tallies{tally_1, tally_2, quiet};
        TEnergyTotals total(constant);

        const QStringList table = PollTable(tallies, total, 2);
        const QString title = QStringLiteral("round 2, constant %1 pulses/kWh").arg(constant);
        EXPECT_EQ(table[0], title);
        const qsizetype events_at = table.indexOf(QStringLiteral("module  events  last event"));
        // A missing heading gives -1, and the slice below would then start at row 0 and compare
        // unrelated rows, so the test stops here.
        ASSERT_GE(events_at, 0) << table.join('\n').toStdString();
        EXPECT_EQ(table.mid(events_at + 1, 3).join('\n').toStdString(),
                  "     1       1  sag AB 50 per. 7000 V at 12:00:00\n"
                  "     2       2  overvoltage BC 4 per. 10000 V at 13:00:00\n"
                  "     2       0  —");

        const QStringList lines = SummaryLines(tallies, total, 2);
        EXPECT_EQ(lines[0], QStringLiteral("summary after 2 rounds, constant %1 pulses/kWh").arg(constant));
        for (const auto& [row, events] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{3, 0}}) {
            EXPECT_TRUE(lines[row].contains(QStringLiteral(", events %1, energy").arg(events)))
                << lines[row].toStdString();
        }
        const QJsonObject json = SummaryJson(tallies, total, 2);
        EXPECT_EQ(json[QStringLiteral("constant")].toInteger(), constant);
        const QJsonArray modules = json[QStringLiteral("modules")].toArray();
        // The default of -1 matters most for the quiet module: with the usual default of 0 a
        // missing key would look like a count of no events.
        EXPECT_EQ(modules[0].toObject()[QStringLiteral("events")].toInt(-1), 1);
        EXPECT_EQ(modules[1].toObject()[QStringLiteral("events")].toInt(-1), 2);
        EXPECT_EQ(modules[2].toObject()[QStringLiteral("events")].toInt(-1), 0);
        EXPECT_EQ(modules[1].toObject()[QStringLiteral("last_event")][QStringLiteral("request_time")].toString(),
                  QStringLiteral("2027-01-05T13:00:00"));
        // isNull is false for an absent key, which Qt reports as undefined. The key must therefore
        // be there with an explicit null.
        EXPECT_TRUE(modules[2].toObject()[QStringLiteral("last_event")].isNull());
    }
}

// Pulse counts in a full reply cover the time since the last one, so a lost request should make
// the next count larger, about 20 here. A count of 1 instead shows that pulses went missing, and
// the tally notes it as a fallback. Nothing is made up for the loss: the energy is what was really
// received, 4 × 10 + 1 = 41 pulses, or 41 / 500 = 0.082 kWh.
TEST(MasterFormat, APulseFallbackIsCountedAndExplainedInTheSummary) {
    // 10 active pulses a second, a time-out, then a full reply with 1 pulse for the 2 seconds since the last one.
    TModuleTally tally(1, 1, QStringLiteral("/dev/ttyUSB0"), 500);
    const ByteString ten = FullReply(1, Block(1, 1, 1, 1, 5000, 20972, 10, 0, 0, 0));
    for (const std::int64_t msecs : {1000, 2000, 3000, 4000}) {
        tally.Record(CheckReply(ten, 1, true), msecs);
    }
    tally.Record(TimedOut({}), 5000);
    tally.Record(CheckReply(FullReply(1, Block(1, 1, 1, 1, 5000, 20972, 1, 0, 0, 0)), 1, true), 6000);
    ASSERT_EQ(tally.PulseFallbacks(), 1);
    TEnergyTotals total(500);
    total.Add(tally.Energy());

    const QStringList lines = SummaryLines({tally}, total, 6);
    // The title, the module's counts, the explanation of the fallback and a closing line. The
    // explanation adds a line of its own, and the size is asserted because the indexes below rely
    // on it.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[1].contains(QStringLiteral(", pulse fallbacks 1, "))) << lines[1].toStdString();
    EXPECT_EQ(lines[2].toStdString(),
              "module 1: pulse counts fell back 1 time: the module restarted, or a full reply carrying pulses was "
              "lost on the line (the counts alone cannot tell which); the energy lacks the pulses of that time");
    const QJsonObject module = SummaryJson({tally}, total, 6)[QStringLiteral("modules")].toArray()[0].toObject();
    EXPECT_EQ(module[QStringLiteral("pulse_fallbacks")].toInt(), 1);
    EXPECT_TRUE(module[QStringLiteral("pulse_fallback_meaning")].toString().startsWith(
        QStringLiteral("the module restarted, or a full reply carrying pulses was lost on the line")));
    // The table's counts row: the failures, then the fallbacks ahead of the energy.
    const QStringList table = PollTable({tally}, total, 6);
    // Counted from the end, because the counts are the last section: its heading, one row for the
    // one module, and a final row. The row below reads 5 replies, 1 time-out, five kinds of
    // failure at 0, then 1 fallback.
    const QString header = table[table.size() - 3].simplified();
    const QString row = table[table.size() - 2].simplified();
    EXPECT_EQ(header.toStdString(),
              "module address replies time-outs inter-byte CRC wrong addr wrong len wrong func fell back kWh kvarh");
    EXPECT_EQ(row.toStdString(), "1 1 5 1 0 0 0 0 0 1 0.082 0.000");
}

// The text may be a log line with a time and a direction ahead of the bytes, or bare digits.
// Spaces need not fall between bytes: the second case has one inside the byte 08. Times are
// seconds since 2000-01-01, low byte first, so 80 51 01 00 is 86400, one day. A text that cannot
// be decoded still yields a line, quoting the input and giving the reason, and here the last two
// cases show a swapped CRC and five digits.
TEST(MasterDecode, DescribesRequestsRepliesAndWhatIsWrong) {
    const QString full = QString::fromStdString(BinToHex(FullReply(1, TypicalBlock(kSagAt20270105))));
    const struct {
        const char* text;
        bool decoded;
        const char* expected;
    } cases[] = {
        {"(12:00:00.123) Receive: 00 01 00 00 19 07 03 00 00 00 00 EC B4", true,
         "request to address 1\n  GPS      yes\n  RTC      yes\n  time     2000-01-01 00:00:00 (0 s since "
         "2000-01-01)\n  form     short (12 bytes)\n  reply    full asked for by 1 marker byte(s) 00 ahead"},
        {"010000190F0180510100010203040506070 8521E", true,
         "request to address 1\n  GPS      yes\n  RTC      no\n  time     2000-01-02 00:00:00 (86400 s since "
         "2000-01-01)\n  form     long (20 bytes)"},
        {"(12:00:00.123) Send: 01 00 00 19 02 93 91", true, "reply from address 1: short"},
        {nullptr, true,
         "reply from address 1: full\n  P        86602.5 W\n  Q        50000.0 var\n  U        10000 V\n"
         "  I        10.0060 A\n  F        50.00 Hz\n  period   20972 ticks (49.999 Hz)\n"
         "  pulses   active +12, reactive -3\n  φU       0.00°\n  φI       -30.01°\n  cos φ    0.866\n"
         "  event    request time 2027-01-05 12:00:00 (852465600 s), phase AB, sag, duration 50 periods, "
         "extremum 7000 V"},
        {"01 00 00 19 02 91 93", false, "cannot decode \"01 00 00 19 02 91 93\": CRC 91 93 should be 93 91"},
        {"01 00 0", false, "cannot decode \"01 00 0\": an odd number of hexadecimal digits"},
    };
    for (const auto& c : cases) {
        // The full reply is built at run time, so its case holds nullptr in the table and gets the
        // text here.
        const QString text = c.text != nullptr ? QString::fromUtf8(c.text) : full;
        SCOPED_TRACE(text.toStdString());
        const TFrameDescription description = DescribeFrameText(text);
        EXPECT_EQ(description.decoded, c.decoded);
        EXPECT_EQ(description.lines.join('\n').toStdString(), c.expected);
    }
}

// A phase is sent in two bytes and can hold up to 65535 ticks. At 1048576 ticks a second a period
// fits into 65536 ticks from 16 Hz upwards; below that a phase may have lost one turn of the
// field, and the reading alone cannot tell. Both angles are then given rather than one picked.
TEST(MasterDecode, BelowSixteenHertzAPhaseThatMayHaveWrappedIsShownWithEveryAngle) {
    // 10 Hz, U at 0 ticks and I at 30 584 ticks of a 104 858-tick period: each may have lost 65 536 ticks.
    ByteString block =
        Bytes("E8 03 00 00 00 00 00 00 DC 00 10 27 00 00 E8 03 9A 99 00 00 00 00 00 00 78 77") + ByteString(10, '\0');
    const ByteString reply = FullReply(1, block);
    const QStringList lines = DescribeFrameText(QString::fromStdString(BinToHex(reply))).lines;
    ASSERT_EQ(lines.size(), 12);
    // 0 ticks is 0°, and 65536 of 104858 ticks is 225°, shown as -135° because angles are kept
    // within half a turn either way. For the current, 30584 ticks is 105°, and 30584 + 65536 =
    // 96120 ticks is 330°, shown as -30°.
    EXPECT_EQ(lines[8].toStdString(), "  φU       0.00° or -135.00° (the field may have wrapped below 16 Hz)");
    EXPECT_EQ(lines[9].toStdString(), "  φI       105.00° or -30.00° (the field may have wrapped below 16 Hz)");

    const TExchangeReport report = Report(CheckReply(reply, 1, true), TEnergyTotals(500));
    EXPECT_TRUE(ExchangeLine(report).contains(QStringLiteral("  φU 0.00 or -135.00  φI 105.00 or -30.00  ")))
        << ExchangeLine(report).toStdString();
    const QJsonObject json = ExchangeJson(report);
    // With two possible angles the single-valued keys are null, so a consumer that reads only them
    // cannot take a doubtful angle for a measured one. The candidates stand under keys of their
    // own, first as received, then with the lost ticks added.
    EXPECT_TRUE(json[QStringLiteral("phase_u_deg")].isNull());
    EXPECT_TRUE(json[QStringLiteral("phase_i_deg")].isNull());
    const QJsonArray candidates = json[QStringLiteral("phase_i_candidates_deg")].toArray();
    ASSERT_EQ(candidates.size(), 2);
    // The tolerance is needed because whole ticks do not fall on whole degrees: 30584 of 104858
    // ticks is about 105.001°.
    EXPECT_NEAR(candidates[0].toDouble(), 105, 0.01);
    EXPECT_NEAR(candidates[1].toDouble(), -30, 0.01);
    EXPECT_EQ(json[QStringLiteral("phase_u_candidates_deg")].toArray().size(), 2);
}

// One port is enough, and it may be either one: the first command line gives only --port1, the
// second only --port2. Addresses keep a value for both modules even when a port is absent.
// Optional settings left out have no value at all, which keeps "not given" apart from a number
// such as 0.
TEST(MasterOptions, PollDefaultsAndEveryOptionRead) {
    const auto defaults = ParseCommandLine({"talven_master", "poll", "--port1", "ttyUSB0"}, "9.9");
    // The parse can fail, and its value can be one of several kinds of command, so both are
    // asserted before std::get, which would throw on another kind.
    ASSERT_TRUE(defaults && std::holds_alternative<TPollOptions>(defaults.Value()));
    const TPollOptions& d = std::get<TPollOptions>(defaults.Value());
    EXPECT_EQ(d.ports[0], QStringLiteral("ttyUSB0"));
    EXPECT_FALSE(d.ports[1].has_value());
    EXPECT_EQ(d.addresses, (std::array<std::uint32_t, 2>{1, 2}));
    EXPECT_EQ(d.settings.interval_msecs, 1000);
    EXPECT_EQ(d.settings.request.timeout_msecs, 200);
    EXPECT_FALSE(d.settings.request.inter_byte_msecs.has_value());
    EXPECT_EQ(d.settings.request.full_mode, TFullRequestMode::Marker);
    EXPECT_EQ(d.settings.full_every, 1);
    EXPECT_EQ(d.settings.request.status, 3);
    EXPECT_FALSE(d.settings.request.long_form);
    EXPECT_EQ(d.settings.constant, 500);
    EXPECT_FALSE(d.settings.rounds.has_value());
    EXPECT_FALSE(d.json);

    // The values differ from the defaults and some sit on a limit: 16777215 is the largest address
    // three bytes can hold, and 60000 ms is the longest inter-byte time-out accepted.
    const auto all =
        ParseCommandLine({"talven_master", "poll",       "--port2",      "/dev/pts/4", "--address1", "16777215",
                          "--address2",    "300",        "--interval",   "200",        "--timeout",  "150",
                          "--full",        "break",      "--full-every", "3",          "--status",   "0",
                          "--long",        "--constant", "1000",         "--count",    "7",          "--json",
                          "--inter-byte",  "60000"},
                         "9.9");
    ASSERT_TRUE(all && std::holds_alternative<TPollOptions>(all.Value()));
    const TPollOptions& a = std::get<TPollOptions>(all.Value());
    EXPECT_EQ(a.ports[1], QStringLiteral("/dev/pts/4"));
    EXPECT_EQ(a.addresses, (std::array<std::uint32_t, 2>{16777215, 300}));
    EXPECT_EQ(a.settings.interval_msecs, 200);
    EXPECT_EQ(a.settings.request.timeout_msecs, 150);
    EXPECT_EQ(a.settings.request.inter_byte_msecs, 60000);
    // --reply-timeout is a second name for --timeout and sets the same field. The inter-byte value
    // of 1 is the lower limit, as 0 is refused in the next test.
    const auto synonym = ParseCommandLine(
        {"talven_master", "poll", "--port1", "x", "--reply-timeout", "30", "--inter-byte", "1"}, "9.9");
    ASSERT_TRUE(synonym && std::holds_alternative<TPollOptions>(synonym.Value()));
    EXPECT_EQ(std::get<TPollOptions>(synonym.Value()).settings.request.timeout_msecs, 30);
    EXPECT_EQ(std::get<TPollOptions>(synonym.Value()).settings.request.inter_byte_msecs, 1);
    EXPECT_EQ(a.settings.request.full_mode, TFullRequestMode::Break);
    EXPECT_EQ(a.settings.full_every, 3);
    EXPECT_EQ(a.settings.request.status, 0);
    EXPECT_TRUE(a.settings.request.long_form);
    EXPECT_EQ(a.settings.constant, 1000);
    EXPECT_EQ(a.settings.rounds, 7);
    EXPECT_TRUE(a.json);
}

// A user has to see which option to correct, so the message must contain its name. Several values
// lie just outside a limit: status 4, address 0, address 16777216 (one more than three bytes
// hold), inter-byte 0 and 60001. A bad --reply-timeout is reported under its main name, --timeout,
// and a missing port under --port1.
TEST(MasterOptions, ABadOptionIsNamed) {
    const struct {
        QStringList arguments;
        const char* named;
    } cases[] = {
        {{"poll", "--port1", "x", "--full", "sometimes"}, "--full"},
        {{"poll", "--port1", "x", "--status", "4"}, "--status"},
        {{"poll", "--port1", "x", "--address1", "0"}, "--address1"},
        {{"poll", "--port1", "x", "--address2", "16777216"}, "--address2"},
        {{"poll", "--port1", "x", "--interval", "fast"}, "--interval"},
        {{"poll", "--port1", "x", "--count", "0"}, "--count"},
        {{"poll", "--port1", "x", "--constant", "-5"}, "--constant"},
        {{"poll", "--port1", "x", "--inter-byte", "0"}, "--inter-byte"},
        {{"poll", "--port1", "x", "--inter-byte", "60001"}, "--inter-byte"},
        {{"poll", "--port1", "x", "--reply-timeout", "0"}, "--timeout"},
        {{"poll"}, "--port1"},
        {{"poll", "--port1", "x", "--speed", "9600"}, "speed"},
        {{"poll", "--port1"}, "--port1"},
        {{"listen"}, "listen"},
        {{}, "poll or decode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // The cases leave out the program name, which the parser expects as the first argument.
        // The last case thus becomes a command line with the name alone, and the message tells
        // which commands there are.
        const auto command = ParseCommandLine(QStringList{"talven_master"} + c.arguments, "9.9");
        ASSERT_FALSE(command);
        EXPECT_EQ(command.Error().kind, TErrorKind::BadInput);
        EXPECT_TRUE(QString::fromStdString(command.Error().text).contains(QString::fromUtf8(c.named)))
            << command.Error().text;
    }
}

// Version and help are returned as text for the caller to print, and they come before the check
// for ports: "poll --version" and "poll --help" succeed although "poll" alone is an error.
TEST(MasterOptions, VersionHelpAndDecodeArguments) {
    for (const QStringList& arguments : {QStringList{"--version"}, QStringList{"poll", "--version"}}) {
        const auto command = ParseCommandLine(QStringList{"talven_master"} + arguments, "9.9");
        ASSERT_TRUE(command && std::holds_alternative<TInfoText>(command.Value()));
        EXPECT_EQ(std::get<TInfoText>(command.Value()).text, QStringLiteral("talven_master 9.9\n"));
    }
    const auto help = ParseCommandLine({"talven_master", "poll", "--help"}, "9.9");
    ASSERT_TRUE(help && std::holds_alternative<TInfoText>(help.Value()));
    const QString& help_text = std::get<TInfoText>(help.Value()).text;
    // A sample of words that must stay in the help, among them both names of the reply time-out in
    // one entry and the pulse fallbacks that the summary reports.
    for (const char* word : {"--full-every", "--timeout, --reply-timeout <ms>", "Reply time-out", "--inter-byte <ms>",
                             "Inter-byte time-out", "pulse fallbacks", "--strict"}) {
        EXPECT_TRUE(help_text.contains(QString::fromUtf8(word))) << word;
    }
    // Both ways round, so the test also shows that strict is off unless asked for.
    for (const bool strict : {false, true}) {
        QStringList arguments{"talven_master", "poll", "--port1", "ttyS0"};
        if (strict) {
            arguments.append(QStringLiteral("--strict"));
        }
        const auto poll = ParseCommandLine(arguments, "9.9");
        ASSERT_TRUE(poll && std::holds_alternative<TPollOptions>(poll.Value()));
        EXPECT_EQ(std::get<TPollOptions>(poll.Value()).strict, strict);
    }
    const auto decode = ParseCommandLine({"talven_master", "decode", "01 00 00 19 02 93 91", "0100"}, "9.9");
    ASSERT_TRUE(decode && std::holds_alternative<TDecodeOptions>(decode.Value()));
    // Each argument stays a text of its own, with its spaces and in the order given. Nothing is
    // judged at this stage: "0100" is no complete frame and is still accepted, since finding that
    // out is left to the decoding.
    EXPECT_EQ(std::get<TDecodeOptions>(decode.Value()).texts, (QStringList{"01 00 00 19 02 93 91", "0100"}));
}

} // namespace
