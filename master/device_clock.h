#pragma once

#include <cstdint>

// The device time a request carries: whole seconds since 2000-01-01 00:00:00 of the local clock (0 before that).
std::uint32_t DeviceSecondsNow();
