/*
 * Judges whether a full reply that follows failed exchanges carries fewer pulses than the recent
 * rate predicts. A reply either adds a pair to the rate or is tested against it, not both, so a
 * count that may lack pulses doesn't lower the rate.
 */
#include "master/pulse_fallback.h"

#include <algorithm>
#include <cmath>
#include <limits>

bool TPulseFallbackWatch::FellBack(std::int64_t count, std::int64_t rate_pulses, std::int64_t rate_msecs,
                                   std::int64_t msecs) {
    // No pairs yet, so there is no rate to judge by.
    if (rate_msecs <= 0) {
        return false;
    }
    const double expected =
        static_cast<double>(rate_pulses) * static_cast<double>(msecs) / static_cast<double>(rate_msecs);
    const double size = std::abs(expected);
    if (size < kFewestToJudge || size > std::numeric_limits<std::int16_t>::max()) {
        return false;
    }
    // Measured along the direction of the flow: a count of the other sign falls short by more than it expected.
    const double shortfall = size - static_cast<double>(count) * (expected < 0 ? -1 : 1);
    // At 100 pulses in 10000 ms, 4000 ms predict 40, and more than 10 must be lacking: 30 passes,
    // 29 has fallen back.
    return shortfall > std::max(kLeastShortfall, kShortFraction * size);
}

bool TPulseFallbackWatch::FullReply(std::int64_t msecs, std::int16_t active, std::int16_t reactive) {
    bool fell_back = false;
    if (last_msecs && failed_since) {
        std::int64_t rate_msecs = 0;
        std::int64_t rate_active = 0;
        std::int64_t rate_reactive = 0;
        for (const TPair& pair : pairs) {
            rate_msecs += pair.msecs;
            rate_active += pair.active;
            rate_reactive += pair.reactive;
        }
        const std::int64_t elapsed = msecs - *last_msecs;
        // Either count is enough, and a reply short in both adds one fall back.
        fell_back = FellBack(active, rate_active, rate_msecs, elapsed) ||
                    FellBack(reactive, rate_reactive, rate_msecs, elapsed);
        if (fell_back) {
            ++fallbacks;
        }
    } else if (last_msecs) {
        pairs.push_back({msecs - *last_msecs, active, reactive});
        if (pairs.size() > kRatePairs) {
            pairs.pop_front();
        }
    }
    // Set after a failure too, so the next pair starts from this reply.
    last_msecs = msecs;
    failed_since = false;
    return fell_back;
}
