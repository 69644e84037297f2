/*
 * Checks how power, complex voltage and current, and texts for frequency and meter constant become
 * the byte segments, log lines and pulse rates of a TMeasurement, and how these reach a
 * TModuleEngine. The encoding tests are tables in which each row is encoded by a call of its own.
 * Failed arithmetic comes back as a text in the error field, and the log then ends after its phase
 * line. The last test follows one measurement through ApplyMeasurement into the 36-byte data
 * block, with the clock moved by the fake hooks.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "fake_module_hooks.h"
#include "model/math_error.h"
#include "module/measurement.h"
#include "module/module_engine.h"
#include "reference_frames.h"

using namespace reference_frames;

namespace {

// Lets the rows give angles in degrees, while PhasorFromPolar takes radians.
Phasor Polar(double modulus, double degrees) {
    return PhasorFromPolar(modulus, degrees * std::numbers::pi / 180);
}

// 10000 * 10 * cos(30°), the active power that fits the phasors of the first row; the matching
// reactive power is 100000 * sin(30°) = 50000.
constexpr double kP = 86602.5403784439;

struct TEncodingCase {
    const char* name;
    // Both are encoded in tenths: 86602.54 becomes 866025, and -50000 becomes -500000.
    double p, q;
    // The modulus of u is encoded in whole units and that of i in ten-thousandths, so 10 gives
    // 100000. Angles become a share of the period counted from 0 to 360 degrees: -30 is 330, and
    // 330 / 360 * 20972 gives 19224.
    Phasor u, i;
    // Encoded twice, as hundredths of a hertz and as a period of 1048576 / Hz: 50 Hz gives 5000
    // and 20971.52, rounded to 20972.
    const char* frequency;
    const char* constant;
    // When set, both phases are encoded as -1, which fills the middlefix with FF.
    bool no_phase_data;
    const char* separator;
    // The prefix has 18 little-endian bytes: 4 for each power, 2 for voltage, 4 for current, 2 for
    // frequency and 2 for the period. The middlefix holds the two phases in 2 bytes each.
    ByteString prefix, middlefix;
    std::string values_line;
};

// Segments keep only the low 16 bits of a period or phase, while the log shows the full value: at
// 10 Hz the period 104858 is sent as 104858 - 65536 = 39322, or 9A 99. Halves round to the even
// neighbour, so 12.5 gives 12 and -3.5 gives -4.
const std::vector<TEncodingCase> kEncodingCases = {
    {"module 1 with the current method's defaults", kP, 50000, Phasor(10000), Polar(10, -30), "50.00", "500", false,
     ".", kPrefixModule1, kMiddlefixModule1,
     "WATTERS=866025   VARRES=500000   VRMSRES=10000   IRMSRES=100000   FREQRES=5000   PERIODRES=20972   PhU_PPS=0   "
     "PhI_PPS=19224"},
    {"module 2 with the current method's defaults", kP, -50000, Polar(10000, 60), Polar(10, 90), "50,00", "500", false,
     ",", kPrefixModule2, kMiddlefixModule2,
     "WATTERS=866025   VARRES=-500000   VRMSRES=10000   IRMSRES=100000   FREQRES=5000   PERIODRES=20972   "
     "PhU_PPS=3495   PhI_PPS=5243"},
    {"no phase data", kP, 50000, Phasor(10000), Polar(10, -30), "50.00", "500", true, ".", kPrefixModule1,
     Bytes("FF FF FF FF"),
     "WATTERS=866025   VARRES=500000   VRMSRES=10000   IRMSRES=100000   FREQRES=5000   PERIODRES=20972   PhU_PPS=-1   "
     "PhI_PPS=-1"},
    {"angle of exactly pi is half a period", 0, 0, Phasor(-230), Phasor(-1.5, 0), "50.00", "500", false, ".",
     Bytes("00 00 00 00 00 00 00 00 E6 00 98 3A 00 00 88 13 EC 51"), Bytes("F6 28 F6 28"),
     "WATTERS=0   VARRES=0   VRMSRES=230   IRMSRES=15000   FREQRES=5000   PERIODRES=20972   PhU_PPS=10486   "
     "PhI_PPS=10486"},
    {"99.99 Hz", 1.25, -0.35, Phasor(100), Phasor(0.00005), "99.99", "500", false, ".",
     Bytes("0C 00 00 00 FC FF FF FF 64 00 00 00 00 00 0F 27 F7 28"), Bytes("00 00 00 00"),
     "WATTERS=12   VARRES=-4   VRMSRES=100   IRMSRES=0   FREQRES=9999   PERIODRES=10487   PhU_PPS=0   PhI_PPS=0"},
    {"10 Hz wraps the period and the phases", 100, 0, Phasor(220), Polar(1, -30), "10.00", "500", false, ".",
     Bytes("E8 03 00 00 00 00 00 00 DC 00 10 27 00 00 E8 03 9A 99"), Bytes("00 00 78 77"),
     "WATTERS=1000   VARRES=0   VRMSRES=220   IRMSRES=10000   FREQRES=1000   PERIODRES=104858   PhU_PPS=0   "
     "PhI_PPS=96120"},
    {"50 and 5 give 50.5 Hz", 0, 0, Phasor(0), Phasor(0), "50,5", "500", false, ",",
     Bytes("00 00 00 00 00 00 00 00 00 00 00 00 00 00 BA 13 1C 51"), Bytes("00 00 00 00"),
     "WATTERS=0   VARRES=0   VRMSRES=0   IRMSRES=0   FREQRES=5050   PERIODRES=20764   PhU_PPS=0   PhI_PPS=0"},
    {"a point is no separator for a comma locale", 0, 0, Phasor(0), Phasor(0), "60.00", "500", false, ",",
     Bytes("00 00 00 00 00 00 00 00 00 00 00 00 00 00 88 13 EC 51"), Bytes("00 00 00 00"),
     "WATTERS=0   VARRES=0   VRMSRES=0   IRMSRES=0   FREQRES=5000   PERIODRES=20972   PhU_PPS=0   PhI_PPS=0"},
    {"rounding halves to even", 0.25, -0.35, Phasor(2.5), Phasor(0.00025), "50.00", "500", false, ".",
     Bytes("02 00 00 00 FC FF FF FF 02 00 02 00 00 00 88 13 EC 51"), Bytes("00 00 00 00"),
     "WATTERS=2   VARRES=-4   VRMSRES=2   IRMSRES=2   FREQRES=5000   PERIODRES=20972   PhU_PPS=0   PhI_PPS=0"},
};

TEST(Measurement, EncodingTable) {
    for (const TEncodingCase& row : kEncodingCases) {
        SCOPED_TRACE(row.name);
        const TMeasurement m = EncodeMeasurement("A", row.p, row.q, row.u, row.i, row.frequency, row.constant,
                                                 row.no_phase_data, row.separator);
        EXPECT_EQ(m.error, "");
        // Compared as hex text so that a failure prints readable bytes.
        EXPECT_EQ(BinToHex(m.prefix), BinToHex(row.prefix));
        EXPECT_EQ(BinToHex(m.middlefix), BinToHex(row.middlefix));
        EXPECT_EQ(m.log, (std::vector<std::string>{"*** Фаза A", row.values_line}));
    }
}

TEST(Measurement, PulseRatesFromTheMeterConstant) {
    struct Row {
        const char* constant;
        double pa, qr;
    };
    // The rate is constant * power / 3600000 pulses per second. Texts that are not whole numbers,
    // "1.5" among them, fall back to 500, but "0" is accepted and stops the pulses.
    const Row rows[] = {
        {"500", 500 * kP / 3600000, 500 * -50000.0 / 3600000}, {"1000", 1000 * kP / 3600000, 1000 * -50000.0 / 3600000},
        {"abc", 500 * kP / 3600000, 500 * -50000.0 / 3600000}, {"", 500 * kP / 3600000, 500 * -50000.0 / 3600000},
        {"1.5", 500 * kP / 3600000, 500 * -50000.0 / 3600000}, {"0", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.constant);
        const TMeasurement m =
            EncodeMeasurement("C", kP, -50000, Phasor(10000), Phasor(10), "50.00", row.constant, false, ".");
        EXPECT_DOUBLE_EQ(m.pa, row.pa);
        EXPECT_DOUBLE_EQ(m.qr, row.qr);
    }
    EXPECT_NEAR(EncodeMeasurement("A", kP, 0, Phasor(1), Phasor(1), "50.00", "500", false, ".").pa, 12.028, 0.0005);
}

TEST(Measurement, FrequencyTexts) {
    struct Row {
        const char* text;
        const char* separator;
        std::string freqres; // "" when the encoding fails
    };
    // An empty text or one with a bad whole part falls back to 50 Hz. A lone separator counts as
    // zero and fails like "00.00", because the period is found by dividing by the frequency.
    const Row rows[] = {
        {"50.00", ".", "5000"}, {"50,00", ",", "5000"}, {"x.00", ".", "5000"}, {"", ".", "5000"},
        {"00.01", ".", "1"},    {"00.00", ".", ""},     {"00,00", ",", ""},    {".", ".", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const TMeasurement m =
            EncodeMeasurement("A", 1, 1, Phasor(1), Phasor(1), row.text, "500", false, row.separator);
        if (row.freqres.empty()) {
            EXPECT_EQ(m.error, "Floating point division by zero");
            EXPECT_EQ(m.log, std::vector<std::string>{"*** Фаза A"});
        } else {
            EXPECT_EQ(m.error, "");
            ASSERT_EQ(m.log.size(), 2u);
            // The trailing spaces end the number, so an expected 1 cannot match the start of a
            // longer value.
            EXPECT_NE(m.log[1].find("FREQRES=" + row.freqres + "   "), std::string::npos) << m.log[1];
        }
    }
}

TEST(Measurement, ArithmeticErrorsCarryTheirText) {
    const TMeasurement huge = EncodeMeasurement("C", 1e308, 0, Phasor(1), Phasor(1), "50.00", "500", false, ".");
    EXPECT_EQ(huge.error, "Floating point overflow");
    EXPECT_EQ(huge.log, std::vector<std::string>{"*** Фаза C"});
    // 1e18 in tenths is 1e19, a valid double but above the signed 64-bit limit of about 9.22e18,
    // so it fails in the conversion and not in the multiplication as 1e308 does.
    const TMeasurement beyond_64_bits =
        EncodeMeasurement("C", 1e18, 0, Phasor(1), Phasor(1), "50.00", "500", false, ".");
    EXPECT_EQ(beyond_64_bits.error, "Invalid floating point operation");
    EXPECT_EQ(beyond_64_bits.log, std::vector<std::string>{"*** Фаза C"});
}

TEST(Measurement, ApplyHandsEverythingToTheModuleAndCancelsTheEvent) {
    TFakeModuleHooks hooks;
    TModuleEngine engine{hooks};
    engine.StartPulses();
    engine.SetSuffix(Bytes("11 00 32 00 6E 00"));
    const TMeasurement m =
        EncodeMeasurement("C", kP, -50000, Polar(10000, 60), Polar(10, 90), "50.00", "500", false, ".");
    ApplyMeasurement(engine, m);
    EXPECT_EQ(engine.prefix(), kPrefixModule2);
    EXPECT_EQ(engine.middlefix(), kMiddlefixModule2);
    // The suffix set above is a pending event; applying a measurement drops it, which is why the
    // block below ends in ten zero bytes.
    EXPECT_TRUE(engine.suffix().empty());
    EXPECT_EQ(engine.pa(), m.pa);
    EXPECT_EQ(engine.qr(), m.qr);
    // 120.28 and -69.44 pulses are due after this; the whole parts 120 and -69 are sent as 78 00
    // and BB FF.
    hooks.Elapse(engine, 10000);
    // 12.028 active and -6.944 reactive pulses per second for 10 s.
    EXPECT_EQ(BinToHex(engine.GetData()),
              BinToHex(kPrefixModule2 + Bytes("78 00 BB FF") + kMiddlefixModule2 + ByteString(10, '\0')));
}

} // namespace
