/*
 * Runs the two ways of computing a three-phase network, from voltages with impedances and from
 * voltages with currents, and compares their log, table cells, module values and phasors with
 * known results. Small helpers lay typed texts out as the grids each method takes, so a test
 * states just its inputs. Expected texts are written with a point, and WithSeparator turns them
 * into the comma form. Failure cases use the number of log lines and the filled cells to pin how
 * far a run got before its error.
 */
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/current_method.h"
#include "model/load_method.h"
#include "model/method_result.h"
#include "model/number_text.h"
#include "model/result_rows.h"

namespace {

using TRow = std::array<std::string, 4>;
using TCells = TResultCells;

// Replaces every point, not just the first, because a log line holds many numbers. This works on
// whole lines since points occur in the expected texts solely as decimal separators. With "." as
// the separator the text comes back unchanged, which lets one loop check both forms.
std::string WithSeparator(const std::string& text, const std::string& separator) {
    std::string out;
    for (const char c : text) {
        if (c == '.') {
            out += separator;
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::string> WithSeparator(const std::vector<std::string>& lines, const std::string& separator) {
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const std::string& line : lines) {
        out.push_back(WithSeparator(line, separator));
    }
    return out;
}

// Goes through all four cells of a row, including the empty ones, which stay empty. The frequency
// cell is converted too, so a comma run must be given its frequency as "50,00" to match.
TCells WithSeparator(const TCells& cells, const std::string& separator) {
    TCells out;
    for (std::size_t row = 0; row < cells.size(); ++row) {
        for (std::size_t cell = 0; cell < 4; ++cell) {
            out[row][cell] = WithSeparator(cells[row][cell], separator);
        }
    }
    return out;
}

// The table as the results show it: rows 0 to 2 the powers, 3 the line voltages, 4 the currents
// (A, C, B), 5 the frequency, 6 cos, 7 tg.
TCells Table(const std::string& p, const std::string& q, const std::string& s, const TRow& voltages,
             const TRow& currents, const std::string& frequency, const std::string& cos_phi,
             const std::string& tg_phi) {
    // The powers, frequency, cos and tg have a single value, which goes in cell 0. Rows 3 and 4
    // hold three values in cells 1 to 3, so the TRow passed for them starts with an empty text.
    // Cells not set here must be empty in the result as well, since whole tables are compared.
    TCells cells;
    cells[0][0] = p;
    cells[1][0] = q;
    cells[2][0] = s;
    cells[3] = voltages;
    cells[4] = currents;
    cells[5][0] = frequency;
    cells[6][0] = cos_phi;
    cells[7][0] = tg_phi;
    return cells;
}

// Only the line-voltage and current rows filled: where a run stops at the powers.
TCells VoltageAndCurrentRows(const TRow& voltages, const TRow& currents) {
    TCells cells;
    cells[3] = voltages;
    cells[4] = currents;
    return cells;
}

// The numbers are kept as texts because reading them is part of what is tested: a comma, an
// unreadable text or one such as "1e400" must reach the method as typed.
struct TLoadInput {
    std::array<std::array<std::string, 2>, 3> voltages;   // magnitude, angle for AB, BC, CA
    std::array<std::array<std::string, 2>, 3> impedances; // modulus, angle for A, B, C
};

// A balanced network: the log shows Ua as 10000/√3 = 5773.5 at 0 degrees, and Uab = Ua - Ub then
// has the length 10000 at 30 degrees. Each line current is 5773.5/577 = 10.006.
const TLoadInput kStartUpLoad = {{{{"10000", "0"}, {"10000", "-120"}, {"10000", "120"}}},
                                 {{{"577", "0"}, {"577", "0"}, {"577", "0"}}}};

// Lays the input out as the window's grids hold it: [column][row], headings in row 0 and column 0.
TGridTexts LoadGrid(const std::array<std::array<std::string, 2>, 3>& rows, const std::array<std::string, 3>& labels) {
    // Three columns of four rows. Because row 0 holds headings, input row r lands in grid row r +
    // 1; without that shift the method would read the headings in place of the first phase.
    TGridTexts grid(3, std::vector<std::string>(4));
    grid[0][0] = "фаза";
    grid[1][0] = "значение";
    grid[2][0] = "угол";
    for (std::size_t r = 0; r < 3; ++r) {
        grid[0][r + 1] = labels[r];
        grid[1][r + 1] = rows[r][0];
        grid[2][r + 1] = rows[r][1];
    }
    return grid;
}

TMethodResult RunLoad(const TLoadInput& input, const std::string& separator = ".",
                      const std::string& frequency = "50.00") {
    return ComputeLoadMethod(LoadGrid(input.voltages, {"AB", "BC", "CA"}), LoadGrid(input.impedances, {"A", "B", "C"}),
                             frequency, separator);
}

// Ubc is placed relative to Uab and Ia relative to Uab, but Ic relative to Ia. The angle of Ic
// from Uab is therefore a sum: with the start-up values 120 + (-30) = 90 degrees, which the log
// shows as Ic=0 + 10i.
struct TCurrentInput {
    std::array<std::string, 3> voltages; // Uab, Ubc, angle of Ubc from Uab
    std::array<std::string, 4> currents; // Ia, Ic, angle of Ic from Ia, angle of Ia from Uab
};

const TCurrentInput kStartUpCurrent = {{"10000", "10000", "-120"}, {"10", "10", "120", "-30"}};

TMethodResult RunCurrent(const TCurrentInput& input, const std::string& separator = ".",
                         const std::string& frequency = "50.00") {
    // Unlike the load grids, these have no heading row: column 0 holds the labels and column 1 the
    // values, starting at row 0.
    TGridTexts grid_u1 = {{"Uab", "Ubc", "угол UabUbc"}, {input.voltages.begin(), input.voltages.end()}};
    TGridTexts grid_i1 = {{"Ia", "Ic", "угол IсIа", "угол IaUab"}, {input.currents.begin(), input.currents.end()}};
    return ComputeCurrentMethod(grid_u1, grid_i1, frequency, separator);
}

// The values can be followed by hand. D = 3 · 577² = 998787, the sum of the impedance products in
// pairs. The loop currents are I1 = D1/D and I2 = D2/D, and the line currents follow as Ia = I1,
// Ib = I2 - I1 and Ic = -I2. The power lines then use Uab with Ia and Ucb with Ic, so Pab =
// 8660.25 · 10.006 = 86655.1, and the sum of both gives P.
const std::vector<std::string> kStartUpLoadLog = {
    "Ua=5773.50269189626 + 0i  Ub=-2886.75134594813 - 5000i  Uc=-2886.75134594813 + 5000i",
    "Uab=8660.25403784438 + 5000i  Ubc=0 - 10000i  Uca=-8660.25403784438 + 5000i  Ucb=0 + 10000i",
    "Za=577 + 0i  Zb=577 + 0i  Zc=577 + 0i",
    "D=998787 + 0i  D1=9993933.15967242 + 0i  D2=4996966.57983621 - 8655000i",
    "I1=10.0060705232171 + 0i  I2=5.00303526160854 - 8.66551126516464i",
    "Ia=10.0060705232171 + 0i  Ib=-5.00303526160854 - 8.66551126516464i  Ic=-5.00303526160854 + 8.66551126516464i",
    "***",
    "|Uab|=10000  |Ubc|=10000  |Uca|=10000",
    "|Ia|=10.0060705232171  |Ib|=10.0060705232171  |Ic|=10.0060705232171",
    "Pab=86655.1126516464  Pcb=86655.1126516464  Qab=50030.3526160854  Qcb=-50030.3526160854",
    "P=173310.225303293  Q=0  Cos(Ф)=1  Tg(Ф)=0",
};

const TCells kStartUpLoadCells = Table("173310", "0", "173310", {"", "10000", "10000", "10000"},
                                       {"", "10.006", "10.006", "10.006"}, "50.00", "1.000", "0.000");

TEST(LoadMethod, StartUpValuesWithEitherSeparator) {
    for (const std::string separator : {".", ","}) {
        const TMethodResult result = RunLoad(kStartUpLoad, separator, WithSeparator("50.00", separator));
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.log, WithSeparator(kStartUpLoadLog, separator));
        EXPECT_EQ(result.cells, WithSeparator(kStartUpLoadCells, separator));
        // The two modules correspond to the two-wattmeter connection: phase A takes Uab with Ia,
        // phase C takes Ucb with Ic. The second voltage is Ucb and not Ubc; with the opposite sign
        // its p would turn negative and the sum would no longer be the total power. The reactive
        // parts cancel here, 50030.35 - 50030.35 = 0.
        ASSERT_EQ(result.modules.size(), 2u);
        EXPECT_EQ(result.modules[0].phase, "A");
        EXPECT_NEAR(result.modules[0].p, 86655.1126516464, 1e-6);
        EXPECT_NEAR(result.modules[0].q, 50030.3526160854, 1e-6);
        EXPECT_EQ(PhasorText(result.modules[0].u, "."), "8660.25403784438 + 5000i");
        EXPECT_EQ(PhasorText(result.modules[0].i, "."), "10.0060705232171 + 0i");
        EXPECT_EQ(result.modules[1].phase, "C");
        EXPECT_NEAR(result.modules[1].p, 86655.1126516464, 1e-6);
        EXPECT_NEAR(result.modules[1].q, -50030.3526160854, 1e-6);
        EXPECT_EQ(PhasorText(result.modules[1].u, "."), "0 + 10000i");
        EXPECT_EQ(PhasorText(result.modules[1].i, "."), "-5.00303526160854 + 8.66551126516464i");
    }
}

// Turning the impedances by 30 degrees leaves their modulus, and so the currents and the apparent
// power, as they were. P becomes 173310 · cos 30° = 150091 and Q becomes 173310 · sin 30° = 86655.
// The positive Q fixes the sign for an inductive load.
TEST(LoadMethod, ThirtyDegreeLoad) {
    TLoadInput input = kStartUpLoad;
    for (auto& row : input.impedances) {
        row[1] = "30";
    }
    const TMethodResult result = RunLoad(input);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.cells, Table("150091", "86655", "173310", {"", "10000", "10000", "10000"},
                                  {"", "10.006", "10.006", "10.006"}, "50.00", "0.866", "0.577"));
    ASSERT_EQ(result.log.size(), 11u);
    EXPECT_EQ(result.log[2],
              "Za=499.696657983621 + 288.5i  Zb=499.696657983621 + 288.5i  Zc=499.696657983621 + 288.5i");
    EXPECT_EQ(result.log[10],
              "P=150091.057848256  Q=86655.1126516464  Cos(Ф)=0.866025403784439  Tg(Ф)=0.577350269189626");
}

TEST(LoadMethod, UnparsableCellsTakeTheirDefaults) {
    // Every cell unreadable: 10000 at 0, -120, -240 degrees and 577 at 0 degrees. The third
    // angle's default -240 leaves rounding traces that 120 would not.
    TLoadInput garbage;
    for (auto& row : garbage.voltages) {
        row = {"abc", ""};
    }
    for (auto& row : garbage.impedances) {
        row = {"", "x1"};
    }
    // Grids with unreadable texts and grids with no cells at all must take the same defaults. The
    // cells equal the start-up ones since the rounding traces vanish at the table's precision,
    // while the log, with its 15 digits, still shows them.
    for (const TMethodResult& result : {RunLoad(garbage), ComputeLoadMethod({}, {}, "50.00", ".")}) {
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.cells, kStartUpLoadCells);
        ASSERT_EQ(result.log.size(), 11u);
        EXPECT_EQ(result.log[1], "Uab=8660.25403784438 + 5000i  Ubc=4.09272615797818E-012 - 10000i  "
                                 "Uca=-8660.25403784439 + 5000i  Ucb=-4.09272615797818E-012 + 10000i");
        EXPECT_EQ(result.log[2], "Za=577 + 0i  Zb=577 + 0i  Zc=577 + 0i");
    }
}

