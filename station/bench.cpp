/*
 * Runs the modules of a station, each a TModuleHost with an outbox, on threads of their own or on
 * the bench's thread. Requests travel to a host as posted calls; what must be known even while a
 * host is busy is read from its outbox. Apply computes the network and hands each module its
 * measurement, while Trial only computes. Start opens the modules one after another and may give
 * its outcome later, through the event loop. The flags `starting` and `running` change only on the
 * bench's side and decide which requests are refused.
 */
#include "station/bench.h"

#include <chrono>
#include <condition_variable>
#include <random>

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QThread>

#include <mutex>

#include "model/current_method.h"
#include "model/load_method.h"
#include "module/measurement.h"
#include "platform/line_event_dispatcher.h"
#include "platform/serial_comm.h"
#include "station/log_files.h"
#include "station/mailbox.h"
#include "station/module_host.h"
#include "station/station_texts.h"

// A whole part of "50", a comma as separator and hundredths of "02" give "50,02".
std::string TNetworkInputs::FrequencyText() const {
    return frequency_whole + decimal_separator + frequency_hundredths;
}

// A balanced network to begin with: equal voltages 120 degrees apart and equal resistive loads.
// The first row of each grid holds its headings. What is not set here, the method and the
// frequency among them, keeps the structure's own defaults.
TNetworkInputs StartUpInputs(std::string decimal_separator) {
    TNetworkInputs inputs;
    inputs.grid_u = {{"фаза", "AB", "BC", "CA"}, {"значение", "10000", "10000", "10000"}, {"угол", "0", "-120", "120"}};
    inputs.grid_r = {{"фаза", "A", "B", "C"}, {"значение", "577", "577", "577"}, {"угол", "0", "0", "0"}};
    inputs.grid_u1 = {{"Uab", "Ubc", "угол UabUbc"}, {"10000", "10000", "-120"}};
    inputs.grid_i1 = {{"Ia", "Ic", "угол IсIа", "угол IaUab"}, {"10", "10", "120", "-30"}};
    inputs.decimal_separator = std::move(decimal_separator);
    return inputs;
}

namespace {

// How long one wait lasts before the bench looks at the outbox again.
constexpr int kStartSliceMsecs = 5;

// A module's Start that finishes on the module's thread: the bench waits for it a little while, and when that is not
// enough, the outcome comes back later through the bench's event loop.
struct TPendingStart {
    // Guards `result` and `later`, which the bench and the module's thread both touch.
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<TResult<void>> result;
    std::function<void(const TResult<void>&)> later; // set once the bench stopped waiting

    void Finish(const TResult<void>& outcome) {
        std::function<void(const TResult<void>&)> call_later;
        {
            // Storing the result and taking `later` under one lock leaves no gap: either the bench
            // finds the result, or this finds the callback, so the outcome is delivered once.
            const std::lock_guard lock(mutex);
            result = outcome;
            call_later = later;
            finished.notify_one();
        }
        // Called with the lock released, so the callback may take its time without holding up the
        // bench.
        if (call_later) {
            call_later(outcome);
        }
    }
};

} // namespace

