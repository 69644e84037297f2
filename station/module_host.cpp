#include "station/module_host.h"

#include <algorithm>
#include <utility>

#include <QThread>
#include <QTimer>

#include "module/exchange_text.h"
#include "module/measurement.h"
#include "platform/locale_text.h"
#include "platform/serial_comm.h"
#include "station/log_files.h"

// Every member runs on the host's own thread. The check costs one comparison; it is compiled in unless the build
// turns it off, and it stops the program with the member's name, so that a call through another door shows at once.
#if defined(TALVEN_THREAD_ASSERTS) || !defined(QT_NO_DEBUG)
#define ASSERT_OWN_THREAD() AssertOwnThread(static_cast<const char*>(__func__))
#else
#define ASSERT_OWN_THREAD() static_cast<void>(0)
#endif

TModuleHost::TModuleHost(TModuleOutbox& module_outbox, QObject* parent)
    : TMailboxObject(parent), engine(*this), comm(new TSerialComm(this)), timeout(new QTimer(this)),
      report_timer(new QTimer(this)), write_timer(new QTimer(this)),
      retry_wait([](int msecs) { QThread::msleep(static_cast<unsigned long>(msecs)); }), outbox(module_outbox) {
    comm->setObjectName(QStringLiteral("Comm1"));
    // Straight from the line's read to the engine: no signal dispatch on the reply path.
    comm->SetReceiveHandlers(
        {[this] { RunReporting([this] { HandleReceived(); }); }, [this] { RunReporting([this] { HandleBreak(); }); }});
    connect(comm, &TSerialComm::ErrorOccurred, this, &TModuleHost::HandleLostDevice);
    // A network line's lost or replaced connection is told as any failure on the line is; the module runs on, and a
    // request half received is dropped by the assembly time-out as ever.
    connect(comm, &TSerialComm::LineNotice, this, [this](const QString& text) { ReportError(text.toStdString()); });

    timeout->setObjectName(QStringLiteral("TimerOut"));
    timeout->setInterval(kTimeoutMsecs);
    timeout->setTimerType(Qt::PreciseTimer);
    connect(timeout, &QTimer::timeout, this, [this] { RunReporting([this] { HandleTimeout(); }); });

    // Log lines and status values reach the views after the reply has gone out, never ahead of it, and under a
    // steady stream of requests at most once per report interval.
    report_timer->setSingleShot(true);
    connect(report_timer, &QTimer::timeout, this, &TModuleHost::ReportNow);

    write_timer->setSingleShot(true);
    write_timer->setTimerType(Qt::PreciseTimer);
    connect(write_timer, &QTimer::timeout, this, [this] { RunReporting([this] { engine.WriteDue(); }); });
}

TModuleHost::~TModuleHost() {
    SettleMailbox();
    comm->disconnect(this);
    comm->Close();
}

void TModuleHost::AssertOwnThread(const char* member) const {
    if (QThread::currentThread() != thread()) {
        qFatal("TModuleHost::%s was called on thread %s, not on the module's own thread %s", member,
               qPrintable(QThread::currentThread()->objectName()), qPrintable(thread()->objectName()));
    }
}

void TModuleHost::SetReportInterval(int msecs) {
    ASSERT_OWN_THREAD();
    report_msecs = std::max(msecs, 1);
}

void TModuleHost::SetRetryWait(TWait wait) {
    ASSERT_OWN_THREAD();
    retry_wait = std::move(wait);
}

void TModuleHost::SetLogFiles(TExchangeLogFiles* files, int module) {
    ASSERT_OWN_THREAD();
    log_files = files;
    log_files_module = module;
}

void TModuleHost::Init() {
    ASSERT_OWN_THREAD();
    time_separator = LocaleTimeSeparator(QLocale());
    engine.Init();
    ClearLog();
}