TEST(LoadMethod, PointAndCommaReadTheSame) {
    TLoadInput point = kStartUpLoad;
    TLoadInput comma = kStartUpLoad;
    point.voltages[0][0] = "10000.5";
    comma.voltages[0][0] = "10000,5";
    point.impedances[1] = {"577.25", "1.5"};
    comma.impedances[1] = {"577,25", "1,5"};
    // The separator governs the output; both input forms must be read under either setting.
    // Comparing the two runs alone would also pass if both texts fell back to their defaults, so
    // the impedance line is checked as well: an unread "577,25" would show as 577 + 0i, not 577.05
    // + 15.11i.
    for (const std::string separator : {".", ","}) {
        const TMethodResult a = RunLoad(point, separator);
        const TMethodResult b = RunLoad(comma, separator);
        EXPECT_EQ(a.error, "");
        EXPECT_EQ(a.log, b.log);
        EXPECT_EQ(a.cells, b.cells);
        EXPECT_EQ(a.log[2],
                  WithSeparator("Za=577 + 0i  Zb=577.05219084214 + 15.1106434107198i  Zc=577 + 0i", separator));
    }
}

TEST(LoadMethod, CommaSeparatorReachesEveryNumberText) {
    TLoadInput input = kStartUpLoad;
    // Unequal impedances give fractions in the currents, cos and tg, so the separator has places
    // to show up. In a balanced network more of the texts would be whole numbers and would prove
    // less.
    input.impedances = {{{"577", "0"}, {"1000", "30"}, {"300", "-45"}}};
    const TMethodResult point = RunLoad(input, ".", "50.00");
    const TMethodResult comma = RunLoad(input, ",", "50,00");
    EXPECT_EQ(comma.log, WithSeparator(point.log, ","));
    EXPECT_EQ(comma.cells, WithSeparator(point.cells, ","));
    // Comparing with the converted log finds a wrong text, and this search states the rule
    // directly: no point may remain in a comma run.
    for (const std::string& line : comma.log) {
        EXPECT_EQ(line.find('.'), std::string::npos) << line;
    }
    EXPECT_EQ(comma.cells[4][1], "14,104");
}

