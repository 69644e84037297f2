#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QString>
#include <QStringList>

#include "base/result.h"
#include "station/bench.h"
#include "station/bench_settings.h"

// What the command line of the program without a window may say about the modules.
struct THeadlessOptions {
    std::array<std::optional<QString>, TBench::kModules> ports;     // --port1, --port2
    std::array<std::optional<QString>, TBench::kModules> addresses; // --address1, --address2, as typed
};

// Where the modules listen and which method computes the network.
struct THeadlessSetup {
    std::array<QString, TBench::kModules> ports;
    std::array<std::uint32_t, TBench::kModules> addresses{};
    int method = TNetworkInputs::kLoadMethod;
};

// The command line first, then the settings; addresses 1 and 2 when neither gives one. A port neither gives is
// refused, naming the options to give, as are two modules on one device: a program without a window has no one to
// pick a port, and a guessed one would only fail to open. An address must be a whole number from 1 to 16777215.
// Every error is of kind BadInput and names its option.
TResult<THeadlessSetup> ResolveSetup(const THeadlessOptions& options, const TBenchSettings& settings);

// What --save-settings writes: the ports and addresses the command line gives, nothing of the rest. Refused (of
// kind BadInput, naming the option) when it gives none, or an address that is no module address.
TResult<TBenchSettings> SettingsToSave(const THeadlessOptions& options);

// One line of a module's counters: "module 1: short=5 full=2 ...".
QString CountersLine(int module, const TModuleCounters& counters);
