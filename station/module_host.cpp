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

TModuleHost::TModuleHost(QObject* parent)
    : TMailboxObject(parent), engine(*this), comm(new TSerialComm(this)), timeout(new QTimer(this)),
      report_timer(new QTimer(this)),
      retry_wait([](int msecs) { QThread::msleep(static_cast<unsigned long>(msecs)); }) {
    comm->setObjectName(QStringLiteral("Comm1"));
    connect(comm, &TSerialComm::RxChar, this, [this] { RunReporting([this] { HandleReceived(); }); });
    connect(comm, &TSerialComm::BreakDetected, this, [this] { RunReporting([this] { HandleBreak(); }); });
    connect(comm, &TSerialComm::ErrorOccurred, this, &TModuleHost::HandleLostDevice);

    timeout->setObjectName(QStringLiteral("TimerOut"));
    timeout->setInterval(kTimeoutMsecs);
    timeout->setTimerType(Qt::PreciseTimer);
    connect(timeout, &QTimer::timeout, this, [this] { RunReporting([this] { HandleTimeout(); }); });

    // Log lines and status values reach the views after the reply has gone out, never ahead of it, and under a
    // steady stream of requests at most once per report interval.
    report_timer->setSingleShot(true);
    connect(report_timer, &QTimer::timeout, this, &TModuleHost::ReportNow);
}

TModuleHost::~TModuleHost() {
    SettleMailbox();
    comm->disconnect(this);
    comm->Close();
}

void TModuleHost::SetReportInterval(int msecs) {
    report_msecs = std::max(msecs, 1);
}

void TModuleHost::SetRetryWait(TWait wait) {
    retry_wait = std::move(wait);
}

void TModuleHost::SetLogFiles(TExchangeLogFiles* files, int module) {
    log_files = files;
    log_files_module = module;
}

void TModuleHost::Init() {
    time_separator = LocaleTimeSeparator(QLocale());
    engine.Init();
    ClearLog();
}

void TModuleHost::Start(const QString& device, std::uint32_t address) {
    time_separator = LocaleTimeSeparator(QLocale());
    engine.ResetExchange();
    ClearLog();
    comm->SetDevice(device);
    try {
        comm->Open();
    } catch (const TSerialError&) {
        // A port that was just released by another program may need a moment; one more attempt.
        comm->Close();
        retry_wait(kRetryWaitMsecs);
        comm->Open();
    }
    engine.SetAddress(address);
    engine.StartPulses();
}

void TModuleHost::Stop() {
    engine.Stop();
    comm->Close();
}

void TModuleHost::Quiesce() {
    Stop();
    report_timer->stop();
}

bool TModuleHost::IsOpen() const {
    return comm->IsOpen();
}

void TModuleHost::SetAddress(std::uint32_t address) {
    engine.SetAddress(address);
}

void TModuleHost::SetMeasurement(const TMeasurement& measurement) {
    ApplyMeasurement(engine, measurement);
}

void TModuleHost::SetSuffix(const ByteString& record) {
    engine.SetSuffix(record);
}

TModuleState TModuleHost::State() {
    TModuleState state;
    state.open = comm->IsOpen();
    state.device = comm->Device();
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
    state.counters = engine.Counters();
    state.line_count = LogLineCount();
    return state;
}

std::vector<std::string> TModuleHost::LogLines(std::uint64_t from) const {
    const std::uint64_t skip = from > lines_dropped ? from - lines_dropped : 0;
    if (skip >= log.size()) {
        return {};
    }
    return {log.begin() + static_cast<std::ptrdiff_t>(skip), log.end()};
}

void TModuleHost::HandleReceived() {
    const ByteString chunk = comm->ReadText();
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
    ReportError(text.toStdString());
}

// An error in the handling of a line event (a reply that cannot be written) ends that handling where it arose;
// the log made up to there still reaches the views, and the error goes to whoever shows errors.
void TModuleHost::RunReporting(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        ReportError(error.what());
    }
}

void TModuleHost::ReportError(const std::string& text) {
    pending.error = text;
    ReportNow();
}

void TModuleHost::ClearLog() {
    log.clear();
    lines_dropped = 0;
    request_status.reset();
    pending = THostReport{};
    pending.reset = true;
    pending.status = TStatusTexts{};
    ReportNow();
}

void TModuleHost::ReportNow() {
    report_timer->stop();
    last_report_msecs = ::MonotonicMsecs();
    reported_once = true;
    THostReport report = std::move(pending);
    pending = THostReport{};
    pending.first_line = LogLineCount();
    report.counters = engine.Counters();
    Publish(std::move(report));
}

void TModuleHost::Publish(THostReport report) {
    {
        const std::lock_guard lock(outbox_mutex);
        if (outbox.size() >= kOutboxLimit) {
            // Nobody takes the reports: keep the newest, the way the log keeps its newest lines.
            outbox.erase(outbox.begin());
        }
        outbox.push_back(std::move(report));
    }
    emit ReportsWaiting();
}

std::vector<THostReport> TModuleHost::TakeReports() {
    std::vector<THostReport> taken;
    const std::lock_guard lock(outbox_mutex);
    taken.swap(outbox);
    return taken;
}

void TModuleHost::ScheduleReport() {
    if (report_timer->isActive()) {
        return;
    }
    const std::int64_t waited = reported_once ? ::MonotonicMsecs() - last_report_msecs : report_msecs;
    report_timer->start(static_cast<int>(std::clamp<std::int64_t>(report_msecs - waited, 0, report_msecs)));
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
    comm->WriteText(frame);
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

void TModuleHost::Exchanged(const TExchangeEvent& event) {
    std::string line = ExchangeLogLine(event, time_separator);
    if (log_files != nullptr) {
        log_files->Append(log_files_module, event.time, line); // queued only: the disk is written elsewhere
    }
    log.push_back(line);
    if (log.size() > kLogLineLimit) {
        log.pop_front();
        ++lines_dropped;
    }
    pending.lines.push_back(std::move(line));
    pending.events.push_back(event);
    if (pending.lines.size() > kLogLineLimit) {
        pending.lines.erase(pending.lines.begin());
        pending.events.erase(pending.events.begin());
        ++pending.first_line;
    }
    ScheduleReport();
}

void TModuleHost::StatusChanged(const std::optional<TRequestStatus>& status) {
    if (status == request_status) {
        return; // most requests repeat the values shown
    }
    request_status = status;
    pending.status = StatusTexts();
    ScheduleReport();
}