// The count of log lines tells which step failed, as the load method writes its lines in a fixed
// order: 2 means the voltages were done but the impedances not read, 4 that the determinant was
// logged but not divided by, 8 that the voltage lengths were logged, and 11 that the whole log was
// written.
struct TFailureCase {
    const char* name;
    TLoadInput input;
    const char* error;
    std::size_t log_lines;
    TCells cells;
};

TEST(LoadMethod, FailuresKeepWhatWasWrittenBefore) {
    TLoadInput no_load = kStartUpLoad;
    no_load.impedances = {{{"0", "0"}, {"0", "0"}, {"0", "0"}}};
    TLoadInput no_voltage = kStartUpLoad;
    no_voltage.voltages = {{{"0", "0"}, {"0", "-120"}, {"0", "120"}}};
    // About 1e20/√3 = 5.8e19 comes out as the line voltage, above the 64-bit limit of 9.2e18, so
    // rounding it for the table fails although the double itself is fine. The log line with the
    // lengths is already written by then, hence 8 lines.
    TLoadInput huge_first_line = kStartUpLoad;
    huge_first_line.voltages[0][0] = "1e20";
    TLoadInput huge_second_line = kStartUpLoad; // A and B equal and huge: Uab 0, Ubc beyond 2^63
    huge_second_line.voltages[0] = {"1e20", "0"};
    huge_second_line.voltages[1] = {"1e20", "0"};
    // With P = 0 and Q not, tg = Q/P has a nonzero numerator and raises the division text. With
    // all voltages 0, cos = P/S is 0/0 and raises the invalid-operation text. Both stop before the
    // last log line and before the power cells.
    TLoadInput reactive = kStartUpLoad;
    reactive.impedances = {{{"577", "90"}, {"577", "90"}, {"577", "90"}}};
    // The voltages of 1e12 still fit 64 bits, but P is about √3 · 1e12 · 5.77e13 = 1e26. So all 11
    // log lines are there, and the failure comes when the power cells are rounded.
    TLoadInput huge_power = kStartUpLoad; // currents near 6e13 A: the powers pass 2^63
    huge_power.voltages = {{{"1e12", "0"}, {"1e12", "-120"}, {"1e12", "120"}}};
    huge_power.impedances = {{{"0.01", "0"}, {"0.01", "0"}, {"0.01", "0"}}};
    TLoadInput overflowing_text = kStartUpLoad;
    overflowing_text.impedances[2][1] = "1e400";
    TLoadInput overflowing_product = kStartUpLoad;
    overflowing_product.impedances = {{{"1e200", "0"}, {"1e200", "0"}, {"1e200", "0"}}};

    const TRow ten_thousands = {"", "10000", "10000", "10000"};
    // The texts are compared exactly. A zero determinant gives "Division by zero", while a real
    // quotient such as Q/P gives "Floating point division by zero"; they must not be merged.
    const TFailureCase cases[] = {
        {"all impedances 0", no_load, "Division by zero", 4, TCells{}},
        {"all voltages 0", no_voltage, "Invalid floating point operation", 10,
         VoltageAndCurrentRows({"", "0", "0", "0"}, {"", "0.000", "0.000", "0.000"})},
        {"line voltage 1e20 in row 1", huge_first_line, "Invalid floating point operation", 8, TCells{}},
        {"line voltage beyond 2^63 in the second cell", huge_second_line, "Invalid floating point operation", 8,
         [] {
             // The voltage cells are written one by one from the left, so the rounded Uab stays in
             // the table when Ubc fails.
             TCells cells;
             cells[3][1] = "0";
             return cells;
         }()},
        {"purely reactive load: P = 0, Q not", reactive, "Floating point division by zero", 10,
         VoltageAndCurrentRows(ten_thousands, {"", "10.006", "10.006", "10.006"})},
        {"powers beyond 2^63", huge_power, "Invalid floating point operation", 11,
         VoltageAndCurrentRows({"", "1000000000000", "1000000000000", "1000000000000"},
                               {"", "5.77350269E013", "5.77350269E013", "5.77350269E013"})},
        {"1e400 typed", overflowing_text, "Floating point overflow", 2, TCells{}},
        {"impedance product beyond the double range", overflowing_product, "Floating point overflow", 3, TCells{}},
    };
    for (const TFailureCase& c : cases) {
        const TMethodResult result = RunLoad(c.input);
        EXPECT_EQ(result.error, c.error) << c.name;
        EXPECT_EQ(result.log.size(), c.log_lines) << c.name;
        EXPECT_EQ(result.cells, c.cells) << c.name;
        // The modules are all or nothing: even the run that fails after its last log line must
        // leave them empty, unlike the log and cells.
        EXPECT_TRUE(result.modules.empty()) << c.name;
    }
}