TBench::TBench(TThreads mode, QObject* parent) : QObject(parent), fault_seed(std::random_device{}()) {
    // A file that fails reaches the views as any failure outside an action does: in its module's reports.
    log_files = std::make_unique<TExchangeLogFiles>(kModules, [this](int module, const std::string& text) {
        TModuleHost* host = hosts[static_cast<std::size_t>(module)];
        PostTo(host, [host, text] { host->ReportError(text); });
    });
    for (int k = 0; k < kModules; ++k) {
        const auto index = static_cast<std::size_t>(k);
        // The host works on this outbox, so it is made first and must outlive it; the destructor
        // deletes the hosts in its body, before the members go.
        outboxes[index] = std::make_unique<TModuleOutbox>();
        // Made without a parent, because Qt refuses to move an object that has one to another
        // thread.
        auto* host = new TModuleHost(*outboxes[index]);
        host->setObjectName(QStringLiteral("Module_%1").arg(k + 1));
        if (mode == TThreads::Own) {
            auto* thread = new QThread;
            thread->setObjectName(QStringLiteral("Module_%1").arg(k + 1));
            // The line's own wake-up: one poll, then straight to the handler.
            if (QAbstractEventDispatcher* dispatcher = MakeLineEventDispatcher()) {
                // Qt takes a dispatcher only before the thread starts. With none made, the thread
                // gets Qt's usual one.
                thread->setEventDispatcher(dispatcher);
            }
            host->moveToThread(thread);
            thread->start();
            threads[index] = thread;
        }
        // The slot is filled before the host learns of the log files, since their error callback
        // looks the host up here.
        hosts[index] = host;
        TExchangeLogFiles* files = log_files.get();
        CallOn(host, [host, files, k] { host->SetLogFiles(files, k); });
    }
}

TBench::~TBench() {
    // The lines logged so far reach their files; from here on the hosts' lines go nowhere, and no error is posted to
    // a host that is about to go.
    log_files->Shut();
    QThread* const here = QThread::currentThread();
    for (std::size_t k = 0; k < hosts.size(); ++k) {
        TModuleHost* host = hosts[k];
        // A host that lives on the bench's thread needs no farewell and is simply deleted below.
        if (threads[k] != nullptr) {
            // Brought home to be deleted here, once its thread has ended: its port closes with it.
            CallOn(host, [host, here] {
                host->Quiesce();
                // Qt lets an object be moved away only from the thread it lives on, hence the call
                // on the host's side.
                host->moveToThread(here);
            });
            // Deleting a QThread that still runs ends the program, so the thread is told to finish
            // and waited for first.
            threads[k]->quit();
            threads[k]->wait();
            delete threads[k];
        }
        delete host;
    }
}

TModuleHost* TBench::HostAt(int index) const {
    // An index out of range throws; -1 becomes a huge unsigned number and throws as well.
    return hosts.at(static_cast<std::size_t>(index));
}

TError TBench::BusyError(int index) const {
    // Asks the outbox, not the host, which by now has failed to answer. Idle means it was late for
    // no reason it had announced.
    switch (outboxes.at(static_cast<std::size_t>(index))->Activity()) {
    case THostActivity::Reopening:
        return MakeError(TErrorKind::Busy, station_texts::ModuleBusy(index, station_texts::kBusyReopening));
    case THostActivity::Writing:
        return MakeError(TErrorKind::Busy, station_texts::ModuleBusy(index, station_texts::kBusyWriting));
    case THostActivity::Idle:
        break;
    }
    return MakeError(TErrorKind::Busy, station_texts::ModuleBusy(index, station_texts::kBusyNotAnswering));
}

TResult<TModuleState> TBench::FreshModuleState(int index) {
    TModuleHost* host = HostAt(index);
    if (outboxes.at(static_cast<std::size_t>(index))->Activity() == THostActivity::Reopening) {
        return BusyError(index); // seconds away: no use waiting
    }
    // An empty optional means the host did not answer within kAnswerMsecs.
    std::optional<TModuleState> state = CallWithin(host, kAnswerMsecs, [host] { return host->State(); });
    if (!state) {
        return BusyError(index);
    }
    return std::move(*state);
}

TModuleState TBench::LastState(int index) const {
    return outboxes.at(static_cast<std::size_t>(index))->LastState();
}

// Always gives a state: the host's own when it answers in time, else the last one in its outbox,
// which may be older. Use FreshModuleState where the difference matters.
TModuleState TBench::ModuleState(int index) {
    TResult<TModuleState> state = FreshModuleState(index);
    return state.Ok() ? std::move(state).Value() : LastState(index);
}

TLogSlice TBench::LogSlice(int index, std::uint64_t from) const {
    return outboxes.at(static_cast<std::size_t>(index))->LogLines(from);
}

