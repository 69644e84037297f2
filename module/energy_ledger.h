#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "base/date_time.h"
#include "module/exchange_event.h"

// The energy the two modules have reported since their Start, as a meter under test must have registered it.
// The pulse counts stand for energy at the meter constant the pulse rates were set with, so a change of constant
// starts a new line: each line's pulses are turned into energy at its own constant.
struct TEnergyLine {
    TDateTime since;
    std::int32_t constant = 500;          // pulses per kWh (kvarh)
    std::array<std::int64_t, 2> active{}; // pulses per module
    std::array<std::int64_t, 2> reactive{};
    // Of those, the pulses of replies that reached the line whole and intact, and of replies a fault kept from the
    // master (TModuleCounters' delivered and lost pulses).
    std::array<std::int64_t, 2> delivered_active{};
    std::array<std::int64_t, 2> delivered_reactive{};
    std::array<std::int64_t, 2> lost_active{};
    std::array<std::int64_t, 2> lost_reactive{};

    double ActiveKwh(std::size_t module) const { return Energy(active[module]); }
    double ReactiveKvarh(std::size_t module) const { return Energy(reactive[module]); }
    double Energy(std::int64_t pulses) const { return constant == 0 ? 0 : static_cast<double>(pulses) / constant; }
};

// Which of a module's pulse sums a figure of the ledger reads.
enum class TPulseShare { Reported, Delivered, Lost };

class TEnergyLedger {
public:
    static constexpr std::size_t kModules = 2;
    // The history keeps its newest lines.
    static constexpr std::size_t kLineLimit = 100;

    explicit TEnergyLedger(std::int32_t constant = 500);

    // The constant in force from now on; a change starts a new line.
    void SetConstant(TDateTime now, std::int32_t constant);
    // A module started: its pulses count from zero again. When no line holds pulses any more, the history starts
    // afresh with the constant in force.
    void StartModule(std::size_t module, TDateTime now);
    // The module's signed pulse sums since its Start, as its counters give them; what is new goes to the last line.
    // Without the split of the counters, every pulse counts as delivered.
    void Update(std::size_t module, std::int64_t active_since_start, std::int64_t reactive_since_start);
    // The module's counters since its Start: the pulses reported, delivered and lost.
    void Update(std::size_t module, const TModuleCounters& counters);

    const std::deque<TEnergyLine>& Lines() const { return lines; }
    std::int64_t ActivePulses(std::size_t module) const;
    std::int64_t ReactivePulses(std::size_t module) const;
    double ActiveKwh(std::size_t module) const;
    double ReactiveKvarh(std::size_t module) const;
    // The same figures for a share of the pulses: reported (as above), delivered or lost.
    std::int64_t ActivePulses(std::size_t module, TPulseShare share) const;
    std::int64_t ReactivePulses(std::size_t module, TPulseShare share) const;
    double ActiveKwh(std::size_t module, TPulseShare share) const;
    double ReactiveKvarh(std::size_t module, TPulseShare share) const;

private:
    std::deque<TEnergyLine> lines;
    std::array<TModuleCounters, kModules> seen{};
};
