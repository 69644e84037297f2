#include "station/module_outbox.h"

#include <algorithm>
#include <utility>

#include "module/exchange_text.h"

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
    {
        const std::lock_guard lock(reports_mutex);
        taken.swap(reports);
    }
    // The lines are made here, on the taker's thread, once the module's thread has let go of the report. A report
    // that came with its lines made keeps them.
    for (THostReport& report : taken) {
        if (!report.lines.empty()) {
            continue;
        }
        report.lines.reserve(report.events.size());
        for (const TExchangeEvent& event : report.events) {
            report.lines.push_back(ExchangeLogLine(event, report.time_separator));
        }
    }
    return taken;
}

void TModuleOutbox::Record(const TExchangeEvent& event) {
    const std::lock_guard lock(log_mutex);
    if (ring.size() < kLogLineLimit) {
        ring.push_back(event);
    } else {
        ring[logged % kLogLineLimit] = event; // the slot's buffer is reused: no allocation once the ring is full
    }
    ++logged;
}

void TModuleOutbox::ClearLog(const std::string& time_separator) {
    const std::lock_guard lock(log_mutex);
    ring.clear();
    logged = 0;
    ++resets;
    separator = time_separator;
}

TEventSlice TModuleOutbox::EventsFrom(std::uint64_t from) const {
    TEventSlice slice;
    slice.count = logged;
    slice.resets = resets;
    const std::uint64_t first = std::min(logged, std::max(from, Oldest()));
    slice.events.reserve(static_cast<std::size_t>(logged - first));
    for (std::uint64_t line = first; line < logged; ++line) {
        slice.events.push_back(ring[line % kLogLineLimit]);
    }
    return slice;
}

TLogSlice TModuleOutbox::LogLines(std::uint64_t from) const {
    // The events are copied under the lock, which the module's thread takes for every exchange; the texts are made
    // once it is let go.
    TEventSlice events;
    std::string time_separator;
    {
        const std::lock_guard lock(log_mutex);
        events = EventsFrom(from);
        time_separator = separator;
    }
    TLogSlice slice;
    slice.count = events.count;
    slice.lines.reserve(events.events.size());
    for (const TExchangeEvent& event : events.events) {
        slice.lines.push_back(ExchangeLogLine(event, time_separator));
    }
    return slice;
}

TEventSlice TModuleOutbox::LogEvents(std::uint64_t from) const {
    const std::lock_guard lock(log_mutex);
    return EventsFrom(from);
}

std::uint64_t TModuleOutbox::LogLineCount() const {
    const std::lock_guard lock(log_mutex);
    return logged;
}

void TModuleOutbox::KeepState(const TModuleState& now) {
    const std::lock_guard lock(state_mutex);
    state = now;
}

TModuleState TModuleOutbox::LastState() const {
    const std::lock_guard lock(state_mutex);
    return state;
}