TEventSlice TBench::LogEvents(int index, std::uint64_t from) const {
    return outboxes.at(static_cast<std::size_t>(index))->LogEvents(from);
}

TLatencyHistogram TBench::ReplyLatency(int index) const {
    return outboxes.at(static_cast<std::size_t>(index))->Latency().Read();
}

// Only asks: the hosts may still be at it when this returns.
void TBench::Init() {
    for (TModuleHost* host : hosts) {
        PostTo(host, [host] { host->Init(); });
    }
}

namespace {

// The network by the method the inputs name: its log, table, module values, phasors, or its error.
TApplyResult ComputeMethod(const TNetworkInputs& inputs) {
    const std::string frequency = inputs.FrequencyText();
    TMethodResult method;
    // Any method other than kLoadMethod is computed as the current method.
    if (inputs.method == TNetworkInputs::kLoadMethod) {
        method = ComputeLoadMethod(inputs.grid_u, inputs.grid_r, frequency, inputs.decimal_separator);
    } else {
        method = ComputeCurrentMethod(inputs.grid_u1, inputs.grid_i1, frequency, inputs.decimal_separator);
    }
    return TApplyResult{method.log,   method.cells,   method.modules,
                        method.error, method.phasors, MeterConstant(inputs.constant)};
}

// What one module is handed for its values.
TMeasurement EncodeFor(const TModuleValues& values, const TNetworkInputs& inputs) {
    return EncodeMeasurement(values.phase, values.p, values.q, values.u, values.i, inputs.FrequencyText(),
                             inputs.constant, inputs.no_phase_data, inputs.decimal_separator);
}

} // namespace

TApplyResult TBench::Apply(const TNetworkInputs& inputs) {
    // Kept even when the computation fails, unlike the measurements, which are sent only without
    // an error.
    last_inputs = inputs;
    TApplyResult result = ComputeMethod(inputs);
    // The first error ends the loop, whether it came from the method or from encoding a module's
    // values.
    for (std::size_t k = 0; result.error.empty() && k < result.modules.size() && k < hosts.size(); ++k) {
        SetParam(result.modules[k], static_cast<int>(k), inputs, result);
    }
    // Stored before the signal, so that a slot asking the bench finds the new result. The signal
    // goes out for a failed result too, with its error inside.
    last_result = result;
    emit Applied(result);
    return result;
}

// The same computation, encoding and log as Apply, but nothing is posted, kept or announced.
TApplyResult TBench::Trial(const TNetworkInputs& inputs) const {
    TApplyResult result = ComputeMethod(inputs);
    for (std::size_t k = 0; result.error.empty() && k < result.modules.size() && k < hosts.size(); ++k) {
        const TMeasurement measurement = EncodeFor(result.modules[k], inputs);
        result.log.insert(result.log.end(), measurement.log.begin(), measurement.log.end());
        result.error = measurement.error;
    }
    return result;
}

void TBench::SetParam(const TModuleValues& values, int index, const TNetworkInputs& inputs, TApplyResult& result) {
    TMeasurement measurement = EncodeFor(values, inputs);
    // Copied before the measurement is moved into the posted call below.
    result.log.insert(result.log.end(), measurement.log.begin(), measurement.log.end());
    // Overwrites no earlier error: Apply comes here only while there is none. An error set here
    // stops its loop.
    result.error = measurement.error;
    if (result.error.empty()) {
        TModuleHost* host = HostAt(index);
        PostTo(host, [host, measurement = std::move(measurement)] { host->SetMeasurement(measurement); });
    }
}

void TBench::ArmEvent(TEventPhase phase, TEventKind kind, std::int32_t duration, std::int32_t extremum) {
    // Events of phase AB go to the first module, those of any other phase to the second.
    TModuleHost* host = HostAt(phase == TEventPhase::AB ? 0 : 1);
    PostTo(host, [host, record = MakeEventRecord(phase, kind, duration, extremum)] { host->SetSuffix(record); });
}

