#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>

#include "base/result.h"
#include "model/method_result.h"
#include "module/event_record.h"
#include "module/fault_rules.h"
#include "station/module_outbox.h"
#include "station/module_report.h"

class QThread;
class TExchangeLogFiles;
class TModuleHost;

// The network as the operator sets it: the method and the texts of its inputs, as typed.
struct TNetworkInputs {
    enum TMethod : int { kLoadMethod = 0, kCurrentMethod = 1 };

    int method = kLoadMethod;
    TGridTexts grid_u;  // load method: line voltages, [column][row]
    TGridTexts grid_r;  // load method: impedances
    TGridTexts grid_u1; // current method: line voltages
    TGridTexts grid_i1; // current method: currents
    std::string frequency_whole = "50";
    std::string frequency_hundredths = "00";
    std::string constant = "500"; // pulses per kWh
    bool no_phase_data = false;
    std::string decimal_separator = ".";

    // The whole hertz, the decimal separator and the hundredths, joined.
    std::string FrequencyText() const;
};

// The inputs a window shows at start-up.
TNetworkInputs StartUpInputs(std::string decimal_separator);

// What one Apply gave: the parameter log, the results table, the phasors handed to each module, and the error
// that stopped it (empty after a complete run).
struct TApplyResult {
    std::vector<std::string> log;
    TResultCells cells;
    std::vector<TModuleValues> modules; // module 1, then module 2; empty when the method itself failed
    std::string error;
    std::vector<TNamedPhasor> phasors; // the network's voltages and currents; empty when the method failed
    std::int32_t meter_constant = 0;   // pulses per kWh (kvarh) the modules' pulse rates were set with
};

// Where each module listens: the device its port opens and its address.
struct TModulePort {
    QString device;
    std::uint32_t address = 1;
};

// What a Start ended with: success, or its error and, when a module's port failed, that module. A callback that
// needs no more than the outcome takes it as the TResult<void> it is.
class [[nodiscard]] TStartResult : public TResult<void> {
public:
    TStartResult() = default;
    // NOLINTNEXTLINE(google-explicit-constructor): an error is a failed Start
    TStartResult(TError failure, std::optional<int> failed_module = std::nullopt)
        : TResult<void>(std::move(failure)), module(failed_module) {}

    // The module (counted from 0) whose port failed; none after a success or a Start the bench refused as a whole.
    std::optional<int> FailedModule() const { return module; }

private:
    std::optional<int> module;
};

// The two emulated modules and the network they measure, and the one door into the modules' threads. Each module
// host runs on a thread of its own, so that no window, computation or error box ever holds a reply back; nothing
// but the bench holds a host. The bench's own members are called on the thread that made it. None of them waits for
// a module longer than kAnswerMsecs: what needs a busy module either answers from what the module last published
// or says that it is busy, and a Start that must wait out a reopen finishes later, without holding anything back.
class TBench : public QObject {
    Q_OBJECT

public:
    enum class TThreads { Own, Caller }; // hosts on their own threads, or on the caller's (tests)

    // The longest a call waits for a module's thread.
    static constexpr int kAnswerMsecs = 400;
    static constexpr int kModules = 2;
    static constexpr std::uint64_t kMaxFaultSeed = 4294967295;

    using TStartDone = std::function<void(const TStartResult& result)>;
    using TWait = std::function<void(int msecs)>;

    explicit TBench(TThreads threads = TThreads::Own, QObject* parent = nullptr);
    ~TBench() override;

    // A module's state read on its thread now, after everything asked of it before; a Busy error naming the module
    // and what it is busy with when it cannot answer within kAnswerMsecs.
    TResult<TModuleState> FreshModuleState(int index);
    // A module's state as it was last published (after its last action or report); never waits.
    TModuleState LastState(int index) const;
    // The state now when the module can answer in time, otherwise as last published.
    TModuleState ModuleState(int index);
    // The exchange log from a line number on, and the number of lines logged; never waits.
    TLogSlice LogSlice(int index, std::uint64_t from = 0) const;
    // The lines alone.
    std::vector<std::string> LogLines(int index, std::uint64_t from = 0) const { return LogSlice(index, from).lines; }
    // The exchanges the log's lines from a number on were made from; never waits.
    TEventSlice LogEvents(int index, std::uint64_t from = 0) const;
    // A module's reply latencies since its Start (see TReplyLatency); never waits.
    TLatencyHistogram ReplyLatency(int index) const;
    // What a module hands its views: reports (any thread) and the signal that says some are waiting.
    TModuleOutbox& Outbox(int index) { return *outboxes.at(static_cast<std::size_t>(index)); }

    // Once, before the first Start: both hosts empty their logs and status values.
    void Init();

