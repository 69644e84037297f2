/*
 * Splits each module's running pulse sums over lines of constant meter constant, so that energy
 * stays right when the constant changes. Update books only the growth since the last call, using
 * the seen sums, and the totals add up the lines. There is always at least one line, which lets
 * the code use lines.back() unchecked.
 */
#include "module/energy_ledger.h"

#include <algorithm>

TEnergyLedger::TEnergyLedger(std::int32_t constant) {
    lines.push_back(TEnergyLine{TDateTime{}, constant, {}, {}});
}

void TEnergyLedger::SetConstant(TDateTime now, std::int32_t constant) {
    if (constant == lines.back().constant) {
        return;
    }
    lines.push_back(TEnergyLine{now, constant, {}, {}});
    // A dropped line takes its pulses with it, so the totals cover only the lines kept.
    while (lines.size() > kLineLimit) {
        lines.pop_front();
    }
}

void TEnergyLedger::StartModule(std::size_t module, TDateTime now) {
    // The seen sums restart along with the module's counters; otherwise the next Update would book
    // a large negative difference.
    seen_active[module] = 0;
    seen_reactive[module] = 0;
    for (TEnergyLine& line : lines) {
        line.active[module] = 0;
        line.reactive[module] = 0;
    }
    // Pulses of the other module keep the history alive, since its energy still needs the old
    // constants.
    const bool empty = std::all_of(lines.begin(), lines.end(), [](const TEnergyLine& line) {
        return line.active == decltype(line.active){} && line.reactive == decltype(line.reactive){};
    });
    if (empty) {
        // Read before clear(), which destroys the line holding it.
        const std::int32_t constant = lines.back().constant;
        lines.clear();
        lines.push_back(TEnergyLine{now, constant, {}, {}});
    }
}

void TEnergyLedger::Update(std::size_t module, std::int64_t active_since_start, std::int64_t reactive_since_start) {
    // With 120 seen and 150 reported, 30 go to the newest line; a falling signed sum books a
    // negative amount.
    lines.back().active[module] += active_since_start - seen_active[module];
    lines.back().reactive[module] += reactive_since_start - seen_reactive[module];
    seen_active[module] = active_since_start;
    seen_reactive[module] = reactive_since_start;
}

std::int64_t TEnergyLedger::ActivePulses(std::size_t module) const {
    std::int64_t sum = 0;
    for (const TEnergyLine& line : lines) {
        sum += line.active[module];
    }
    return sum;
}

std::int64_t TEnergyLedger::ReactivePulses(std::size_t module) const {
    std::int64_t sum = 0;
    for (const TEnergyLine& line : lines) {
        sum += line.reactive[module];
    }
    return sum;
}

double TEnergyLedger::ActiveKwh(std::size_t module) const {
    double sum = 0;
    for (const TEnergyLine& line : lines) {
        // Converted line by line: 500 pulses at 500 and 1000 at 1000 make 2 kWh.
        sum += line.ActiveKwh(module);
    }
    return sum;
}

double TEnergyLedger::ReactiveKvarh(std::size_t module) const {
    double sum = 0;
    for (const TEnergyLine& line : lines) {
        sum += line.ReactiveKvarh(module);
    }
    return sum;
}
