/*
 * Maps each named input cell to its method, grid, column and row, and reads, changes and checks
 * the network's input texts through that map. The table in InputCellPlaces is the one source of
 * positions: PlaceOf and FindInputCell search it, GridOf picks the grid a place refers to, and the
 * other functions combine these. Texts are stored unparsed; only UnreadCells tries them as
 * numbers.
 */
#include "station/input_cells.h"

#include <algorithm>

#include "model/current_method.h"
#include "model/load_method.h"
#include "model/method_support.h"
#include "model/number_text.h"

namespace {

constexpr int kLoad = TNetworkInputs::kLoadMethod;
constexpr int kCurrent = TNetworkInputs::kCurrentMethod;

} // namespace

// Every TInputCell has exactly one row here, and a new one needs its row too, since PlaceOf relies
// on finding it. The row order is also the order in which UnreadCells reports. The table is
// static, so pointers and references to its entries stay valid while the program runs.
const std::vector<TCellPlace>& InputCellPlaces() {
    using C = TInputCell;
    static const std::vector<TCellPlace> places = {
        {C::LoadVoltageAbValue, kLoad, 0, 1, 1, "u_ab"},
        {C::LoadVoltageAbAngle, kLoad, 0, 2, 1, "u_ab_angle"},
        {C::LoadVoltageBcValue, kLoad, 0, 1, 2, "u_bc"},
        {C::LoadVoltageBcAngle, kLoad, 0, 2, 2, "u_bc_angle"},
        {C::LoadVoltageCaValue, kLoad, 0, 1, 3, "u_ca"},
        {C::LoadVoltageCaAngle, kLoad, 0, 2, 3, "u_ca_angle"},
        {C::LoadImpedanceAValue, kLoad, 1, 1, 1, "z_a"},
        {C::LoadImpedanceAAngle, kLoad, 1, 2, 1, "z_a_angle"},
        {C::LoadImpedanceBValue, kLoad, 1, 1, 2, "z_b"},
        {C::LoadImpedanceBAngle, kLoad, 1, 2, 2, "z_b_angle"},
        {C::LoadImpedanceCValue, kLoad, 1, 1, 3, "z_c"},
        {C::LoadImpedanceCAngle, kLoad, 1, 2, 3, "z_c_angle"},
        {C::CurrentVoltageAb, kCurrent, 0, 1, 0, "u_ab"},
        {C::CurrentVoltageBc, kCurrent, 0, 1, 1, "u_bc"},
        {C::CurrentAngleUabUbc, kCurrent, 0, 1, 2, "angle_uab_ubc"},
        {C::CurrentIa, kCurrent, 1, 1, 0, "i_a"},
        {C::CurrentIc, kCurrent, 1, 1, 1, "i_c"},
        {C::CurrentAngleIcIa, kCurrent, 1, 1, 2, "angle_ic_ia"},
        {C::CurrentAngleIaUab, kCurrent, 1, 1, 3, "angle_ia_uab"},
    };
    return places;
}

// The method is part of the key because the names repeat: "u_ab" is column 1, row 1 of the first
// grid for the load method, but column 1, row 0 for the current method.
const TCellPlace* FindInputCell(int method, std::string_view name) {
    for (const TCellPlace& place : InputCellPlaces()) {
        if (place.method == method && place.name == name) {
            return &place;
        }
    }
    return nullptr;
}

const TCellPlace& PlaceOf(TInputCell cell) {
    const auto& places = InputCellPlaces();
    return *std::find_if(places.begin(), places.end(), [cell](const TCellPlace& p) { return p.cell == cell; });
}

// Anything other than kLoad is taken as the current method, and any grid number other than 0 as
// the second grid.
TGridTexts& GridOf(TNetworkInputs& inputs, const TCellPlace& place) {
    if (place.method == kLoad) {
        return place.grid == 0 ? inputs.grid_u : inputs.grid_r;
    }
    return place.grid == 0 ? inputs.grid_u1 : inputs.grid_i1;
}

const TGridTexts& GridOf(const TNetworkInputs& inputs, const TCellPlace& place) {
    // Casting const away is sound here because the other overload only selects a member and writes
    // nothing, and the result is const again on return.
    return GridOf(const_cast<TNetworkInputs&>(inputs), place);
}

std::string CellText(const TNetworkInputs& inputs, TInputCell cell) {
    const TCellPlace& place = PlaceOf(cell);
    const TGridTexts& grid = GridOf(inputs, place);
    const auto column = static_cast<std::size_t>(place.column);
    const auto row = static_cast<std::size_t>(place.row);
    // Columns may differ in length, so the row is checked against its own column. A position
    // outside the grid reads as an empty text.
    return column < grid.size() && row < grid[column].size() ? grid[column][row] : std::string();
}

void ApplyChange(TNetworkInputs& inputs, const TNetworkChange& change) {
    if (change.method) {
        inputs.method = *change.method;
    }
    // Each cell goes to the grid of its own method, whichever method is in force, so a change can
    // fill in the other method's cells as well. When a cell is listed twice, the later text wins.
    for (const auto& [cell, text] : change.cells) {
        const TCellPlace& place = PlaceOf(cell);
        TGridTexts& grid = GridOf(inputs, place);
        const auto column = static_cast<std::size_t>(place.column);
        const auto row = static_cast<std::size_t>(place.row);
        // The grid only grows, and only as far as needed. Writing LoadVoltageCaAngle (column 2,
        // row 3) into an empty grid makes three columns and gives column 2 four rows, while
        // columns 0 and 1 stay empty.
        if (grid.size() <= column) {
            grid.resize(column + 1);
        }
        if (grid[column].size() <= row) {
            grid[column].resize(row + 1);
        }
        grid[column][row] = text;
    }
    if (change.frequency_whole) {
        inputs.frequency_whole = *change.frequency_whole;
    }
    if (change.frequency_hundredths) {
        inputs.frequency_hundredths = *change.frequency_hundredths;
    }
    if (change.constant) {
        inputs.constant = *change.constant;
    }
    if (change.no_phase_data) {
        inputs.no_phase_data = *change.no_phase_data;
    }
}

std::vector<TUnreadCell> UnreadCells(const TNetworkInputs& inputs) {
    std::vector<TUnreadCell> unread;
    for (const TCellPlace& place : InputCellPlaces()) {
        // Cells of the other method play no part in the result, so their texts are not reported.
        if (place.method != inputs.method) {
            continue;
        }
        const auto column = static_cast<std::size_t>(place.column);
        const auto row = static_cast<std::size_t>(place.row);
        const std::string text(GridCell(GridOf(inputs, place), column, row));
        if (OperatorNumber(text, inputs.decimal_separator)) {
            continue;
        }
        // The replacement value comes from the model's defaults for the same grid, column and row,
        // so it depends on the cell's position and not on the text that failed.
        const double value = place.method == TNetworkInputs::kLoadMethod
                                 ? LoadMethodDefault(place.grid, column, row)
                                 : CurrentMethodDefault(place.grid, column, row);
        unread.push_back({place.cell, text, value});
    }
    return unread;
}
