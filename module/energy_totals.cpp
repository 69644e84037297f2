/*
 * Sums signed pulse counts and divides by a fixed constant only when energy is asked for, so no
 * rounding builds up; the constructor's check keeps the divisor above zero.
 */
#include "module/energy_totals.h"

#include <stdexcept>

TEnergyTotals::TEnergyTotals(std::int64_t pulses_per_kwh) : constant(pulses_per_kwh) {
    if (pulses_per_kwh < 1) {
        throw std::invalid_argument("the meter constant must be at least 1 pulse per kWh");
    }
}

void TEnergyTotals::Add(std::int64_t active, std::int64_t reactive) {
    active_pulses += active;
    reactive_pulses += reactive;
}

void TEnergyTotals::Add(const TEnergyTotals& other) {
    // Only pulses are taken over, so 100 pulses count as 0.2 kWh here at 500, whatever the other's
    // constant.
    Add(other.active_pulses, other.reactive_pulses);
}

double TEnergyTotals::ActiveKwh() const {
    return static_cast<double>(active_pulses) / static_cast<double>(constant);
}

double TEnergyTotals::ReactiveKvarh() const {
    return static_cast<double>(reactive_pulses) / static_cast<double>(constant);
}
