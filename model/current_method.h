#pragma once

#include <cstddef>
#include <string_view>

#include "model/method_result.h"

// Computes the network from two line voltages and two currents (the tab "Метод токов").
// grid_u1 column 1: row 0 Uab, row 1 the magnitude of Ubc, row 2 the angle of Ubc from Uab.
// grid_i1 column 1: row 0 Ia, row 1 Ic, row 2 the angle of Ic from Ia, row 3 the angle of Ia
// from Uab. Angles in degrees. The frequency text is shown as it is.
TMethodResult ComputeCurrentMethod(const TGridTexts& grid_u1, const TGridTexts& grid_i1,
                                   std::string_view frequency_text, std::string_view decimal_separator);

// The value the current method takes for an input cell whose text is not a number: grid 0 grid_u1, 1 grid_i1;
// column and row as above.
double CurrentMethodDefault(int grid, std::size_t column, std::size_t row);
