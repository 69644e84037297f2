/*
 * Turns raw latency samples into summary figures and lays those figures out as Markdown tables.
 * Samples go in as integer nanoseconds and come out as microseconds, the unit of the latency
 * columns. Summarize condenses one run into a TCaseStats, which FormatTable sets against a peer
 * and a floor, while FormatBusyTable compares a busy run with its idle counterpart and adds the
 * counts that CountLate produces. FormatRateTable takes rows whose figures are already computed.
 * The functions share no state, so the caller decides which results are paired.
 */
#include "benchmarks/reply_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Expects ascending input and returns a sample that really occurred, never an interpolated one.
// With 150 samples and fraction 0.99, 148.5 rounds up to rank 149, which is index 148.
double NearestRank(const std::vector<std::int64_t>& sorted, double fraction) {
    if (sorted.empty()) {
        // Must come before the clamp, whose upper bound would otherwise be 0, below its lower
        // bound of 1.
        return 0;
    }
    auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    // Ranks count from 1; a rank of 0 would make the unsigned rank - 1 below wrap around.
    rank = std::clamp<std::size_t>(rank, 1, sorted.size());
    return static_cast<double>(sorted[rank - 1]) / 1000.0;
}

// Builds the line in two pieces, and only the second ends it with a newline. Column widths here
// have to match the header in FormatTable.
std::string Row(const TCaseStats& c, const TCaseStats& peer, const TCaseStats& floor) {
    char figures[256];
    std::snprintf(figures, sizeof figures, "| %-27s | %5d | %8zu | %8.1f | %8.1f | %8.1f | %8.0f | %8.1f |",
                  c.name.c_str(), c.reply_bytes, c.requests, c.p50_us, c.p99_us, c.max_us, c.per_second,
                  c.server_cpu_us);
    char quotients[128];
    std::snprintf(quotients, sizeof quotients, " %5.2f | %5.2f | %7.2f | %11.2f | %11.2f |\n", c.p50_us / peer.p50_us,
                  c.p99_us / peer.p99_us, c.per_second / peer.per_second, c.p50_us / floor.p50_us,
                  c.p99_us / floor.p99_us);
    return std::string(figures) + quotients;
}

} // namespace

// Takes the samples by value because it sorts them, leaving the caller's order untouched. An empty
// run yields zeros for its latency, rate and CPU figures.
TCaseStats Summarize(const std::string& name, int reply_bytes, std::vector<std::int64_t> nanos, double wall_seconds,
                     double server_cpu_seconds) {
    // NearestRank and the maximum, read from back(), both depend on this order.
    std::sort(nanos.begin(), nanos.end());
    TCaseStats stats;
    stats.name = name;
    stats.reply_bytes = reply_bytes;
    stats.requests = nanos.size();
    stats.p50_us = NearestRank(nanos, 0.50);
    stats.p99_us = NearestRank(nanos, 0.99);
    stats.max_us = nanos.empty() ? 0 : static_cast<double>(nanos.back()) / 1000.0;
    stats.per_second = wall_seconds > 0 ? static_cast<double>(nanos.size()) / wall_seconds : 0;
    // Spreads the run's total CPU time over its requests: 0.5 s over 10000 requests gives 50 µs
    // each.
    stats.server_cpu_us = nanos.empty() ? 0 : server_cpu_seconds * 1e6 / static_cast<double>(nanos.size());
    return stats;
}

std::string FormatTable(const std::vector<TCaseStats>& ours, const TCaseStats& peer, const TCaseStats& floor) {
    // "CPU µs" is the CPU time that the answering thread (the floor: its process) spent per request; "÷" are the
    // ratios to the peer's figures, "÷ floor" to the floor's.
    std::string table = "| case                        | bytes | requests |  p50 µs  |  p99 µs  |  max µs  |  req/s   "
                        "|  CPU µs  | p50 ÷ | p99 ÷ | req/s ÷ | p50 ÷ floor | p99 ÷ floor |\n"
                        "|-----------------------------|------:|---------:|---------:|---------:|---------:|---------:"
                        "|---------:|------:|------:|--------:|------------:|------------:|\n";
    for (const TCaseStats& c : ours) {
        table += Row(c, peer, floor);
    }
    // The reference rows come last and pass through the same Row, so the peer's ratios to itself
    // read 1.00 when its figures are nonzero.
    table += Row(peer, peer, floor);
    table += Row(floor, peer, floor);
    return table;
}

