#pragma once

#include "base/result.h"
#include "station/bench.h"

// Starts both modules and runs the event loop until the Start has ended (at most 10 s): what a test that is not about
// the reopen wait needs of the bench's Start.
TStartResult StartAndWait(TBench& bench, const TModulePort& module_1, const TModulePort& module_2);
