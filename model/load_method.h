#pragma once

#include <cstddef>
#include <string_view>

#include "model/method_result.h"

// Solves a star load of three impedances fed by three line voltages (the tab "Метод нагрузки").
// grid_u: column 1 the line-voltage magnitudes, column 2 their angles in degrees, rows 1 to 3
// for AB, BC, CA. grid_r: column 1 the impedance moduli, column 2 their angles in degrees,
// rows 1 to 3 for A, B, C. The frequency text is shown as it is.
TMethodResult ComputeLoadMethod(const TGridTexts& grid_u, const TGridTexts& grid_r, std::string_view frequency_text,
                                std::string_view decimal_separator);

// The value the load method takes for an input cell whose text is not a number: grid 0 the voltages, 1 the
// impedances; column and row as above.
double LoadMethodDefault(int grid, std::size_t column, std::size_t row);
