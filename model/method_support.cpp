#include "model/method_support.h"

#include <numbers>

#include "model/math_error.h"
#include "model/number_text.h"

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

std::string TMethodWriter::Gt(double value) const {
    return GeneralText(value, separator_);
}

std::string TMethodWriter::Ft(double value) const {
    return FixedText(value, separator_);
}

void TMethodWriter::Cell(int row, int cell, std::string text) {
    result_.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(cell)] = std::move(text);
}
