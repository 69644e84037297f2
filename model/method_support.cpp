/*
 * Holds the steps that both computation methods share, from reading a grid cell to writing the
 * results. RunMethod wraps a computation that writes its lines and cells through a TMethodWriter
 * as it goes. The checked arithmetic ends the computation by an exception, and RunMethod turns
 * that into an error text beside what was already written.
 */
#include "model/method_support.h"

#include <numbers>

#include "model/math_error.h"
#include "model/number_text.h"
#include "model/result_rows.h"

// The view points into the grid's own string, so it holds only while the grid is unchanged. The
// column is tested first because the row test indexes by it.
std::string_view GridCell(const TGridTexts& grid, std::size_t column, std::size_t row) {
    if (column >= grid.size() || row >= grid[column].size()) {
        return {};
    }
    return grid[column][row];
}

double DegreesToRadians(double degrees) {
    return CheckedDiv(CheckedMul(degrees, std::numbers::pi), 180.0);
}

double ApparentPower(double p, double q) {
    return CheckedSqrt(CheckedAdd(CheckedMul(p, p), CheckedMul(q, q)));
}

std::string TMethodWriter::GeneralText(double value) const {
    // The leading :: picks the free function; without it the name would find this one-argument
    // member.
    return ::GeneralText(value, separator_);
}

std::string TMethodWriter::FixedText(double value) const {
    return ::FixedText(value, separator_);
}

void TMethodWriter::Cell(int row, int cell, std::string text) {
    // Nothing checks the indices here: row must be 0 to 7 and cell 0 to 3.
    result_.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(cell)] = std::move(text);
}

void WritePowers(TMethodWriter& out, const Phasor& uab, const Phasor& ia, const Phasor& ucb, const Phasor& ic,
                 std::string_view frequency_text, TMethodResult& result) {
    // The two wattmeter elements: A between lines A and B, C between lines C and B.
    const Phasor sab = uab * PhasorConj(ia);
    // The conjugate makes reactive power positive when the current lags. As the line currents sum
    // to zero, the two elements together give the power of all three phases.
    const Phasor scb = ucb * PhasorConj(ic);
    const double pab = PhasorRe(sab);
    const double pcb = PhasorRe(scb);
    const double qab = PhasorIm(sab);
    const double qcb = PhasorIm(scb);
    const double p = CheckedAdd(pab, pcb);
    const double q = CheckedAdd(qab, qcb);
    out.Log("Pab=" + out.GeneralText(pab) + "  Pcb=" + out.GeneralText(pcb) + "  Qab=" + out.GeneralText(qab) +
            "  Qcb=" + out.GeneralText(qcb));

    const double s = ApparentPower(p, q);
    // With no power at all this is 0/0, an invalid operation. With P zero and Q not, the next line
    // raises the division by zero. Either way the "Pab=" line stays and the sum cells remain
    // empty.
    const double cos_phi = CheckedDiv(p, s);
    const double tg_phi = CheckedDiv(q, p);
    out.Log("P=" + out.GeneralText(p) + "  Q=" + out.GeneralText(q) + "  Cos(Ф)=" + out.GeneralText(cos_phi) +
            "  Tg(Ф)=" + out.GeneralText(tg_phi));

    out.Cell(kRowActivePower, kCellSum, IntegerText(p));
    out.Cell(kRowReactivePower, kCellSum, IntegerText(q));
    out.Cell(kRowApparentPower, kCellSum, IntegerText(s));
    out.Cell(kRowFrequency, kCellSum, std::string(frequency_text));
    out.Cell(kRowPowerFactor, kCellSum, out.FixedText(cos_phi));
    out.Cell(kRowTangent, kCellSum, out.FixedText(tg_phi));

    result.modules.push_back(TModuleValues{"A", pab, qab, uab, ia});
    result.modules.push_back(TModuleValues{"C", pcb, qcb, ucb, ic});
}

TMethodResult RunMethod(const std::function<void(TMethodResult&)>& compute) {
    // Declared outside the try block so that the lines and cells written before an error survive
    // it. Exceptions other than TMathError pass through to the caller.
    TMethodResult result;
    try {
        compute(result);
    } catch (const TMathError& error) {
        result.modules.clear();
        result.phasors.clear();
        result.error = error.what();
    }
    return result;
}

void WriteLineVoltages(TMethodWriter& out, double uab_modulus, const Phasor& ubc, const Phasor& uca) {
    out.Log("|Uab|=" + out.GeneralText(uab_modulus) + "  |Ubc|=" + out.GeneralText(PhasorAbs(ubc)) +
            "  |Uca|=" + out.GeneralText(PhasorAbs(uca)));
    out.Cell(kRowLineVoltage, kCellPhaseA, IntegerText(uab_modulus));
    // |Ubc| equals |Ucb|, the voltage of the element for phase C, and goes in that column; |Uca|
    // takes the column of phase B.
    out.Cell(kRowLineVoltage, kCellPhaseC, IntegerText(PhasorAbs(ubc)));
    out.Cell(kRowLineVoltage, kCellPhaseB, IntegerText(PhasorAbs(uca)));
}

void WriteCurrents(TMethodWriter& out, const Phasor& ia, const Phasor& ib, const Phasor& ic) {
    out.Log("|Ia|=" + out.GeneralText(PhasorAbs(ia)) + "  |Ib|=" + out.GeneralText(PhasorAbs(ib)) +
            "  |Ic|=" + out.GeneralText(PhasorAbs(ic)));
    out.Cell(kRowCurrent, kCellPhaseA, out.FixedText(PhasorAbs(ia)));
    out.Cell(kRowCurrent, kCellPhaseC, out.FixedText(PhasorAbs(ic)));
    out.Cell(kRowCurrent, kCellPhaseB, out.FixedText(PhasorAbs(ib)));
}