struct TNetworkCase {
    const char* name;
    TLoadInput input;
    TCells cells;
};

// Expected values worked out separately: the star point's voltage from the node equation
// Un = ΣU/Z / Σ1/Z, each line current (U - Un)/Z, then S = Uab·conj(Ia) + Ucb·conj(Ic).
TEST(LoadMethod, FurtherNetworkStates) {
    // The unequal networks tell apart what a balanced one cannot: a swap of phases, or the A, C, B
    // order of the current row. The last case enters -240 degrees, the same direction as 120, and
    // can be checked by hand: 380/√3/10 = 21.939 A, cos 60° = 0.5 and tg 60° = 1.732.
    const TNetworkCase cases[] = {
        {"unequal load",
         {{{{"10000", "0"}, {"10000", "-120"}, {"10000", "120"}}}, {{{"577", "0"}, {"1000", "30"}, {"300", "-45"}}}},
         Table("182853", "-13832", "183376", {"", "10000", "10000", "10000"}, {"", "14.104", "12.602", "6.302"},
               "50.00", "0.997", "-0.076")},
        {"unequal voltages and load",
         {{{{"11000", "0"}, {"9500", "-115"}, {"10200", "125"}}}, {{{"400", "10"}, {"500", "20"}, {"600", "-30"}}}},
         Table("209349", "-5913", "209432", {"", "9993", "9852", "10859"}, {"", "16.415", "11.276", "8.891"}, "50.00",
               "1.000", "-0.028")},
        {"low voltage, inductive 60 degrees",
         {{{{"380", "0"}, {"380", "-120"}, {"380", "-240"}}}, {{{"10", "60"}, {"10", "60"}, {"10", "60"}}}},
         Table("7220", "12505", "14440", {"", "380", "380", "380"}, {"", "21.939", "21.939", "21.939"}, "50.00",
               "0.500", "1.732")},
    };
    for (const TNetworkCase& c : cases) {
        const TMethodResult result = RunLoad(c.input);
        EXPECT_EQ(result.error, "") << c.name;
        EXPECT_EQ(result.cells, c.cells) << c.name;
        EXPECT_EQ(result.log.size(), 11u) << c.name;
        EXPECT_EQ(result.modules.size(), 2u) << c.name;
    }
}

