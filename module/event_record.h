#pragma once

#include <cstdint>
#include <string_view>

#include "module/codec.h"
#include "module/event_kind.h"

// The network event a module reports once: which line and what kind, how long and how far.
enum class TEventPhase { AB = 0, BC = 1 }; // module 1, module 2

// The 6-byte record: event word (one phase bit 0..1, one kind bit 3..5), duration in mains periods,
// extreme voltage in volts; each 2 bytes little-endian, larger values keep their low 16 bits.
ByteString MakeEventRecord(TEventPhase phase, TEventKind kind, std::int32_t duration, std::int32_t extremum);

// The event button may be pressed only while the modules run, with a duration of at least 1 and an
// extremum of at least 0, both whole numbers.
bool EventButtonEnabled(bool running, std::string_view duration_text, std::string_view extremum_text);
