#pragma once

#include <array>
#include <cstdint>

#include <QObject>

#include "module/energy_ledger.h"
#include "module/exchange_rows.h"
#include "station/bench.h"

class QTimer;

// What the monitor window shows, kept for the control interface: each module's exchange decoded into rows, the
// energy the modules have reported with the history of the meter constant, and the last successful Apply (its
// phasors draw the diagram). It reads the modules' logs and published states on the bench's thread, on a timer of its
// own and whenever it is asked, and never waits for a module.
class TMonitorRecord : public QObject {
    Q_OBJECT

public:
    static constexpr int kFollowMsecs = 250;

    explicit TMonitorRecord(TBench& bench, QObject* parent = nullptr);

    // Takes in what the modules logged and published since the last call.
    void Follow();
    // The same with each module's state read now (TBench::ModuleState: at most TBench::kAnswerMsecs of waiting),
    // not as last published: the energy then includes the reply just written, not only the last report's.
    void FollowFresh();

    const TExchangeRows& Rows(int index) const { return *rows.at(static_cast<std::size_t>(index)); }
    const TEnergyLedger& Ledger() const { return ledger; }
    // The last Apply that ran to the end; empty phasors before one.
    const TApplyResult& Applied() const { return applied; }

private:
    void TakeApply(const TApplyResult& result);
    void FollowStates(bool fresh);

    TBench& bench;
    std::array<std::unique_ptr<TExchangeRows>, TBench::kModules> rows;
    std::array<std::uint64_t, TBench::kModules> lines_taken{};
    std::array<std::uint64_t, TBench::kModules> resets_seen{};
    TEnergyLedger ledger;
    TApplyResult applied;
    QTimer* timer = nullptr;
};