// A second run must not depend on anything the first one left behind.
TEST(LoadMethod, RepeatedRunGivesTheSameResult) {
    const TMethodResult first = RunLoad(kStartUpLoad);
    const TMethodResult second = RunLoad(kStartUpLoad);
    EXPECT_EQ(first.log, second.log);
    EXPECT_EQ(first.cells, second.cells);
}

// Uab is the reference direction, so it is logged as a plain real number. The others follow from
// the sums around the network: Uca = Ucb - Uab = -5000 + 8660.25i, and Ib = -(Ia + Ic), since the
// three line currents add up to zero.
const std::vector<std::string> kStartUpCurrentLog = {
    "Uab=10000  Ubc=-5000 - 8660.25403784439i  Uca=-5000 + 8660.25403784439i  Ucb=5000 + 8660.25403784439i",
    "Ia=8.66025403784439 - 5i  Ib=-8.66025403784439 - 5i  Ic=0 + 10i",
    "***",
    "|Uab|=10000  |Ubc|=10000  |Uca|=10000",
    "|Ia|=10  |Ib|=10  |Ic|=10",
    "Pab=86602.5403784439  Pcb=86602.5403784439  Qab=50000  Qcb=-50000",
};

TEST(CurrentMethod, DefaultsWithEitherSeparator) {
    for (const std::string separator : {".", ","}) {
        const TMethodResult result = RunCurrent(kStartUpCurrent, separator, WithSeparator("50.00", separator));
        EXPECT_EQ(result.error, "");
        ASSERT_EQ(result.log.size(), 7u);
        EXPECT_EQ(std::vector<std::string>(result.log.begin(), result.log.begin() + 6),
                  WithSeparator(kStartUpCurrentLog, separator));
        // Q is zero up to rounding error, so only the start of the last line is fixed.
        EXPECT_EQ(result.log[6].rfind(WithSeparator("P=173205.080756888  Q=", separator), 0), 0u) << result.log[6];
        // In the table the rounding error of Q disappears, so Q and tg can be compared exactly as
        // "0" and "0.000". They must not come out as a negative zero.
        EXPECT_EQ(result.cells, WithSeparator(Table("173205", "0", "173205", {"", "10000", "10000", "10000"},
                                                    {"", "10.000", "10.000", "10.000"}, "50.00", "1.000", "0.000"),
                                              separator));
        ASSERT_EQ(result.modules.size(), 2u);
        EXPECT_EQ(result.modules[0].phase, "A");
        EXPECT_NEAR(result.modules[0].p, 86602.54, 0.005);
        EXPECT_NEAR(result.modules[0].q, 50000.0, 1e-6);
        EXPECT_EQ(result.modules[0].u, Phasor(10000.0));
        EXPECT_EQ(PhasorText(result.modules[0].i, "."), "8.66025403784439 - 5i");
        EXPECT_EQ(result.modules[1].phase, "C");
        EXPECT_NEAR(result.modules[1].p, 86602.54, 0.005);
        EXPECT_NEAR(result.modules[1].q, -50000.0, 1e-6);
        EXPECT_EQ(PhasorText(result.modules[1].u, "."), "5000 + 8660.25403784439i");
        EXPECT_EQ(PhasorText(result.modules[1].i, "."), "0 + 10i");
    }
}

