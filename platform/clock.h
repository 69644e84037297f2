#pragma once

#include <cstdint>

#include "module/date_time.h"

// The local wall clock with milliseconds.
TDateTime LocalNow();
// A steady clock in milliseconds from an arbitrary start; never jumps with clock adjustments.
std::int64_t MonotonicMsecs();