bool TBench::EventAllowed(const std::string& duration_text, const std::string& extremum_text) const {
    return EventButtonEnabled(running, duration_text, extremum_text);
}

void TBench::SetAddress(int index, std::uint32_t address) {
    // The host reads the address at every chunk; the operator may be typing it while requests come in.
    TModuleHost* host = HostAt(index);
    PostTo(host, [host, address] { host->SetAddress(address); });
}

TResult<void> TBench::SetFaults(int index, const TFaultPlan& plan) {
    // A plan that fails the check changes nothing: neither the kept copy nor the host, and no
    // signal is sent.
    if (const auto problem = CheckPlan(plan)) {
        return MakeError(TErrorKind::BadInput, problem->field + ": " + problem->text);
    }
    fault_plans.at(static_cast<std::size_t>(index)) = plan;
    TModuleHost* host = HostAt(index);
    PostTo(host, [host, plan] { host->SetFaults(plan); });
    // The host may not have taken the plan yet; a slot should read the bench's copy.
    emit FaultsChanged(index);
    return {};
}

std::optional<TError> TBench::RefuseStart() const {
    // Looked at before `running`, which stays false until every module is open.
    if (starting) {
        const bool reopening =
            outboxes.at(static_cast<std::size_t>(starting_module))->Activity() == THostActivity::Reopening;
        return MakeError(TErrorKind::Busy,
                         station_texts::ModuleBusy(starting_module, reopening ? station_texts::kBusyReopening
                                                                              : station_texts::kBusyStarting));
    }
    if (running) {
        return MakeError(TErrorKind::Refused, station_texts::kRunningAlready);
    }
    return std::nullopt;
}

std::optional<TError> TBench::RefuseStop() const {
    if (starting) {
        // With `starting` set, RefuseStart always returns its busy error, so Stop names the module
        // being opened in the same words.
        return RefuseStart();
    }
    if (!running) {
        return MakeError(TErrorKind::Refused, station_texts::kNotRunning);
    }
    return std::nullopt;
}

// `done` may run before this returns, on a refusal or a quick start, or later from the event loop;
// the caller must be ready for both.
void TBench::Start(const TModulePort& module_1, const TModulePort& module_2, TStartDone done) {
    if (const std::optional<TError> refusal = RefuseStart()) {
        done(*refusal);
        return;
    }
    if (SameSerialDevice(module_2.device, module_1.device)) {
        // Module 2 would find its port held by module 1 and blame another program.
        done(TStartResult(
            MakeError(TErrorKind::Failed, SameDeviceErrorText(module_2.device, 1, module_1.device).toStdString()), 1));
        return;
    }
    // Set before StartModule, which may finish the whole start, and clear the flag, before it
    // returns.
    starting = true;
    StartModule(0, {module_1, module_2}, std::move(done));
}

void TBench::StartModule(int index, std::array<TModulePort, kModules> ports, TStartDone done) {
    starting_module = index;
    TModuleHost* host = HostAt(index);
    const TModulePort port = ports.at(static_cast<std::size_t>(index));
    // Waiting for a posted call here would never end: the thread that waits is the one that would
    // have to run it.
    if (host->thread() == QThread::currentThread()) {
        host->RunPostedNow(); // hosts on the caller's thread: what was asked of them before comes first
        ModuleStarted(index, host->Start(port.device, port.address), ports, std::move(done));
        return;
    }
    // Shared with the posted call, which may finish long after this function has returned.
    auto pending = std::make_shared<TPendingStart>();
    PostTo(host, [host, port, pending] { pending->Finish(host->Start(port.device, port.address)); });
    std::unique_lock lock(pending->mutex);
    // Waits in short slices: a module that begins to wait out a reopen says so in its outbox, and waiting on for it
    // would only hold this thread back.
    const TModuleOutbox& outbox = *outboxes.at(static_cast<std::size_t>(index));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMsecs);
    while (!pending->result && outbox.Activity() != THostActivity::Reopening &&
           std::chrono::steady_clock::now() < deadline) {
        // Gives the lock up while it waits, so that Finish can store the result; a wake-up without
        // one only leads to another look at the conditions.
        pending->finished.wait_for(lock, std::chrono::milliseconds(kStartSliceMsecs));
    }
    if (pending->result) {
        const TResult<void> result = *pending->result;
        // ModuleStarted may wait for the next module or run the caller's `done`, neither of which
        // should happen under this module's lock.
        lock.unlock();
        ModuleStarted(index, result, ports, std::move(done));
        return;
    }
    // The module waits out a reopen: its outcome comes back through this thread's event loop.
    pending->later = [this, index, ports, done = std::move(done)](const TResult<void>& result) {
        // This runs on the module's thread. The queued call carries the outcome to the bench's
        // thread, where the flags belong, and Qt drops it if the bench is gone by then.
        QMetaObject::invokeMethod(
            this, [this, index, ports, done, result] { ModuleStarted(index, result, ports, done); },
            Qt::QueuedConnection);
    };
}