// Position gives rows their role: index 1 is the peer and index 2 the floor, so reordering the
// input changes what the ratios mean.
std::string FormatRateTable(const std::vector<TRateStats>& rows) {
    std::string table = "| responder                                   | requests |  p50 µs  |  p99 µs  |  max µs  "
                        "| CPU µs per request | CPU ÷ peer | CPU ÷ floor |\n"
                        "|---------------------------------------------|---------:|---------:|---------:|---------:"
                        "|-------------------:|-----------:|------------:|\n";
    for (const TRateStats& row : rows) {
        const double peer = rows.size() > 1 ? rows[1].cpu_us : 0;
        const double floor = rows.size() > 2 ? rows[2].cpu_us : 0;
        char line[512];
        std::snprintf(line, sizeof line, "| %-43s | %8zu | %8.1f | %8.1f | %8.1f | %18.1f | %10.2f | %11.2f |\n",
                      row.name.c_str(), row.requests, row.p50_us, row.p99_us, row.max_us, row.cpu_us,
                      peer > 0 ? row.cpu_us / peer : 0.0, floor > 0 ? row.cpu_us / floor : 0.0);
        table += line;
    }
    return table;
}

// Send times and span bounds must share one clock origin, all in nanoseconds. Lateness is counted
// twice, over all trips and over those touching the span.
TLateFigures CountLate(const std::vector<TTrip>& trips, std::int64_t late_nanos, std::int64_t span_from,
                       std::int64_t span_to) {
    TLateFigures figures;
    figures.trips = trips.size();
    std::int64_t worst = 0;
    for (const TTrip& trip : trips) {
        // A trip lasting exactly the limit is not late.
        const bool late = trip.nanos > late_nanos;
        figures.late += late;
        // Overlap is enough; the trip need not lie inside the span. For a span from 1000 to 2000,
        // a trip sent at 900 that takes 200 counts, but one that ends at exactly 1000 or is sent
        // at 2000 does not.
        if (trip.sent_nanos < span_to && trip.sent_nanos + trip.nanos > span_from) {
            ++figures.in_span;
            figures.late_in_span += late;
            worst = std::max(worst, trip.nanos);
        }
    }
    figures.worst_in_span_us = static_cast<double>(worst) / 1000.0;
    return figures;
}

// late_ms only labels the column, so it has to agree with the limit given to CountLate: 5 here
// goes with 5000000 nanoseconds there.
std::string FormatBusyTable(const std::vector<TBusyRow>& rows, double late_ms) {
    // "box open" counts the round trips that overlapped the error box's second; "> N ms" counts every round trip
    // of the busy run, the untimed first of each block included.
    char late_caption[32];
    // %g drops trailing zeros, so 5.0 reads "> 5 ms" and 2.5 reads "> 2.5 ms".
    std::snprintf(late_caption, sizeof late_caption, "> %g ms", late_ms);
    char head[512];
    std::snprintf(head, sizeof head,
                  "| %-41s | requests |  p50 µs  |  p99 µs  |  max µs  |  CPU µs  | %8s | box open | box worst µs "
                  "| p50 ÷ idle | p99 ÷ idle | max ÷ idle |\n",
                  "case", late_caption);
    std::string table = head;
    table +=
        "|-------------------------------------------|---------:|---------:|---------:|---------:|---------:|---------:"
        "|---------:|-------------:|-----------:|-----------:|-----------:|\n";
    for (const TBusyRow& row : rows) {
        const TCaseStats& c = row.busy;
        char line[512];
        std::snprintf(
            line, sizeof line,
            "| %-41s | %8zu | %8.1f | %8.1f | %8.1f | %8.1f | %8zu | %8zu | %12.1f | %10.2f | %10.2f | %10.2f |\n",
            c.name.c_str(), c.requests, c.p50_us, c.p99_us, c.max_us, c.server_cpu_us, row.late.late, row.late.in_span,
            row.late.worst_in_span_us, c.p50_us / row.idle.p50_us, c.p99_us / row.idle.p99_us,
            c.max_us / row.idle.max_us);
        table += line;
    }
    return table;
}
