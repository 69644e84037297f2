#include "control/monitor_record.h"

#include <QTimer>

#include "platform/clock.h"

namespace {

bool Successful(const TApplyResult& result) {
    return result.error.empty() && !result.phasors.empty();
}

} // namespace

TMonitorRecord::TMonitorRecord(TBench& followed, QObject* parent) : QObject(parent), bench(followed) {
    for (auto& module_rows : rows) {
        module_rows = std::make_unique<TExchangeRows>(TModuleOutbox::kLogLineLimit);
    }
    for (int k = 0; k < TBench::kModules; ++k) {
        resets_seen[static_cast<std::size_t>(k)] = bench.LogEvents(k, 0).resets;
    }
    // The programs apply their start-up inputs before the control interface is made.
    TakeApply(bench.LastResult());
    connect(&bench, &TBench::Applied, this, [this](const TApplyResult& result) {
        Follow(); // the pulses so far count at the constant they were sent with
        TakeApply(result);
    });
    timer = new QTimer(this);
    timer->setInterval(kFollowMsecs);
    connect(timer, &QTimer::timeout, this, &TMonitorRecord::Follow);
    timer->start();
}

void TMonitorRecord::TakeApply(const TApplyResult& result) {
    if (!Successful(result)) {
        return; // a failed Apply keeps the last picture, as in the monitor window
    }
    applied = result;
    ledger.SetConstant(LocalNow(), result.meter_constant);
}

void TMonitorRecord::Follow() {
    FollowStates(false);
}

void TMonitorRecord::FollowFresh() {
    FollowStates(true);
}

void TMonitorRecord::FollowStates(bool fresh) {
    for (int k = 0; k < TBench::kModules; ++k) {
        const auto index = static_cast<std::size_t>(k);
        // The state before the log: the log then holds at least the lines the state counts, and a Start in between
        // shows as a reset of the log.
        const TModuleState state = fresh ? bench.ModuleState(k) : bench.LastState(k);
        TEventSlice slice = bench.LogEvents(k, lines_taken[index]);
        bool began_anew = false;
        if (slice.resets != resets_seen[index]) {
            // The module started again (or was initialised): its log and pulses count from zero.
            resets_seen[index] = slice.resets;
            rows[index]->Clear();
            ledger.StartModule(index, LocalNow());
            lines_taken[index] = 0;
            slice = bench.LogEvents(k, 0);
            began_anew = true;
        }
        const std::uint64_t first = slice.count - slice.events.size();
        if (first > lines_taken[index]) {
            // Lines older than the log keeps went by unread: the rows start over from what is left.
            rows[index]->Clear();
        }
        for (const TExchangeEvent& event : slice.events) {
            rows[index]->Add(event);
        }
        lines_taken[index] = slice.count;
        // The state published before the new Start still carries the old run's pulses; it is taken on the next round.
        if (!began_anew && state.line_count <= slice.count) {
            ledger.Update(index, state.counters);
        }
    }
}