// Ia in phase with Uab gives 10000 · 5 = 50000 W and no reactive power. Ucb at 60 degrees with Ic
// at 120 gives 50000 at -60 degrees, so 25000 W and -43301 var. The sum is 75000 and -43301, and
// tg takes the negative sign of Q.
TEST(CurrentMethod, IaAtZeroAndIcAt120) {
    const TMethodResult result = RunCurrent({{"10000", "10000", "-120"}, {"5", "5", "120", "0"}});
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.cells, Table("75000", "-43301", "86603", {"", "10000", "10000", "10000"},
                                  {"", "5.000", "5.000", "5.000"}, "50.00", "0.866", "-0.577"));
    EXPECT_EQ(result.log.back(), "P=75000  Q=-43301.2701892219  Cos(Ф)=0.866025403784439  Tg(Ф)=-0.577350269189626");
}

TEST(CurrentMethod, UnparsableCellsTakeTheirDefaults) {
    // The texts "x", "" and "1 2" are not numbers, so both currents become 10 and the angle of Ic
    // 120; "1 2" must not be read as 1 or 12.
    const TMethodResult garbage = RunCurrent({{"", "abc", "-"}, {"x", "", "1 2", "."}});
    // "." is a number (0): Ia at 0 degrees instead of -30.
    EXPECT_EQ(garbage.log[1], "Ia=10 + 0i  Ib=-5 - 8.66025403784439i  Ic=-5 + 8.66025403784439i");
    EXPECT_EQ(garbage.log[0], RunCurrent(kStartUpCurrent).log[0]);
    const TMethodResult empty = ComputeCurrentMethod({}, {}, "50.00", ".");
    const TMethodResult start_up = RunCurrent(kStartUpCurrent);
    EXPECT_EQ(empty.log, start_up.log);
    EXPECT_EQ(empty.cells, start_up.cells);
}