    // Computes the network by the method the inputs name and hands module 1 and then module 2 their values. An
    // error stops it where it arose: a module takes new values only when its own encoding completed, so an error
    // of the method leaves both modules as they were. A busy module takes its values as soon as it is free, before
    // anything asked of it later.
    TApplyResult Apply(const TNetworkInputs& inputs);
    // What Apply would give for the inputs, with the log, table and error it would show, changing nothing: no
    // module, no last inputs or result.
    TApplyResult Trial(const TNetworkInputs& inputs) const;
    const TNetworkInputs& LastInputs() const { return last_inputs; }
    const TApplyResult& LastResult() const { return last_result; }

    // Stores an event record in the module of the phase pair (AB: module 1, BC: module 2).
    void ArmEvent(TEventPhase phase, TEventKind kind, std::int32_t duration, std::int32_t extremum);
    // The rule of the event button: only while running, with whole numbers duration >= 1 and extremum >= 0.
    bool EventAllowed(const std::string& duration_text, const std::string& extremum_text) const;
    // The module address; a request for another address is not answered.
    void SetAddress(int index, std::uint32_t address);

    // A module's fault rules from now on, and on every Start (each Start begins them again from the seed). A plan
    // with a problem is refused with a BadInput error naming the field ("rules[1].ms: ...") and changes nothing. An
    // empty plan makes the module answer as it always does. FaultsChanged tells every view.
    TResult<void> SetFaults(int index, const TFaultPlan& plan);
    const TFaultPlan& Faults(int index) const { return fault_plans.at(static_cast<std::size_t>(index)); }
    // The seed a plan takes when none is given: drawn at random when the bench is made, unless set (--seed). Seeds
    // run from 0 to kMaxFaultSeed, so that every program and JSON reader keeps them exact.
    void SetFaultSeed(std::uint64_t seed) { fault_seed = seed; }
    std::uint64_t FaultSeed() const { return fault_seed; }

    // Starts module 1 and then module 2; done runs on the bench's thread with the outcome, which names the module
    // that failed. When module 2 fails, module 1 is stopped again, so that both are closed and a new Start can try
    // both. When both modules answer within kAnswerMsecs, done runs before Start returns; a module that waits out
    // the reopen of its port finishes later from the event loop. Refused (in done, at once) while running or
    // starting.
    void Start(const TModulePort& module_1, const TModulePort& module_2, TStartDone done);
    // Closes both ports; refused while a Start is under way.
    TResult<void> Stop();
    bool Running() const { return running; }
    bool Starting() const { return starting; }
    // Why the bench cannot take a Start or Stop now: running, not running or starting (a Busy error naming the
    // module); none when it can.
    std::optional<TError> RefuseStart() const;
    std::optional<TError> RefuseStop() const;

    // Keeps the exchange log of both modules in files in the folder from now on (made when missing; one file per
    // module per day, see TExchangeLogFiles), or stops with an empty path. An error names the folder when it cannot
    // be made or written to; logging to disk is off then and the modules go on. A file that fails later (a full
    // disk) comes once as an error in its module's reports, and logging to disk goes off.
    TResult<void> SetLogFolder(const QString& folder);
    // The folder the logs go to, absolute; empty while they are not kept on disk (or after a failure).
    QString LogFolder() const;

    // How often the modules report at most; TModuleHost::kReportMsecs unless a program needs them less often.
    void SetReportInterval(int msecs);
    // Both modules hand what waits for the views out now (a program that ends); waits at most kAnswerMsecs each.
    void ReportNow();

    // Seams for tests and benchmarks: the pause before the second attempt to open a port (a blocking sleep unless
    // replaced), a break on a module's line, and the thread a module runs on.
    void SetRetryWait(int index, TWait wait);
    void SimulateBreak(int index);
    QThread* ModuleThread(int index) const;
    // The system's handle of a module's thread (a pthread_t on Linux), asked on that thread; to pin it to a core.
    Qt::HANDLE ModuleThreadId(int index);

signals:
    void FaultsChanged(int index);
    // Every Apply, once its modules have their values (or the error stopped it); on the bench's thread.
    void Applied(const TApplyResult& result);

private:
    TModuleHost* HostAt(int index) const;
    void StartModule(int index, std::array<TModulePort, kModules> ports, TStartDone done);
    void ModuleStarted(int index, const TResult<void>& result, const std::array<TModulePort, kModules>& ports,
                       TStartDone done);
    TError BusyError(int index) const;
    // Encodes one module's values and hands them over; its log lines and error go into the result. The module
    // takes them only when the encoding completed.
    void SetParam(const TModuleValues& values, int index, const TNetworkInputs& inputs, TApplyResult& result);

    std::array<std::unique_ptr<TModuleOutbox>, kModules> outboxes;
    std::array<TModuleHost*, kModules> hosts{};
    std::array<QThread*, kModules> threads{};
    std::unique_ptr<TExchangeLogFiles> log_files;
    std::array<TFaultPlan, kModules> fault_plans;
    std::uint64_t fault_seed = 0;
    TNetworkInputs last_inputs;
    TApplyResult last_result;
    bool running = false;
    bool starting = false;
    int starting_module = 0; // the module a Start under way waits for
};
