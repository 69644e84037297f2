#include "station/bench_control.h"

#include "station/station_texts.h"

TBenchView TBenchControl::View() {
    TBenchView view;
    view.running = bench.Running();
    DescribeInputs(view);
    view.last_result = bench.LastResult();
    for (int k = 0; k < TBench::kModules; ++k) {
        view.modules[static_cast<std::size_t>(k)] = bench.ModuleState(k);
    }
    return view;
}

TResult<void> TBenchControl::ArmEvent(const TEventRequest& event) {
    if (!bench.EventAllowed(event.duration, event.extremum)) {
        return MakeError(TErrorKind::Refused,
                         bench.Running() ? station_texts::kEventNeedsNumbers : station_texts::kEventWhileStopped);
    }
    DoArmEvent(event);
    return {};
}

void TBenchControl::Start(TBench::TStartDone done) {
    if (const std::optional<TError> refusal = bench.RefuseStart()) {
        done(*refusal);
        return;
    }
    DoStart(std::move(done));
}

TResult<void> TBenchControl::Stop() {
    if (const std::optional<TError> refusal = bench.RefuseStop()) {
        return *refusal;
    }
    DoStop();
    return {};
}
