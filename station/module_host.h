#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QLocale>
#include <QString>

#include "base/result.h"
#include "module/module_engine.h"
#include "platform/clock.h"
#include "station/mailbox.h"
#include "station/module_outbox.h"

class QTimer;
class TExchangeLogFiles;
class TSerialComm;
struct TMeasurement;

// One emulated measuring module without any widget: the module logic on its serial port with the assembly
// time-out, the clocks, the exchange log, the status values and the counters. It lives on one thread and its members
// run on that thread only, which each of them checks; the bench is its one door, and what other threads may read
// of it lies in its outbox. This header is the station's own: nothing outside station/ includes it.
class TModuleHost : public TMailboxObject, private TModuleHooks {
    Q_OBJECT

public:
    static constexpr int kTimeoutMsecs = kRequestTimeoutMsecs;
    static constexpr int kRetryWaitMsecs = 2000;
    // Reports go out at most this often: a master polling back to back would otherwise keep the views busy.
    static constexpr int kReportMsecs = 40;

    using TWait = std::function<void(int msecs)>;

    explicit TModuleHost(TModuleOutbox& outbox, QObject* parent = nullptr);
    ~TModuleHost() override;

    // The pause before the second attempt to open the port; a blocking sleep unless replaced (tests).
    void SetRetryWait(TWait wait);
    // How often reports go out at most; kReportMsecs unless a program needs them less often.
    void SetReportInterval(int msecs);

    // Once, before the first Start: empties the log and the status values, cancels a pending event.
    void Init();
    // Resets the exchange, empties the log, the status values and the counters, and opens the device. A failed
    // opening is retried once after Close and the retry wait; when that fails too, the port's error comes back.
    TResult<void> Start(const QString& device, std::uint32_t address);
    // Switches the time-out off and closes the port; buffer, flag, status and log stay as they are.
    void Stop();
    // Stops the port and every timer, so that the host can move to another thread and go: a timer that runs when
    // its object changes threads is handed over by a queued call that would be lost with the object.
    void Quiesce();

    // The module address; a request for another address is not answered.
    void SetAddress(std::uint32_t address);
    // A complete measurement: segments and pulse rates; cancels a pending event.
    void SetMeasurement(const TMeasurement& measurement);
    // The event record the next full reply with a request time carries; empty cancels it.
    void SetSuffix(const ByteString& record);
    // The fault rules from now on; an empty plan makes the module answer as it always does.
    void SetFaults(const TFaultPlan& plan);

    // The state as it is now; it is kept in the outbox too.
    TModuleState State();
    // Sends what is waiting for the views now instead of at the next report time.
    void ReportNow();

    // Hands every log line made from now on also to the log files, as the given module (counted from 0); null stops
    // it. The files are switched on and off on their own; they outlive the host's use of them.
    void SetLogFiles(TExchangeLogFiles* files, int module);
    // Reports a failure outside any caller's action (see THostReport::error), at once.
    void ReportError(const std::string& text);

    // As if the line had carried a break (tests: a pseudo-terminal cannot carry one).
    void SimulateBreak();

private:
    // TModuleHooks
    void WriteText(const ByteString& frame) override;
    void SwitchTimeout(bool on) override;
    TDateTime LocalNow() override;
    std::int64_t MonotonicMsecs() override;
    void WakeAt(std::int64_t monotonic_msecs) override;
    void Exchanged(const TExchangeEvent& event) override;
    void StatusChanged(const std::optional<TRequestStatus>& status) override;

    bool TryOpen();
    void HandleReceived();
    void HandleBreak();
    void HandleTimeout();
    void HandleLostDevice(const QString& text);
    void RunReporting(const std::function<void()>& action);
    void AssertOwnThread(const char* member) const;
    void ClearLog();
    void ScheduleReport();
    TStatusTexts StatusTexts();

    TModuleEngine engine;
    TSerialComm* comm;
    ByteString chunk; // the bytes just read; its buffer is reused from one read to the next
    QTimer* timeout;
    QTimer* report_timer;
    QTimer* write_timer; // a part of a reply held back by a fault is due
    TWait retry_wait;
    TLocalClock clock;
    std::string time_separator = ":";

    TExchangeLogFiles* log_files = nullptr;
    int log_files_module = 0;

    TModuleOutbox& outbox;
    THostReport pending; // what the next report carries
    bool reported_once = false;
    bool handling = false;            // inside the handling of a line event
    bool report_when_handled = false; // a report is due once that handling ends
    int report_msecs = kReportMsecs;
    std::int64_t last_report_msecs = 0;

    // When the last chunk was read: the reply written next answers the request it completed, and its latency is
    // counted from here. Cleared by that write, so that the parts of a split reply count once.
    std::optional<std::chrono::steady_clock::time_point> request_read;

    std::optional<TRequestStatus> request_status;
    bool status_changed = false; // since the last report: its texts go with the next one
    // The device time text last made, and the locale and time it was made for.
    QLocale device_time_locale;
    std::optional<TDateTime> device_time_value;
    std::string device_time_text;
};
