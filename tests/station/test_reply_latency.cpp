// The reply latencies of a module: each reply in the bucket of the smallest bound that holds it, the sum in
// nanoseconds, everything back to nothing at a Start.
#include <chrono>

#include <gtest/gtest.h>

#include "station/reply_latency.h"

namespace {

using std::chrono::microseconds;
using std::chrono::nanoseconds;

// Bounds are inclusive: 50 µs falls in bucket 0, and one nanosecond more in bucket 1. A latency
// over the last bound goes to the extra bucket behind the bounds, whose index is the number of
// bounds.
TEST(ReplyLatency, EachReplyLandsInTheBucketOfTheSmallestBoundThatHoldsIt) {
    const struct {
        const char* name;
        nanoseconds latency;
        std::size_t bucket;
    } cases[] = {
        {"nothing", nanoseconds(0), 0},
        {"on the first bound", microseconds(50), 0},
        {"a nanosecond over it", microseconds(50) + nanoseconds(1), 1},
        {"on a middle bound", microseconds(2500), 5},
        {"on the last bound", microseconds(1000000), TLatencyHistogram::kBoundsMicros.size() - 1},
        {"beyond every bound", std::chrono::seconds(3), TLatencyHistogram::kBoundsMicros.size()},
        {"a clock that went back", nanoseconds(-5), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TReplyLatency latency;
        latency.Add(c.latency);
        const TLatencyHistogram histogram = latency.Read();
        TLatencyHistogram expected;
        expected.counts[c.bucket] = 1;
        // Compares all the buckets, so a reply counted in a second one fails as well.
        EXPECT_EQ(histogram.counts, expected.counts);
        EXPECT_EQ(histogram.Count(), 1U);
        // A negative latency adds nothing to the sum: -5 ns counts as one reply of 0 ns. Cast to
        // unsigned without the max, it would become a huge number.
        EXPECT_EQ(histogram.sum_nanos, static_cast<std::uint64_t>(std::max<std::int64_t>(c.latency.count(), 0)));
    }
}

TEST(ReplyLatency, TheSumAndCountAddUpAndAResetEmptiesThem) {
    TReplyLatency latency;
    latency.Add(microseconds(120));
    latency.Add(microseconds(130));
    latency.Add(std::chrono::milliseconds(7));
    TLatencyHistogram histogram = latency.Read();
    EXPECT_EQ(histogram.Count(), 3U);
    EXPECT_EQ(histogram.counts[2], 2U); // 100 µs < both <= 250 µs
    // 120 µs + 130 µs + 7000 µs = 7250 µs, which is 7250000 ns.
    EXPECT_EQ(histogram.sum_nanos, 7250000U);
    latency.Reset();
    // Read again, because the histogram in hand is a copy from before the reset.
    histogram = latency.Read();
    EXPECT_EQ(histogram.Count(), 0U);
    EXPECT_EQ(histogram.sum_nanos, 0U);
}

} // namespace
