#pragma once

#include <array>
#include <string>
#include <vector>

#include "model/phasor.h"

// What one module is handed at the end of a computation: its phase ("A" or "C"), the active
// and reactive power of its wattmeter element, and its voltage and current.
struct TModuleValues {
    std::string phase;
    double p = 0.0;
    double q = 0.0;
    Phasor u;
    Phasor i;
};

// A phasor the computation found, by the name the parameter log gives it.
enum class TPhasorKind { LineVoltage, PhaseVoltage, Current };
struct TNamedPhasor {
    std::string name; // "Uab", "Ua", "Ia", ...
    TPhasorKind kind = TPhasorKind::LineVoltage;
    Phasor value;
};

// The texts of the results table, [row][cell]; cell 0 is the column "сумма", cells 1 to 3 the
// phase columns. A cell that the computation did not reach is empty.
using TResultCells = std::array<std::array<std::string, 4>, 8>;

// The outcome of one run of a computation method. On an error the log lines and the cells
// written before it stay, and no module gets new values.
struct TMethodResult {
    std::vector<std::string> log;       // parameter-log lines, in order
    TResultCells cells;                 // results-table cells
    std::vector<TModuleValues> modules; // module 1, then module 2; empty after an error
    std::vector<TNamedPhasor> phasors;  // the voltages and currents of the network; empty after an error
    std::string error;                  // empty on success, else the text of the arithmetic error
};

// The texts of an input grid as the window holds them: [column][row]. A cell outside the
// vectors reads as empty text.
using TGridTexts = std::vector<std::vector<std::string>>;
