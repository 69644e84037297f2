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

// One Markdown table: our cases, then the peer, with the ratios ours / peer (p50, p99 and requests per second).
std::string FormatTable(const std::vector<TCaseStats>& ours, const TCaseStats& peer);
