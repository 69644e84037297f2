#include "module/energy_ledger.h"

#include <algorithm>

namespace {

const std::array<std::int64_t, 2>& ActiveOf(const TEnergyLine& line, TPulseShare share) {
    switch (share) {
    case TPulseShare::Delivered:
        return line.delivered_active;
    case TPulseShare::Lost:
        return line.lost_active;
    case TPulseShare::Reported:
        break;
    }
    return line.active;
}

const std::array<std::int64_t, 2>& ReactiveOf(const TEnergyLine& line, TPulseShare share) {
    switch (share) {
    case TPulseShare::Delivered:
        return line.delivered_reactive;
    case TPulseShare::Lost:
        return line.lost_reactive;
    case TPulseShare::Reported:
        break;
    }
    return line.reactive;
}

TEnergyLine NewLine(TDateTime since, std::int32_t constant) {
    TEnergyLine line;
    line.since = since;
    line.constant = constant;
    return line;
}

bool Empty(const TEnergyLine& line) {
    const std::array<std::int64_t, 2> none{};
    return line.active == none && line.reactive == none && line.delivered_active == none &&
           line.delivered_reactive == none && line.lost_active == none && line.lost_reactive == none;
}

} // namespace

TEnergyLedger::TEnergyLedger(std::int32_t constant) {
    lines.push_back(NewLine(TDateTime{}, constant));
}

void TEnergyLedger::SetConstant(TDateTime now, std::int32_t constant) {
    if (constant == lines.back().constant) {
        return;
    }
    lines.push_back(NewLine(now, constant));
    while (lines.size() > kLineLimit) {
        lines.pop_front();
    }
}

void TEnergyLedger::StartModule(std::size_t module, TDateTime now) {
    seen[module] = TModuleCounters{};
    for (TEnergyLine& line : lines) {
        line.active[module] = 0;
        line.reactive[module] = 0;
        line.delivered_active[module] = 0;
        line.delivered_reactive[module] = 0;
        line.lost_active[module] = 0;
        line.lost_reactive[module] = 0;
    }
    if (std::all_of(lines.begin(), lines.end(), Empty)) {
        const std::int32_t constant = lines.back().constant;
        lines.clear();
        lines.push_back(NewLine(now, constant));
    }
}

void TEnergyLedger::Update(std::size_t module, std::int64_t active_since_start, std::int64_t reactive_since_start) {
    TModuleCounters counters;
    counters.active_pulses = active_since_start;
    counters.reactive_pulses = reactive_since_start;
    counters.delivered_active_pulses = active_since_start;
    counters.delivered_reactive_pulses = reactive_since_start;
    Update(module, counters);
}

void TEnergyLedger::Update(std::size_t module, const TModuleCounters& counters) {
    TEnergyLine& line = lines.back();
    const TModuleCounters& was = seen[module];
    line.active[module] += counters.active_pulses - was.active_pulses;
    line.reactive[module] += counters.reactive_pulses - was.reactive_pulses;
    line.delivered_active[module] += counters.delivered_active_pulses - was.delivered_active_pulses;
    line.delivered_reactive[module] += counters.delivered_reactive_pulses - was.delivered_reactive_pulses;
    line.lost_active[module] += counters.lost_active_pulses - was.lost_active_pulses;
    line.lost_reactive[module] += counters.lost_reactive_pulses - was.lost_reactive_pulses;
    seen[module] = counters;
}

std::int64_t TEnergyLedger::ActivePulses(std::size_t module) const {
    return ActivePulses(module, TPulseShare::Reported);
}

std::int64_t TEnergyLedger::ReactivePulses(std::size_t module) const {
    return ReactivePulses(module, TPulseShare::Reported);
}

double TEnergyLedger::ActiveKwh(std::size_t module) const {
    return ActiveKwh(module, TPulseShare::Reported);
}

double TEnergyLedger::ReactiveKvarh(std::size_t module) const {
    return ReactiveKvarh(module, TPulseShare::Reported);
}

std::int64_t TEnergyLedger::ActivePulses(std::size_t module, TPulseShare share) const {
    std::int64_t sum = 0;
    for (const TEnergyLine& line : lines) {
        sum += ActiveOf(line, share)[module];
    }
    return sum;
}

std::int64_t TEnergyLedger::ReactivePulses(std::size_t module, TPulseShare share) const {
    std::int64_t sum = 0;
    for (const TEnergyLine& line : lines) {
        sum += ReactiveOf(line, share)[module];
    }
    return sum;
}

double TEnergyLedger::ActiveKwh(std::size_t module, TPulseShare share) const {
    double sum = 0;
    for (const TEnergyLine& line : lines) {
        sum += line.Energy(ActiveOf(line, share)[module]);
    }
    return sum;
}

double TEnergyLedger::ReactiveKvarh(std::size_t module, TPulseShare share) const {
    double sum = 0;
    for (const TEnergyLine& line : lines) {
        sum += line.Energy(ReactiveOf(line, share)[module]);
    }
    return sum;
}
