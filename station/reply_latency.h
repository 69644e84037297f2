#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

// How long one module took to answer: the time from the read of a request's last byte to the return of the write of
// its reply, counted in fixed buckets. The host's thread adds, any thread reads; every part is a relaxed atomic, so
// adding costs the reply path a few additions and no lock.
struct TLatencyHistogram {
    // The upper bounds of the buckets in microseconds; a last bucket, without a bound, takes the rest.
    static constexpr std::array<std::uint64_t, 14> kBoundsMicros = {
        50, 100, 250, 500, 1000, 2500, 5000, 10000, 25000, 50000, 100000, 250000, 500000, 1000000};
    static constexpr std::size_t kBuckets = kBoundsMicros.size() + 1;

    std::array<std::uint64_t, kBuckets> counts{}; // each bucket on its own, not summed up
    std::uint64_t sum_nanos = 0;

    // The replies counted: the buckets summed, so that it always agrees with them.
    std::uint64_t Count() const;
};

class TReplyLatency {
public:
    // The host's thread.
    void Add(std::chrono::nanoseconds latency);
    void Reset();
    // Any thread. A reader during an Add may see the bucket without the sum, never a count without its bucket.
    TLatencyHistogram Read() const;

private:
    std::array<std::atomic<std::uint64_t>, TLatencyHistogram::kBuckets> buckets{};
    std::atomic<std::uint64_t> sum_nanos{0};
};
