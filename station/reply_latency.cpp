/*
 * Sorts reply latencies into buckets and copies them out. Add picks a bucket and grows the sum;
 * Read loads the parts one by one, so a copy taken during a Reset may mix old and cleared values.
 */
#include "station/reply_latency.h"

#include <algorithm>

std::uint64_t TLatencyHistogram::Count() const {
    std::uint64_t count = 0;
    for (const std::uint64_t bucket : counts) {
        count += bucket;
    }
    return count;
}

void TReplyLatency::Add(std::chrono::nanoseconds latency) {
    const auto nanos = static_cast<std::uint64_t>(std::max<std::int64_t>(latency.count(), 0));
    // 50000 ns gives 50 and bucket 0, while 50001 ns is rounded up to 51 and goes to bucket 1.
    const std::uint64_t micros_up = (nanos + 999) / 1000; // a bound holds the latencies up to and including it
    const auto* bound =
        std::lower_bound(TLatencyHistogram::kBoundsMicros.begin(), TLatencyHistogram::kBoundsMicros.end(), micros_up);
    // Above the last bound lower_bound returns end(), whose distance, 14, is the index of the
    // unbounded bucket.
    const auto bucket = static_cast<std::size_t>(bound - TLatencyHistogram::kBoundsMicros.begin());
    buckets[bucket].fetch_add(1, std::memory_order_relaxed);
    sum_nanos.fetch_add(nanos, std::memory_order_relaxed);
}

void TReplyLatency::Reset() {
    for (std::atomic<std::uint64_t>& bucket : buckets) {
        bucket.store(0, std::memory_order_relaxed);
    }
    sum_nanos.store(0, std::memory_order_relaxed);
}

TLatencyHistogram TReplyLatency::Read() const {
    TLatencyHistogram histogram;
    for (std::size_t k = 0; k < buckets.size(); ++k) {
        histogram.counts[k] = buckets[k].load(std::memory_order_relaxed);
    }
    histogram.sum_nanos = sum_nanos.load(std::memory_order_relaxed);
    return histogram;
}
