/*
 * Makes the bench's callback-style Start blocking by pumping events until the callback stores an
 * outcome.
 */
#include "tests/support/bench_start.h"

#include <optional>

#include "tests/support/event_pump.h"

TStartResult StartAndWait(TBench& bench, const TModulePort& module_1, const TModulePort& module_2) {
    std::optional<TStartResult> outcome;
    bench.Start(module_1, module_2, [&outcome](const TStartResult& started) { outcome = started; });
    if (!PumpUntil([&outcome] { return outcome.has_value(); }, 10000)) {
        return MakeError(TErrorKind::Failed, "the Start did not end within 10 s");
    }
    // Having a value means only that the Start ended; it may hold an error.
    return *outcome;
}
