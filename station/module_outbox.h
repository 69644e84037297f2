#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <QObject>

#include "station/module_report.h"
#include "station/reply_latency.h"

// What a module host is doing that keeps it from answering a call at once.
enum class THostActivity : int {
    Idle,
    Reopening, // waiting out the pause before the second attempt to open its port
    Writing,   // handing a reply to its line, which may wait up to a second for room
};

// Everything of a module that other threads may read without waiting for the module's thread: the reports for the
// views, the exchange log, the state last published, what the host is busy with and its reply latencies. The host's
// thread writes it, any thread reads it; each part is guarded on its own, so a reader never waits for a reply to be
// made.
//
// The exchange log is kept as the exchanges themselves (time, kind, bytes), in a ring of kLogLineLimit slots whose
// buffers are reused once it has gone round; the text of a line is made only when someone reads it (LogLines,
// TakeReports), on the reader's thread, never on the module's.
class TModuleOutbox : public QObject {
    Q_OBJECT

public:
    // The exchange log keeps its newest lines only, so that a run of days does not use up memory.
    static constexpr std::size_t kLogLineLimit = 10000;
    // Reports waiting for a view that does not take them are bounded too (a minute's worth at the report rate).
    static constexpr std::size_t kReportLimit = 1500;

    using QObject::QObject;

    // Any thread: hands a report to the views and emits ReportsWaiting.
    void Publish(THostReport report);
    // Any thread: the reports published since the last call, oldest first, their lines made from their events.
    std::vector<THostReport> TakeReports();

    // The host's thread: adds an exchange to the log (one line), or empties the log; the lines from then on are
    // written with the given time separator.
    void Record(const TExchangeEvent& event);
    void ClearLog(const std::string& time_separator = ":");
    // Any thread: the lines numbered from... on, counted from the last reset; lines older than the newest
    // kLogLineLimit are gone, so the first line given may be numbered later than asked.
    TLogSlice LogLines(std::uint64_t from) const;
    std::uint64_t LogLineCount() const;
    // Any thread: the exchanges the lines from... on were made from, numbered as the lines.
    TEventSlice LogEvents(std::uint64_t from) const;

    // The host's thread: the state as it is now; any thread: the state last kept.
    void KeepState(const TModuleState& state);
    TModuleState LastState() const;

    void SetActivity(THostActivity activity) { current_activity.store(activity, std::memory_order_release); }
    THostActivity Activity() const { return current_activity.load(std::memory_order_acquire); }

    // The host's thread adds each reply's latency; any thread reads them (atomics, no lock).
    TReplyLatency& Latency() { return latency; }
    const TReplyLatency& Latency() const { return latency; }

signals:
    // Emitted on the publishing thread when TakeReports has something; connect it queued to a view on another
    // thread.
    void ReportsWaiting();

private:
    mutable std::mutex reports_mutex;
    std::vector<THostReport> reports;

    // The events of the lines numbered from Oldest() to logged - 1, line n in slot n % kLogLineLimit.
    std::uint64_t Oldest() const { return logged > ring.size() ? logged - ring.size() : 0; }
    // Under the log's lock: the events of the lines from... on.
    TEventSlice EventsFrom(std::uint64_t from) const;

    mutable std::mutex log_mutex;
    std::vector<TExchangeEvent> ring; // grows to kLogLineLimit, then its slots are written over
    std::uint64_t logged = 0;         // lines logged since the last reset
    std::uint64_t resets = 0;         // times the log was emptied
    std::string separator = ":";

    mutable std::mutex state_mutex;
    TModuleState state;

    std::atomic<THostActivity> current_activity{THostActivity::Idle};

    TReplyLatency latency;
};
