#pragma once

#include <array>
#include <cstdint>
#include <string>

// The caption of a results-table row by its result code; 3 and codes above 8 have no row.
std::string GetElectroParam(std::uint8_t b);

// The codes of the eight results-table rows, top to bottom.
inline constexpr std::array<std::uint8_t, 8> kResultRowCodes = {0, 1, 2, 4, 5, 6, 7, 8};

// Row indices of the results table.
enum TResultRow : int {
    kRowActivePower = 0,
    kRowReactivePower = 1,
    kRowApparentPower = 2,
    kRowLineVoltage = 3,
    kRowCurrent = 4,
    kRowFrequency = 5,
    kRowPowerFactor = 6,
    kRowTangent = 7,
};

// Cell numbers of a results-table row and the captions of their columns.
enum TResultCell : int {
    kCellSum = 0,
    kCellPhaseA = 1,
    kCellPhaseC = 2,
    kCellPhaseB = 3,
};
inline constexpr std::array<const char*, 4> kResultColumnCaptions = {"сумма", "фаза A (AB)", "фаза C (BC)",
                                                                     "фаза B (CA)"};
