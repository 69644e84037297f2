#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "station/module_report.h"
#include "station/reply_latency.h"

class TBench;

// The bench's metrics in the Prometheus text exposition format (version 0.0.4), as GET /metrics answers them.

// The media type of the text.
inline constexpr char kMetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// What the metrics of one module are made of.
struct TModuleMetrics {
    int module = 1; // 1 or 2
    TModuleState state;
    TLatencyHistogram latency;
};

// What the metrics of the program are made of.
struct TProgramMetrics {
    QString version;
    double start_time_seconds = 0; // since 1970-01-01 UTC
    bool running = false;
    // The scenario's progress as GET /state shows it ("active", "steps", "steps_run", "failed_steps", "next_step");
    // none without a scenario.
    std::optional<QJsonObject> scenario;
};

// The whole exposition: every family with its HELP and TYPE lines, one sample per module where it is a module's.
QByteArray MetricsText(const TProgramMetrics& program, const std::vector<TModuleMetrics>& modules);

// What the bench gives now: each module's state (ModuleState: at most TBench::kAnswerMsecs of waiting) and reply
// latencies, the program's version and start time.
QByteArray BenchMetricsText(TBench& bench, std::optional<QJsonObject> scenario);

// When this program started, in seconds since 1970-01-01 UTC.
double ProgramStartTimeSeconds();
