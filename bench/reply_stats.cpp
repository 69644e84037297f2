/*
 * Reduces the round-trip times of a run to a few figures per case and lays the cases out as a
 * table. Summarize turns raw nanoseconds into a TCaseStats in microseconds, and FormatTable passes
 * each of these through Row beside the peer's figures. Nothing is kept between calls, so cases may
 * be summarized in any order before the table is made.
 */
#include "bench/reply_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Expects the values in ascending order and in nanoseconds; the result is in microseconds, 0 for
// an empty list.
double NearestRank(const std::vector<std::int64_t>& sorted, double fraction) {
    if (sorted.empty()) {
        return 0;
    }
    // Ranks count from 1: 5 values at 0.50 give ceil(2.5) = 3, the third smallest. With 10 values
    // at 0.99 the rank is 10, so p99 equals the maximum.
    auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    // Keeps rank - 1 inside the list: a fraction of 0 would otherwise give rank 0 and wrap around.
    rank = std::clamp<std::size_t>(rank, 1, sorted.size());
    return static_cast<double>(sorted[rank - 1]) / 1000.0;
}

std::string Row(const TCaseStats& c, const TCaseStats& peer, bool ratios) {
    char figures[256];
    std::snprintf(figures, sizeof figures, "| %-27s | %5d | %8zu | %8.1f | %8.1f | %8.1f | %8.0f | %8.1f |",
                  c.name.c_str(), c.reply_bytes, c.requests, c.p50_us, c.p99_us, c.max_us, c.per_second,
                  c.server_cpu_us);
    char quotients[128];
    if (ratios) {
        std::snprintf(quotients, sizeof quotients, " %5.2f | %5.2f | %7.2f |\n", c.p50_us / peer.p50_us,
                      c.p99_us / peer.p99_us, c.per_second / peer.per_second);
    } else {
        std::snprintf(quotients, sizeof quotients, " %5s | %5s | %7s |\n", "1", "1", "1");
    }
    return std::string(figures) + quotients;
}

} // namespace

TCaseStats Summarize(const std::string& name, int reply_bytes, std::vector<std::int64_t> nanos, double wall_seconds,
                     double server_cpu_seconds) {
    // The percentiles and back() as the maximum rely on this order; nanos is a copy, so the
    // caller's list keeps its own.
    std::sort(nanos.begin(), nanos.end());
    TCaseStats stats;
    stats.name = name;
    stats.reply_bytes = reply_bytes;
    stats.requests = nanos.size();
    stats.p50_us = NearestRank(nanos, 0.50);
    stats.p99_us = NearestRank(nanos, 0.99);
    stats.max_us = nanos.empty() ? 0 : static_cast<double>(nanos.back()) / 1000.0;
    stats.per_second = wall_seconds > 0 ? static_cast<double>(nanos.size()) / wall_seconds : 0;
    // Spreads the CPU time of the whole run evenly: 0.02 s over 1000 requests is 20 µs each.
    stats.server_cpu_us = nanos.empty() ? 0 : server_cpu_seconds * 1e6 / static_cast<double>(nanos.size());
    return stats;
}

std::string FormatTable(const std::vector<TCaseStats>& ours, const TCaseStats& peer) {
    // "CPU µs" is the CPU time that the answering thread spent per request; the ratios are ours ÷ the peer's.
    std::string table = "| case                        | bytes | requests |  p50 µs  |  p99 µs  |  max µs  |  req/s   "
                        "|  CPU µs  | p50 ÷ | p99 ÷ | req/s ÷ |\n"
                        "|-----------------------------|------:|---------:|---------:|---------:|---------:|---------:"
                        "|---------:|------:|------:|--------:|\n";
    for (const TCaseStats& c : ours) {
        table += Row(c, peer, true);
    }
    // The peer is its own yardstick, so its quotients are printed as a plain 1 instead of being
    // divided out.
    table += Row(peer, peer, false);
    return table;
}
