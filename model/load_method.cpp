/*
 * Finds the line currents of a star load from its source voltages and impedances, then logs and
 * tabulates them with the powers. The typed magnitudes become phase voltages, their differences
 * the line voltages, and two mesh currents solved from these give the three line currents.
 * ComputeLoadMethod runs the steps inside RunMethod, so an arithmetic error keeps the lines and
 * cells written before it.
 */
#include "model/load_method.h"

#include <cmath>

#include "model/math_error.h"
#include "model/method_support.h"
#include "model/number_text.h"
#include "model/result_rows.h"

namespace {

constexpr double kDefaultLineVoltage = 10000.0;
constexpr double kDefaultVoltageAngles[3] = {0.0, -120.0, -240.0};
// With the default phase voltage of 10000/√3 = 5773.5, this modulus gives a line current of about
// 10.01.
constexpr double kDefaultImpedance = 577.0;
constexpr double kDefaultImpedanceAngle = 0.0;

void RunLoadMethod(const TGridTexts& grid_u, const TGridTexts& grid_r, std::string_view frequency_text,
                   std::string_view separator, TMethodResult& result) {
    TMethodWriter out(result, separator);

    // A typed magnitude is a line voltage; the source star's phase voltage of that row is √3 smaller.
    Phasor u[3];
    // Grid rows count from 1 and the arrays from 0, hence r - 1 for the array and the default
    // angle.
    for (std::size_t r = 1; r <= 3; ++r) {
        const double magnitude = StrToF(GridCell(grid_u, 1, r), kDefaultLineVoltage, separator);
        const double angle = StrToF(GridCell(grid_u, 2, r), kDefaultVoltageAngles[r - 1], separator);
        u[r - 1] = PhasorFromPolar(CheckedDiv(magnitude, std::sqrt(3.0)), DegreesToRadians(angle));
    }
    const Phasor& ua = u[0];
    const Phasor& ub = u[1];
    const Phasor& uc = u[2];
    out.Log("Ua=" + out.PhasorText(ua) + "  Ub=" + out.PhasorText(ub) + "  Uc=" + out.PhasorText(uc));

    const Phasor uab = ua - ub;
    const Phasor ubc = ub - uc;
    const Phasor uca = uc - ua;
    // Ucb is -Ubc, the voltage that the second wattmeter element takes in WritePowers.
    const Phasor ucb = uc - ub;
    out.Log("Uab=" + out.PhasorText(uab) + "  Ubc=" + out.PhasorText(ubc) + "  Uca=" + out.PhasorText(uca) +
            "  Ucb=" + out.PhasorText(ucb));

    Phasor z[3];
    for (std::size_t r = 1; r <= 3; ++r) {
        const double modulus = StrToF(GridCell(grid_r, 1, r), kDefaultImpedance, separator);
        const double angle = StrToF(GridCell(grid_r, 2, r), kDefaultImpedanceAngle, separator);
        z[r - 1] = PhasorFromPolar(modulus, DegreesToRadians(angle));
    }
    const Phasor& za = z[0];
    const Phasor& zb = z[1];
    const Phasor& zc = z[2];
    out.Log("Za=" + out.PhasorText(za) + "  Zb=" + out.PhasorText(zb) + "  Zc=" + out.PhasorText(zc));

    // Mesh currents by Cramer's rule, I1 around A-B and I2 around B-C; Uca stands in for -(Uab + Ubc).
    const Phasor d = (za * zb + zb * zc) + zc * za;
    // The mesh equations are I1(Za + Zb) - I2 Zb = Uab and I2(Zb + Zc) - I1 Zb = Ubc. With three
    // equal impedances Z, D is 3Z² and I1 reduces to Ua/Z.
    const Phasor d1 = uab * zc - uca * zb;
    const Phasor d2 = ubc * za - uca * zb;
    out.Log("D=" + out.PhasorText(d) + "  D1=" + out.PhasorText(d1) + "  D2=" + out.PhasorText(d2));

    // D must not be zero. One zero impedance still leaves a product in D, but two make it vanish.
    const Phasor i1 = d1 / d;
    const Phasor i2 = d2 / d;
    out.Log("I1=" + out.PhasorText(i1) + "  I2=" + out.PhasorText(i2));

    const Phasor ia = i1;
    // Line B carries both mesh currents in opposite directions, so Ia + Ib + Ic is zero by
    // construction, as the two-wattmeter sum in WritePowers requires.
    const Phasor ib = i2 - i1;
    const Phasor ic = -i2;
    out.Log("Ia=" + out.PhasorText(ia) + "  Ib=" + out.PhasorText(ib) + "  Ic=" + out.PhasorText(ic));

    out.Log("***");

    WriteLineVoltages(out, PhasorAbs(uab), ubc, uca);
    WriteCurrents(out, ia, ib, ic);

    WritePowers(out, uab, ia, ucb, ic, frequency_text, result);

    using enum TPhasorKind;
    result.phasors = {{"Uab", LineVoltage, uab}, {"Ubc", LineVoltage, ubc}, {"Uca", LineVoltage, uca},
                      {"Ucb", LineVoltage, ucb}, {"Ua", PhaseVoltage, ua},  {"Ub", PhaseVoltage, ub},
                      {"Uc", PhaseVoltage, uc},  {"Ia", Current, ia},       {"Ib", Current, ib},
                      {"Ic", Current, ic}};
}

} // namespace

TMethodResult ComputeLoadMethod(const TGridTexts& grid_u, const TGridTexts& grid_r, std::string_view frequency_text,
                                std::string_view decimal_separator) {
    return RunMethod(
        [&](TMethodResult& result) { RunLoadMethod(grid_u, grid_r, frequency_text, decimal_separator, result); });
}

double LoadMethodDefault(int grid, std::size_t column, std::size_t row) {
    // This test also guards the index below: row 0 would make row - 1 wrap around.
    if (row < 1 || row > 3) {
        return 0.0;
    }
    if (grid == 0) {
        return column == 1 ? kDefaultLineVoltage : kDefaultVoltageAngles[row - 1];
    }
    // Any grid other than 0 is read as the impedances, and any column other than 1 as the angles.
    return column == 1 ? kDefaultImpedance : kDefaultImpedanceAngle;
}