TResult<void> TModuleHost::Start(const QString& device, std::uint32_t address) {
    ASSERT_OWN_THREAD();
    time_separator = LocaleTimeSeparator(QLocale());
    engine.ResetExchange();
    request_read.reset();
    outbox.Latency().Reset(); // counted since the Start, as the counters are
    ClearLog();
    try {
        comm->SetDevice(device);
        if (!TryOpen()) {
            // A port that was just released by another program may need a moment; one more attempt.
            comm->Close();
            outbox.KeepState(State());
            outbox.SetActivity(THostActivity::Reopening);
            retry_wait(kRetryWaitMsecs);
            outbox.SetActivity(THostActivity::Idle);
            comm->Open();
        }
    } catch (const TSerialError& error) {
        outbox.SetActivity(THostActivity::Idle);
        outbox.KeepState(State());
        return MakeError(TErrorKind::Failed, error.what());
    }
    engine.SetAddress(address);
    engine.StartPulses();
    outbox.KeepState(State());
    return {};
}

bool TModuleHost::TryOpen() {
    try {
        comm->Open();
        return true;
    } catch (const TSerialError&) {
        return false;
    }
}

void TModuleHost::Stop() {
    ASSERT_OWN_THREAD();
    engine.Stop();
    write_timer->stop();
    comm->Close();
    outbox.KeepState(State());
}

void TModuleHost::Quiesce() {
    ASSERT_OWN_THREAD();
    Stop();
    report_timer->stop();
}

void TModuleHost::SetAddress(std::uint32_t address) {
    ASSERT_OWN_THREAD();
    engine.SetAddress(address);
}

void TModuleHost::SetMeasurement(const TMeasurement& measurement) {
    ASSERT_OWN_THREAD();
    ApplyMeasurement(engine, measurement);
    outbox.KeepState(State());
}

void TModuleHost::SetSuffix(const ByteString& record) {
    ASSERT_OWN_THREAD();
    engine.SetSuffix(record);
    outbox.KeepState(State());
}

void TModuleHost::SetFaults(const TFaultPlan& plan) {
    ASSERT_OWN_THREAD();
    engine.SetFaults(plan);
}

void TModuleHost::SimulateBreak() {
    ASSERT_OWN_THREAD();
    RunReporting([this] { HandleBreak(); });
}

TModuleState TModuleHost::State() {
    ASSERT_OWN_THREAD();
    TModuleState state;
    state.open = comm->IsConnected();
    state.device = comm->Device();
    state.master_path = comm->MasterPath();
    state.address = engine.Address();
    state.full_answer = engine.full_answer();
    state.read = engine.read();
    state.prefix = engine.prefix();
    state.middlefix = engine.middlefix();
    state.suffix = engine.suffix();
    state.str_time = engine.str_time();
    state.tma = engine.tma();
    state.tmr = engine.tmr();
    state.pa = engine.pa();
    state.qr = engine.qr();
    state.status = StatusTexts();
    state.request = request_status;
    state.counters = engine.Counters();
    state.line_count = outbox.LogLineCount();
    return state;
}

void TModuleHost::HandleReceived() {
    request_read = std::chrono::steady_clock::now();
    comm->ReadInto(chunk);
    if (!chunk.empty()) {
        engine.ReceiveChunk(chunk);
    }
}

void TModuleHost::HandleBreak() {
    engine.Break();
}

void TModuleHost::HandleTimeout() {
    engine.Timeout();
}

void TModuleHost::HandleLostDevice(const QString& text) {
    engine.Stop(); // the port is closed: nothing more will arrive to complete a request
    write_timer->stop();
    ReportError(text.toStdString());
}

// An error in the handling of a line event (a reply that cannot be written) ends that handling where it arose;
// the log made up to there still reaches the views, and the error goes to whoever shows errors.
// A report that is due when the handling ends goes out then, on the same wake-up, after the reply.
void TModuleHost::RunReporting(const std::function<void()>& action) {
    const bool outer = handling;
    handling = true;
    try {
        action();
    } catch (const std::exception& error) {
        handling = outer;
        ReportError(error.what());
        return;
    }
    handling = outer;
    if (!outer && report_when_handled) {
        ReportNow();
    }
}

void TModuleHost::ReportError(const std::string& text) {
    ASSERT_OWN_THREAD();
    pending.error = text;
    ReportNow();
}