TEST(CurrentMethod, PointAndCommaReadTheSameAndCommaShowsEverywhere) {
    const TCurrentInput point = {{"10000.5", "9800", "-118.5"}, {"12.25", "8", "115", "-40.5"}};
    const TCurrentInput comma = {{"10000,5", "9800", "-118,5"}, {"12,25", "8", "115", "-40,5"}};
    const TMethodResult with_point = RunCurrent(point, ".");
    const TMethodResult with_comma = RunCurrent(comma, ",", "50,00");
    EXPECT_EQ(with_point.error, "");
    EXPECT_EQ(with_comma.log, WithSeparator(with_point.log, ","));
    EXPECT_EQ(with_comma.cells, WithSeparator(with_point.cells, ","));
    EXPECT_EQ(with_comma.log[0].rfind("Uab=10000,5  ", 0), 0u);
    // Comma input with a point as the separator must also give the point log, so reading does not
    // depend on the output setting.
    EXPECT_EQ(RunCurrent(comma, ".").log, with_point.log);
}

TEST(CurrentMethod, FailuresStopBeforeThePowerLine) {
    struct TCase {
        const char* name;
        TCurrentInput input;
        const char* error;
        std::size_t log_lines;
        TCells cells;
    };
    // The full log has 7 lines. Six mean that cos or tg failed after the module powers were
    // logged, four that the first voltage cell could not be rounded before the current lengths
    // were logged, and one that a current was unreadable as a double after the voltages were
    // logged.
    const TCase cases[] = {
        {"both currents zero",
         {{"10000", "10000", "-120"}, {"0", "0", "120", "-30"}},
         "Invalid floating point operation",
         6,
         VoltageAndCurrentRows({"", "10000", "10000", "10000"}, {"", "0.000", "0.000", "0.000"})},
        {"both voltages zero",
         {{"0", "0", "-120"}, {"10", "10", "120", "-30"}},
         "Invalid floating point operation",
         6,
         VoltageAndCurrentRows({"", "0", "0", "0"}, {"", "10.000", "10.000", "10.000"})},
        {"Ia at -90 degrees, Ic zero: P = 0, Q not",
         {{"10000", "10000", "-120"}, {"10", "0", "120", "-90"}},
         "Floating point division by zero",
         6,
         VoltageAndCurrentRows({"", "10000", "10000", "10000"}, {"", "10.000", "0.000", "10.000"})},
        {"Uab beyond 2^63",
         {{"1e19", "10000", "-120"}, kStartUpCurrent.currents},
         "Invalid floating point operation",
         4,
         TCells{}},
        {"1e400 typed",
         {kStartUpCurrent.voltages, {"1e400", "10", "120", "-30"}},
         "Floating point overflow",
         1,
         TCells{}},
    };
    for (const TCase& c : cases) {
        const TMethodResult result = RunCurrent(c.input);
        EXPECT_EQ(result.error, c.error) << c.name;
        EXPECT_EQ(result.log.size(), c.log_lines) << c.name;
        EXPECT_EQ(result.cells, c.cells) << c.name;
        EXPECT_TRUE(result.modules.empty()) << c.name;
    }
}

// Expected values worked out separately with complex arithmetic: Ubc = |Ubc|∠angle, Ucb = -Ubc,
// Uca = Ucb - Uab, Ia = |Ia|∠a, Ic = |Ic|∠(a + b), Ib = -(Ia + Ic), S = Uab·conj(Ia) + Ucb·conj(Ic).
TEST(CurrentMethod, FurtherNetworkStates) {
    struct TCase {
        const char* name;
        TCurrentInput input;
        TCells cells;
    };
    // With Ia zero, Ic and Ucb both lie at 60 degrees, so all 400 · 5 = 2000 is active power. In
    // the last case the table shows |Uab| as 6000 without its sign; the reversal appears in the
    // negative P and cos, while tg is positive because P and Q are both negative.
    const TCase cases[] = {
        {"unequal voltages and currents",
         {{"10500", "9800", "-118"}, {"12", "8", "115", "-40"}},
         Table("172912", "63355", "184153", {"", "10500", "9800", "10472"}, {"", "12.000", "8.000", "11.263"}, "50.00",
               "0.939", "0.366")},
        {"Ia zero",
         {{"400", "400", "-120"}, {"0", "5", "0", "60"}},
         Table("2000", "0", "2000", {"", "400", "400", "400"}, {"", "0.000", "5.000", "5.000"}, "50.00", "1.000",
               "0.000")},
        {"negative Uab, power flowing back",
         {{"-6000", "6000", "-120"}, {"3.5", "2", "135", "10"}},
         Table("-19635", "-8308", "21320", {"", "6000", "6000", "10392"}, {"", "3.500", "2.000", "2.520"}, "50.00",
               "-0.921", "0.423")},
    };
    for (const TCase& c : cases) {
        const TMethodResult result = RunCurrent(c.input);
        EXPECT_EQ(result.error, "") << c.name;
        EXPECT_EQ(result.cells, c.cells) << c.name;
        EXPECT_EQ(result.log.size(), 7u) << c.name;
    }
}

