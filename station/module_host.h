#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QLocale>
#include <QString>

#include "module/module_engine.h"
#include "platform/clock.h"
#include "station/mailbox.h"

class QTimer;
class TExchangeLogFiles;
class TSerialComm;
struct TMeasurement;

// The three values of the status list: GPS bit, RTC bit, device time; empty strings when nothing was answered.
using TStatusTexts = std::array<std::string, 3>;

// What a view of a module needs since the last report; handed over at most 25 times a second, never ahead of a
// reply.
struct THostReport {
    bool reset = false;           // the log and the status values were emptied before what follows
    std::uint64_t first_line = 0; // the number of the first of the lines below, counted from the last reset
    std::vector<std::string> lines;
    std::vector<TExchangeEvent> events; // the events the lines were made from, in the same order
    std::optional<TStatusTexts> status; // present when the status values changed
    TModuleCounters counters;
    // A failure outside any caller's action: a reply that could not be written, a device that vanished.
    std::optional<std::string> error;
};

// A copy of a module's state at one moment.
struct TModuleState {
    bool open = false;
    QString device;
    std::uint32_t address = 1;
    bool full_answer = false;
    ByteString read, prefix, middlefix, suffix, str_time;
    double tma = 0, tmr = 0, pa = 0, qr = 0;
    TStatusTexts status;
    TModuleCounters counters;
    std::uint64_t line_count = 0; // lines logged since the last reset
};

// One emulated measuring module without any widget: the module logic on its serial port with the assembly
// time-out, the clocks, the exchange log, the status values and the counters. It lives on one thread; its members
// are called on that thread (see CallOn), but for TakeReports. Views follow it through ReportsWaiting.
class TModuleHost : public TMailboxObject, private TModuleHooks {
    Q_OBJECT

public:
    static constexpr int kTimeoutMsecs = 500;
    static constexpr int kRetryWaitMsecs = 2000;
    // The exchange log keeps its newest lines only, so that a run of days does not use up memory.
    static constexpr std::size_t kLogLineLimit = 10000;
    // Reports go out at most this often: a master polling back to back would otherwise keep the views busy.
    static constexpr int kReportMsecs = 40;
    // Reports waiting for a view that does not take them are bounded too (a minute's worth at the report rate).
    static constexpr std::size_t kOutboxLimit = 1500;

    using TWait = std::function<void(int msecs)>;

    explicit TModuleHost(QObject* parent = nullptr);
    ~TModuleHost() override;

    // The pause before the second attempt to open the port; a blocking sleep unless replaced (tests).
    void SetRetryWait(TWait wait);
    // How often reports go out at most; kReportMsecs unless a program needs them less often.
    void SetReportInterval(int msecs);

    // Once, before the first Start: empties the log and the status values, cancels a pending event.
    void Init();
    // Resets the exchange, empties the log, the status values and the counters, and opens the device. A failed
    // opening is retried once after Close and the retry wait; when that fails too, the port's error is thrown.
    void Start(const QString& device, std::uint32_t address);
    // Switches the time-out off and closes the port; buffer, flag, status and log stay as they are.
    void Stop();
    // Stops the port and every timer, so that the host can move to another thread and go: a timer that runs when
    // its object changes threads is handed over by a queued call that would be lost with the object.
    void Quiesce();
    bool IsOpen() const;

    // The module address; a request for another address is not answered.
    void SetAddress(std::uint32_t address);
    // A complete measurement: segments and pulse rates; cancels a pending event.
    void SetMeasurement(const TMeasurement& measurement);
    // The event record the next full reply with a request time carries; empty cancels it.
    void SetSuffix(const ByteString& record);

    TModuleState State();
    // The log lines numbered from..., counted from the last reset; lines older than the newest kLogLineLimit are
    // gone, so the first line given may be numbered later than asked.
    std::vector<std::string> LogLines(std::uint64_t from = 0) const;
    std::uint64_t LogLineCount() const { return lines_dropped + log.size(); }
    // Sends what is waiting for the views now instead of at the next report time.
    void ReportNow();
    // Hands a report to the views.
    void Publish(THostReport report);
    // Any thread: the reports made since the last call, oldest first.
    std::vector<THostReport> TakeReports();

    // Hands every log line made from now on also to the log files, as the given module (counted from 0); null stops
    // it. The files are switched on and off on their own; they outlive the host's use of them.
    void SetLogFiles(TExchangeLogFiles* files, int module);
    // Reports a failure outside any caller's action (see THostReport::error), at once.
    void ReportError(const std::string& text);

    // The serial component, for tests that need to reach the line.
    TSerialComm& Comm() { return *comm; }

signals:
    // Emitted on the host's thread when TakeReports has something; connect it queued to a view on another thread.
    void ReportsWaiting();

private:
    // TModuleHooks
    void WriteText(const ByteString& frame) override;
    void SwitchTimeout(bool on) override;
    TDateTime LocalNow() override;
    std::int64_t MonotonicMsecs() override;
    void Exchanged(const TExchangeEvent& event) override;
    void StatusChanged(const std::optional<TRequestStatus>& status) override;

    void HandleReceived();
    void HandleBreak();
    void HandleTimeout();
    void HandleLostDevice(const QString& text);
    void RunReporting(const std::function<void()>& action);
    void ClearLog();
    void ScheduleReport();
    TStatusTexts StatusTexts();

    TModuleEngine engine;
    TSerialComm* comm;
    QTimer* timeout;
    QTimer* report_timer;
    TWait retry_wait;
    TLocalClock clock;
    std::string time_separator = ":";

    TExchangeLogFiles* log_files = nullptr;
    int log_files_module = 0;

    std::deque<std::string> log;
    std::uint64_t lines_dropped = 0; // lines removed from the front of the log since the last reset
    THostReport pending;             // what the next report carries
    bool reported_once = false;
    int report_msecs = kReportMsecs;
    std::int64_t last_report_msecs = 0;

    std::mutex outbox_mutex;
    std::vector<THostReport> outbox; // reports made and not yet taken

    std::optional<TRequestStatus> request_status;
    // The device time text last made, and the locale and time it was made for.
    QLocale device_time_locale;
    std::optional<TDateTime> device_time_value;
    std::string device_time_text;
};