void TBench::ModuleStarted(int index, const TResult<void>& result, const std::array<TModulePort, kModules>& ports,
                           TStartDone done) {
    // The chain goes on only after a success: with two modules, 0 opens and leads to 1, and 1
    // opening ends the start.
    if (result.Ok() && index + 1 < kModules) {
        StartModule(index + 1, ports, std::move(done));
        return;
    }
    if (!result.Ok()) {
        // Leave every module closed, so that Stop isn't needed and Start can try both again.
        for (int k = 0; k < index; ++k) {
            TModuleHost* host = HostAt(k);
            PostTo(host, [host] { host->Stop(); });
        }
    }
    // Both flags are settled before `done` runs, so it may itself call Start or Stop.
    starting = false;
    running = result.Ok();
    done(result.Ok() ? TStartResult() : TStartResult(result.Error(), index));
}

TResult<void> TBench::Stop() {
    if (const std::optional<TError> refusal = RefuseStop()) {
        return *refusal;
    }
    for (TModuleHost* host : hosts) {
        // Not waited for: the bench counts as stopped at once, while the ports close when the
        // hosts get to it. A Start that follows runs after these calls.
        PostTo(host, [host] { host->Stop(); });
    }
    running = false;
    return {};
}

TResult<void> TBench::SetLogFolder(const QString& folder) {
    try {
        // The exception ends here, so callers see a bad folder as an ordinary failed result.
        log_files->SetFolder(folder);
    } catch (const TLogFolderError& error) {
        return MakeError(TErrorKind::Failed, error.what());
    }
    return {};
}

QString TBench::LogFolder() const {
    return log_files->Folder();
}

void TBench::SetReportInterval(int msecs) {
    for (TModuleHost* host : hosts) {
        PostTo(host, [host, msecs] { host->SetReportInterval(msecs); });
    }
}

void TBench::ReportNow() {
    for (TModuleHost* host : hosts) {
        // Hosts are asked in turn, each given up to kAnswerMsecs; one that is late is passed over
        // without an error.
        static_cast<void>(CallWithin(host, kAnswerMsecs, [host] { host->ReportNow(); }));
    }
}

void TBench::SetRetryWait(int index, TWait wait) {
    TModuleHost* host = HostAt(index);
    // `wait` is captured by reference, which holds only because CallOn returns after the call has
    // run; a posted call would outlive it.
    CallOn(host, [host, &wait] { host->SetRetryWait(std::move(wait)); });
}

void TBench::SimulateBreak(int index) {
    TModuleHost* host = HostAt(index);
    PostTo(host, [host] { host->SimulateBreak(); });
}

QThread* TBench::ModuleThread(int index) const {
    return HostAt(index)->thread();
}

Qt::HANDLE TBench::ModuleThreadId(int index) {
    TModuleHost* host = HostAt(index);
    // Qt tells a thread's id only from within that thread, so the host's thread is made to ask.
    return CallOn(host, [] { return QThread::currentThreadId(); });
}