TEST(ResultRows, CaptionsByCode) {
    const std::vector<std::string> expected = {
        "Активная мощность, Вт",
        "Реактивная мощность, Вар",
        "Полная мощность, ВА",
        "(?) - ",
        "Линейное напряжение, В",
        "Ток, А",
        "Частота, Гц",
        "Cos(Ф)",
        "Tg(Ф)",
        "(?) - ",
    };
    // Codes 3 and 9 lie between and just past the known ones and must give the placeholder, as
    // must 255, the largest value a code can have.
    for (std::size_t code = 0; code < expected.size(); ++code) {
        EXPECT_EQ(GetElectroParam(static_cast<std::uint8_t>(code)), expected[code]) << code;
    }
    EXPECT_EQ(GetElectroParam(255), "(?) - ");
    std::vector<std::string> rows;
    rows.reserve(kResultRowCodes.size());
    // Row numbers and codes differ from row 3 on, because code 3 has no caption: row 3 shows the
    // line voltage, which is code 4. This order must match the rows that the methods fill, or
    // values would stand beside the wrong caption.
    for (const std::uint8_t code : kResultRowCodes) {
        rows.push_back(GetElectroParam(code));
    }
    EXPECT_EQ(rows,
              (std::vector<std::string>{"Активная мощность, Вт", "Реактивная мощность, Вар", "Полная мощность, ВА",
                                        "Линейное напряжение, В", "Ток, А", "Частота, Гц", "Cos(Ф)", "Tg(Ф)"}));
}

} // namespace

// The diagram of the network draws the phasors a method gives; each must be the one its parameter log shows.
TEST(MethodPhasors, AreTheOnesTheLogShowsAndGoWithAnError) {
    struct Case {
        const char* name;
        TMethodResult result;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"load method", RunLoad(kStartUpLoad), {"Uab", "Ubc", "Uca", "Ucb", "Ua", "Ub", "Uc", "Ia", "Ib", "Ic"}},
        {"current method", RunCurrent(kStartUpCurrent), {"Uab", "Ubc", "Uca", "Ucb", "Ia", "Ib", "Ic"}},
    };
    for (const Case& c : cases) {
        // Names within a log line are two spaces apart. Putting two spaces before each line gives
        // its first name the same lead, so the search finds "  Uab=" anywhere but does not take
        // "|Uab|=" for it.
        std::string log;
        for (const std::string& line : c.result.log) {
            log += "  " + line;
        }
        std::vector<std::string> names;
        for (const TNamedPhasor& phasor : c.result.phasors) {
            names.push_back(phasor.name);
            // The current method logs Uab without an imaginary part, so its text must be built
            // from the real part alone; PhasorText would add "+ 0i" and not be found.
            const bool real = phasor.name == "Uab" && std::string(c.name) == "current method";
            const std::string text = real ? GeneralText(PhasorRe(phasor.value), ".") : PhasorText(phasor.value, ".");
            EXPECT_NE(log.find("  " + phasor.name + "=" + text), std::string::npos) << c.name << ": " << phasor.name;
        }
        EXPECT_EQ(names, c.names) << c.name;
    }
    // The voltages are already logged when the zero determinant stops this run, yet no phasors may
    // be handed out, so a failed run gives the diagram nothing to draw.
    TLoadInput no_load = kStartUpLoad;
    no_load.impedances = {{{"0", "0"}, {"0", "0"}, {"0", "0"}}};
    EXPECT_TRUE(RunLoad(no_load).phasors.empty());
}
