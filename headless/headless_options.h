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

// The command line first, then the settings, then what the window would take: the first port the system lists
// (port 1 when it lists none) and addresses 1 and 2. An address must be a whole number from 1 to 16777215; an
// error, of kind BadInput, names its option.
TResult<THeadlessSetup> ResolveSetup(const THeadlessOptions& options, const TBenchSettings& settings,
                                     const QStringList& system_ports);

// One line of a module's counters: "module 1: short=5 full=2 ...".
QString CountersLine(int module, const TModuleCounters& counters);
