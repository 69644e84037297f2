/*
 * Checks each request against the bench's rules and then leaves the work to the hooks of a derived
 * class. A network change is tried on a copy of the inputs, an event goes through the event
 * button's rule, and Start and Stop ask the bench for a refusal first. Views combine the bench's
 * state with what DescribeInputs fills in.
 */
#include "station/bench_control.h"

#include "module/frame_layout.h"
#include "station/input_cells.h"
#include "station/station_texts.h"

TBenchView TBenchControl::View() {
    TBenchView view = PublishedView();
    for (int k = 0; k < TBench::kModules; ++k) {
        // Replaces the published state, module by module; each may wait up to kAnswerMsecs.
        view.modules[static_cast<std::size_t>(k)] = bench.ModuleState(k);
    }
    return view;
}

TBenchView TBenchControl::PublishedView() {
    TBenchView view;
    view.running = bench.Running();
    DescribeInputs(view);
    view.last_result = bench.LastResult();
    for (int k = 0; k < TBench::kModules; ++k) {
        view.modules[static_cast<std::size_t>(k)] = bench.LastState(k);
    }
    return view;
}

TApplyResult TBenchControl::SetNetwork(const TNetworkChange& change) {
    TBenchView now;
    DescribeInputs(now);
    ApplyChange(now.inputs, change);
    TApplyResult tried = bench.Trial(now.inputs);
    if (!tried.error.empty()) {
        return tried;
    }
    // Passes the change, not the merged inputs, so that the hook can work its own controls.
    return DoSetNetwork(change);
}

namespace {

// The event record a module holds, read as a master would read it from a data block.
std::optional<TDecodedEvent> PendingEvent(const TModuleState& state) {
    if (state.suffix.empty()) {
        return std::nullopt;
    }
    // Zeros up to the record's offset, then the suffix, then zeros up to the full block size,
    // which the decoder is given.
    ByteString block(data_block::kEventRecord, '\0');
    block += state.suffix;
    block.resize(data_block::kSize, '\0');
    return DecodeDataBlock(block).event;
}

} // namespace

TResult<TArmedEvent> TBenchControl::ArmEvent(const TEventRequest& event) {
    if (!bench.EventAllowed(event.duration, event.extremum)) {
        return MakeError(TErrorKind::Refused,
                         bench.Running() ? station_texts::kEventNeedsNumbers : station_texts::kEventWhileStopped);
    }
    TArmedEvent armed;
    // Read before the hook runs, since arming replaces the pending event.
    armed.replaced = PendingEvent(bench.ModuleState(event.phase == TEventPhase::AB ? 0 : 1));
    DoArmEvent(event);
    return armed;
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