void TModuleHost::ClearLog() {
    outbox.ClearLog(time_separator);
    request_status.reset();
    status_changed = false;
    pending = THostReport{};
    pending.reset = true;
    pending.status = TStatusTexts{};
    ReportNow();
}

void TModuleHost::ReportNow() {
    ASSERT_OWN_THREAD();
    report_timer->stop();
    report_when_handled = false;
    last_report_msecs = ::MonotonicMsecs();
    reported_once = true;
    THostReport report = std::move(pending);
    pending = THostReport{};
    // The exchanges since the last report are copied from the log here, not one by one as they happen: the reply
    // path only records each in the log's ring. Those the ring no longer holds are gone, as from the log itself.
    TEventSlice since = outbox.LogEvents(report.first_line);
    report.events = std::move(since.events);
    report.first_line = since.count - report.events.size();
    report.time_separator = time_separator;
    if (status_changed) {
        report.status = StatusTexts();
        status_changed = false;
    }
    pending.first_line = since.count;
    report.counters = engine.Counters();
    outbox.KeepState(State());
    outbox.Publish(std::move(report));
}

void TModuleHost::ScheduleReport() {
    if (report_timer->isActive() || report_when_handled) {
        return;
    }
    const std::int64_t waited = reported_once ? ::MonotonicMsecs() - last_report_msecs : report_msecs;
    const auto wait = static_cast<int>(std::clamp<std::int64_t>(report_msecs - waited, 0, report_msecs));
    if (wait == 0 && handling) {
        report_when_handled = true;
    } else {
        report_timer->start(wait);
    }
}

TStatusTexts TModuleHost::StatusTexts() {
    if (!request_status) {
        return {};
    }
    // The master's clock counts seconds: requests within one second show the same text.
    const QLocale locale;
    if (request_status->device_time != device_time_value || locale != device_time_locale) {
        device_time_text = LocaleDateTimeText(locale, request_status->device_time).toStdString();
        device_time_value = request_status->device_time;
        device_time_locale = locale;
    }
    return {StatusBitText(request_status->gps), StatusBitText(request_status->rtc), device_time_text};
}

// ---------------------------------------------------------------------------------------------------------------
// What the module logic asks of its host

void TModuleHost::WriteText(const ByteString& frame) {
    // Marked busy while the line may keep the write waiting for room, so that callers are told why.
    outbox.SetActivity(THostActivity::Writing);
    try {
        comm->WriteText(frame);
    } catch (...) {
        outbox.SetActivity(THostActivity::Idle);
        throw;
    }
    if (request_read) {
        outbox.Latency().Add(std::chrono::steady_clock::now() - *request_read);
        request_read.reset();
    }
    outbox.SetActivity(THostActivity::Idle);
}

void TModuleHost::SwitchTimeout(bool on) {
    if (!on) {
        timeout->stop();
    } else if (!timeout->isActive()) {
        timeout->start(); // a running time-out keeps its first deadline
    }
}

TDateTime TModuleHost::LocalNow() {
    return clock.Now();
}

std::int64_t TModuleHost::MonotonicMsecs() {
    return ::MonotonicMsecs();
}

void TModuleHost::WakeAt(std::int64_t monotonic_msecs) {
    const std::int64_t wait = std::max<std::int64_t>(monotonic_msecs - ::MonotonicMsecs(), 0);
    write_timer->start(static_cast<int>(wait));
}

void TModuleHost::Exchanged(const TExchangeEvent& event) {
    // Only the event is kept: its log line is made when a view, the control interface, the log files or the
    // standard output take it, on their threads.
    if (log_files != nullptr) {
        log_files->Append(log_files_module, event, time_separator); // queued only: the disk is written elsewhere
    }
    outbox.Record(event);
    ScheduleReport();
}

void TModuleHost::StatusChanged(const std::optional<TRequestStatus>& status) {
    if (status == request_status) {
        return; // most requests repeat the values shown
    }
    request_status = status;
    // The texts (the device time in the locale's words costs more than the reply itself) are made when the report
    // goes out, once however many requests came meanwhile.
    status_changed = true;
    ScheduleReport();
}
