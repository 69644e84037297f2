#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The figures of one measured case.
struct TCaseStats {
    std::string name;
    int reply_bytes = 0;
    std::size_t requests = 0;
    double p50_us = 0;
    double p99_us = 0;
    double max_us = 0;
    double per_second = 0;
    double server_cpu_us = 0; // CPU time of the answering thread per request
};

// Percentiles by nearest rank over the round-trip times; requests per second over the wall time of the run.
TCaseStats Summarize(const std::string& name, int reply_bytes, std::vector<std::int64_t> nanos, double wall_seconds,
                     double server_cpu_seconds);

// One Markdown table: our cases, then the peer and the floor, with the ratios to the peer (p50, p99 and requests per
// second) and to the floor (p50, p99).
std::string FormatTable(const std::vector<TCaseStats>& ours, const TCaseStats& peer, const TCaseStats& floor);

// What a responder polled at a bench's pace costs: its round trips and the CPU time it spent per request.
struct TRateStats {
    std::string name;
    std::size_t requests = 0;
    double p50_us = 0;
    double p99_us = 0;
    double max_us = 0;
    double cpu_us = 0; // per request
};

// One Markdown table of the responders polled at a bench's pace, with the CPU ratios to the peer and to the floor
// (the second and the third row).
std::string FormatRateTable(const std::vector<TRateStats>& rows);

// One round trip as sent: when (nanoseconds of the steady clock) and how long it took.
struct TTrip {
    std::int64_t sent_nanos = 0;
    std::int64_t nanos = 0;
};

// The late round trips of a run, and those that overlapped a given span of time (while an error box was open).
struct TLateFigures {
    std::size_t trips = 0;
    std::size_t late = 0;    // round trips longer than the limit
    std::size_t in_span = 0; // round trips that overlapped the span
    std::size_t late_in_span = 0;
    double worst_in_span_us = 0;
};

TLateFigures CountLate(const std::vector<TTrip>& trips, std::int64_t late_nanos, std::int64_t span_from,
                       std::int64_t span_to);

// A case measured while the window was busy, beside the same case measured on an idle machine.
struct TBusyRow {
    TCaseStats busy;
    TLateFigures late;
    TCaseStats idle;
};

// One Markdown table of the busy cases, with the ratios busy / idle (p50, p99, max).
std::string FormatBusyTable(const std::vector<TBusyRow>& rows, double late_ms);
