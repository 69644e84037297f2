#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "model/method_result.h"
#include "model/phasor.h"

// Shared pieces of the two computation methods.

// The text of a grid cell, or empty text where the grid has no such cell.
std::string_view GridCell(const TGridTexts& grid, std::size_t column, std::size_t row);

// An angle typed in degrees, in radians: the degree value times π, then divided by 180.
double DegreesToRadians(double degrees);

// √(P² + Q²).
double ApparentPower(double p, double q);

class TMethodWriter;

// Runs one computation into a fresh result. An arithmetic error ends it where it arises: the lines and cells
// written so far stay, the modules get nothing, and the error's text is kept.
TMethodResult RunMethod(const std::function<void(TMethodResult&)>& compute);

// The "|Uab|=" log line and the line-voltage cells, from |Uab| and the phasors Ubc and Uca.
void WriteLineVoltages(TMethodWriter& out, double uab_modulus, const Phasor& ubc, const Phasor& uca);

// The "|Ia|=" log line and the current cells.
void WriteCurrents(TMethodWriter& out, const Phasor& ia, const Phasor& ib, const Phasor& ic);

// The powers of the two wattmeter elements and their sums, the power factor and the tangent: the "Pab=" and
// "P=" log lines, the "сумма" cells, and the values handed to module 1 (Uab, Ia) and module 2 (Ucb, Ic).
void WritePowers(TMethodWriter& out, const Phasor& uab, const Phasor& ia, const Phasor& ucb, const Phasor& ic,
                 std::string_view frequency_text, TMethodResult& result);

// Collects the log lines and table cells of one run with the number texts in the given separator.
class TMethodWriter {
public:
    TMethodWriter(TMethodResult& result, std::string_view decimal_separator)
        : result_(result), separator_(decimal_separator) {}

    // The number texts in the run's decimal separator: a phasor, a general number, a fixed number.
    std::string PhasorText(const Phasor& value) const { return ::PhasorText(value, separator_); }
    std::string GeneralText(double value) const;
    std::string FixedText(double value) const;

    void Log(std::string line) { result_.log.push_back(std::move(line)); }
    void Cell(int row, int cell, std::string text);

private:
    TMethodResult& result_;
    std::string_view separator_;
};
