#include "station/module_outbox.h"

#include <utility>

void TModuleOutbox::Publish(THostReport report) {
    {
        const std::lock_guard lock(reports_mutex);
        if (reports.size() >= kReportLimit) {
            // Nobody takes the reports: keep the newest, the way the log keeps its newest lines.
            reports.erase(reports.begin());
        }
        reports.push_back(std::move(report));
    }
    emit ReportsWaiting();
}

std::vector<THostReport> TModuleOutbox::TakeReports() {
    std::vector<THostReport> taken;
    const std::lock_guard lock(reports_mutex);
    taken.swap(reports);
    return taken;
}

void TModuleOutbox::AppendLine(const std::string& line, const TExchangeEvent& event) {
    const std::lock_guard lock(log_mutex);
    log.push_back(line);
    events.push_back(event);
    if (log.size() > kLogLineLimit) {
        log.pop_front();
        events.pop_front();
        ++lines_dropped;
    }
}

void TModuleOutbox::ClearLog() {
    const std::lock_guard lock(log_mutex);
    log.clear();
    events.clear();
    lines_dropped = 0;
    ++resets;
}

TLogSlice TModuleOutbox::LogLines(std::uint64_t from) const {
    const std::lock_guard lock(log_mutex);
    TLogSlice slice;
    slice.count = lines_dropped + log.size();
    const std::uint64_t skip = from > lines_dropped ? from - lines_dropped : 0;
    if (skip < log.size()) {
        slice.lines.assign(log.begin() + static_cast<std::ptrdiff_t>(skip), log.end());
    }
    return slice;
}

TEventSlice TModuleOutbox::LogEvents(std::uint64_t from) const {
    const std::lock_guard lock(log_mutex);
    TEventSlice slice;
    slice.count = lines_dropped + events.size();
    slice.resets = resets;
    const std::uint64_t skip = from > lines_dropped ? from - lines_dropped : 0;
    if (skip < events.size()) {
        slice.events.assign(events.begin() + static_cast<std::ptrdiff_t>(skip), events.end());
    }
    return slice;
}

std::uint64_t TModuleOutbox::LogLineCount() const {
    const std::lock_guard lock(log_mutex);
    return lines_dropped + log.size();
}

void TModuleOutbox::KeepState(const TModuleState& now) {
    const std::lock_guard lock(state_mutex);
    state = now;
}

TModuleState TModuleOutbox::LastState() const {
    const std::lock_guard lock(state_mutex);
    return state;
}
