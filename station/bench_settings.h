#pragma once

#include <optional>

#include <QString>

// The values kept between runs: the port and the address of each module and the active method. A value that is
// missing or of the wrong kind is empty and leaves its default.
struct TBenchSettings {
    std::optional<QString> port_1, port_2;
    std::optional<int> address_1, address_2;
    std::optional<int> method; // 0 or 1; any other stored number is empty
};

// Reads the per-user store, creating it when it does not exist; all empty when it can't be opened.
TBenchSettings LoadBenchSettings();
// Reads the per-user store without creating it, for a program that never writes the settings.
TBenchSettings ReadBenchSettings();
// Writes the given values into the store when it exists; an empty or blank port is not written. A refused
// write throws TSettingsError.
void SaveBenchSettings(const TBenchSettings& settings);
