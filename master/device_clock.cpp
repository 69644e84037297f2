/*
 * Counts whole seconds from the start of 2000 to the local clock, clamped so the 32-bit result
 * cannot wrap.
 */
#include "master/device_clock.h"

#include <algorithm>

#include "base/date_time.h"
#include "platform/clock.h"

std::uint32_t DeviceSecondsNow() {
    static const TDateTime kDeviceEpoch = EncodeDateTime({2000, 1, 1, 0, 0, 0, 0});
    const std::int64_t seconds = (LocalNow().msecs - kDeviceEpoch.msecs) / 1000;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(seconds, 0, UINT32_MAX));
}
