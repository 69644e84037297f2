#pragma once

#include <cstdint>

// The energy a module has reported since the start: the signed active and reactive pulse counts of its full
// replies, summed, and what they come to at the meter constant (pulses per kWh; energy = pulses / constant).
class TEnergyTotals {
public:
    // A constant of at least one pulse per kWh; anything less is refused with std::invalid_argument.
    explicit TEnergyTotals(std::int64_t pulses_per_kwh = 500);

    void Add(std::int64_t active, std::int64_t reactive);
    void Add(const TEnergyTotals& other); // the other's pulses, read at this constant

    std::int64_t ActivePulses() const { return active_pulses; }
    std::int64_t ReactivePulses() const { return reactive_pulses; }
    std::int64_t Constant() const { return constant; }
    double ActiveKwh() const;
    double ReactiveKvarh() const;

private:
    std::int64_t constant;
    std::int64_t active_pulses = 0;
    std::int64_t reactive_pulses = 0;
};
