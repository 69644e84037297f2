/*
 * Completes a three-wire network from two line voltages and two currents, then logs and tabulates
 * it with its powers. The typed texts become numbers first, and the remaining phasors follow from
 * sums that must be zero. ComputeCurrentMethod runs this inside RunMethod, which turns an
 * arithmetic error into a result text, so the order of the steps decides what is left to show
 * after one.
 */
#include "model/current_method.h"

#include <cmath>

#include "model/math_error.h"
#include "model/method_support.h"
#include "model/number_text.h"
#include "model/result_rows.h"

namespace {

// These defaults describe a balanced network: Ucb is 10000 at 60 degrees and Uca comes out as
// 10000 at 120 degrees.
constexpr double kDefaultUab = 10000.0;
constexpr double kDefaultUbc = 10000.0;
constexpr double kDefaultUbcAngle = -120.0;
constexpr double kDefaultIa = 10.0;
constexpr double kDefaultIc = 10.0;
constexpr double kDefaultIcAngle = 120.0;
constexpr double kDefaultIaAngle = -30.0;

void RunCurrentMethod(const TGridTexts& grid_u1, const TGridTexts& grid_i1, std::string_view frequency_text,
                      std::string_view separator, TMethodResult& result) {
    TMethodWriter out(result, separator);

    // Uab is the zero-angle reference and stays a plain real number; it becomes a phasor with
    // a zero imaginary part only where it meets one.
    const double uab = StrToF(GridCell(grid_u1, 1, 0), kDefaultUab, separator);
    const double ubc_modulus = StrToF(GridCell(grid_u1, 1, 1), kDefaultUbc, separator);
    const double ubc_angle = StrToF(GridCell(grid_u1, 1, 2), kDefaultUbcAngle, separator);
    const Phasor ubc = PhasorFromPolar(ubc_modulus, DegreesToRadians(ubc_angle));
    const Phasor ucb = -ubc;
    // Uab + Ubc + Uca is zero around the triangle, so Uca is -Ubc - Uab.
    const Phasor uca = ucb - Phasor(uab);
    out.Log("Uab=" + out.GeneralText(uab) + "  Ubc=" + out.PhasorText(ubc) + "  Uca=" + out.PhasorText(uca) +
            "  Ucb=" + out.PhasorText(ucb));

    // The angle of Ic is counted from Ia, so turning Ia turns both currents.
    const double ia_modulus = StrToF(GridCell(grid_i1, 1, 0), kDefaultIa, separator);
    const double ia_angle = DegreesToRadians(StrToF(GridCell(grid_i1, 1, 3), kDefaultIaAngle, separator));
    const Phasor ia = PhasorFromPolar(ia_modulus, ia_angle);
    const double ic_modulus = StrToF(GridCell(grid_i1, 1, 1), kDefaultIc, separator);
    const double ic_angle = DegreesToRadians(StrToF(GridCell(grid_i1, 1, 2), kDefaultIcAngle, separator));
    const Phasor ic = PhasorFromPolar(ic_modulus, CheckedAdd(ia_angle, ic_angle));
    // The three line currents sum to zero. With the defaults, Ia at -30 and Ic at 90 degrees give
    // Ib as 10 at -150 degrees.
    const Phasor ib = -(ia + ic);
    out.Log("Ia=" + out.PhasorText(ia) + "  Ib=" + out.PhasorText(ib) + "  Ic=" + out.PhasorText(ic));

    out.Log("***");

    // Uab keeps its typed sign in the phasors, so its magnitude is taken here.
    WriteLineVoltages(out, std::fabs(uab), ubc, uca);
    WriteCurrents(out, ia, ib, ic);

    // The powers come after the voltages and currents because they can fail: with both currents 0
    // the power factor is 0/0, and the cells written above stay.
    WritePowers(out, Phasor(uab), ia, ucb, ic, frequency_text, result);

    using enum TPhasorKind;
    result.phasors = {{"Uab", LineVoltage, Phasor(uab)},
                      {"Ubc", LineVoltage, ubc},
                      {"Uca", LineVoltage, uca},
                      {"Ucb", LineVoltage, ucb},
                      {"Ia", Current, ia},
                      {"Ib", Current, ib},
                      {"Ic", Current, ic}};
}

} // namespace

TMethodResult ComputeCurrentMethod(const TGridTexts& grid_u1, const TGridTexts& grid_i1,
                                   std::string_view frequency_text, std::string_view decimal_separator) {
    return RunMethod(
        [&](TMethodResult& result) { RunCurrentMethod(grid_u1, grid_i1, frequency_text, decimal_separator, result); });
}

double CurrentMethodDefault(int grid, std::size_t column, std::size_t row) {
    if (column != 1) {
        return 0.0;
    }
    if (grid == 0) {
        // The order must match the rows that RunCurrentMethod reads from grid_u1.
        constexpr double kVoltages[] = {kDefaultUab, kDefaultUbc, kDefaultUbcAngle};
        return row < 3 ? kVoltages[row] : 0.0;
    }
    constexpr double kCurrents[] = {kDefaultIa, kDefaultIc, kDefaultIcAngle, kDefaultIaAngle};
    return row < 4 ? kCurrents[row] : 0.0;
}
