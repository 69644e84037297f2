#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "station/bench.h"

// The editable input cells of the two methods, by name; each lives in one grid of one method.
enum class TInputCell {
    LoadVoltageAbValue,
    LoadVoltageAbAngle,
    LoadVoltageBcValue,
    LoadVoltageBcAngle,
    LoadVoltageCaValue,
    LoadVoltageCaAngle,
    LoadImpedanceAValue,
    LoadImpedanceAAngle,
    LoadImpedanceBValue,
    LoadImpedanceBAngle,
    LoadImpedanceCValue,
    LoadImpedanceCAngle,
    CurrentVoltageAb,
    CurrentVoltageBc,
    CurrentAngleUabUbc,
    CurrentIa,
    CurrentIc,
    CurrentAngleIcIa,
    CurrentAngleIaUab,
};

// Where a cell lies: its method, which of the method's two grids (0: voltages, 1: loads or currents), and its
// column and row there; its name in the control interface.
struct TCellPlace {
    TInputCell cell;
    int method;
    int grid;
    int column;
    int row;
    std::string_view name;
};
const std::vector<TCellPlace>& InputCellPlaces();
// The place of a cell of the given method by its name in the control interface; null when there is none.
const TCellPlace* FindInputCell(int method, std::string_view name);
const TCellPlace& PlaceOf(TInputCell cell);

// The grid of the inputs that a place addresses.
TGridTexts& GridOf(TNetworkInputs& inputs, const TCellPlace& place);
const TGridTexts& GridOf(const TNetworkInputs& inputs, const TCellPlace& place);
std::string CellText(const TNetworkInputs& inputs, TInputCell cell);

// A cell of the method in force whose text the method does not read as a number, and the value it takes instead.
struct TUnreadCell {
    TInputCell cell;
    std::string text;
    double value_used = 0;
};
// Every such cell of the inputs' method, in the order of the method's grids.
std::vector<TUnreadCell> UnreadCells(const TNetworkInputs& inputs);

// A change of the network as an operator makes it: the texts typed into cells and edits, the method page, the
// switch. What it leaves out keeps its value. Texts are taken exactly as typed.
struct TNetworkChange {
    std::optional<int> method; // TNetworkInputs::kLoadMethod or kCurrentMethod
    std::vector<std::pair<TInputCell, std::string>> cells;
    std::optional<std::string> frequency_whole;      // up to 2 digits
    std::optional<std::string> frequency_hundredths; // up to 2 digits
    std::optional<std::string> constant;             // up to 4 digits
    std::optional<bool> no_phase_data;
};

// Writes a change into the inputs, as typing it into the window's controls would.
void ApplyChange(TNetworkInputs& inputs, const TNetworkChange& change);
