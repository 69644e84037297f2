#pragma once

#include <cstdint>

#include "base/date_time.h"

// The local wall clock with milliseconds.
TDateTime LocalNow();
// The local wall clock as it will read the given milliseconds from now, across any change of the zone's offset
// between (a scenario's next step).
TDateTime LocalTimeIn(std::int64_t msecs);
// A steady clock in milliseconds from an arbitrary start; never jumps with clock adjustments.
std::int64_t MonotonicMsecs();

// The local wall clock for a caller that reads it very often: the time zone is looked up once a second, not at
// every reading (offsets from UTC are whole seconds, so one lookup serves every millisecond of a second).
class TLocalClock {
public:
    TDateTime Now();

private:
    std::int64_t second = -1;
    TDateTimeParts parts;
};
