#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "model/method_result.h"
#include "module/event_record.h"
#include "station/module_host.h"

class QThread;
class TExchangeLogFiles;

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

// The two emulated modules and the network they measure. Each module host runs on a thread of its own, so that
// no window, computation or error box ever holds a reply back; the bench hands them what they report by calls
// that wait for the host's thread. Its own members are called on the thread that made it.
class TBench : public QObject {
    Q_OBJECT

public:
    enum class TThreads { Own, Caller }; // hosts on their own threads, or on the caller's (tests)

    explicit TBench(TThreads threads = TThreads::Own, QObject* parent = nullptr);
    ~TBench() override;

    static constexpr int kModules = 2;
    TModuleHost& Host(int index) { return *hosts.at(static_cast<std::size_t>(index)); }
    // A module's state and log lines, read on its host's thread.
    TModuleState ModuleState(int index);
    std::vector<std::string> LogLines(int index, std::uint64_t from = 0);

    // Once, before the first Start: both hosts empty their logs and status values.
    void Init();

    // Computes the network by the method the inputs name and hands module 1 and then module 2 their values. An
    // error stops it where it arose: a module takes new values only when its own encoding completed, so an error
    // of the method leaves both modules as they were.
    TApplyResult Apply(const TNetworkInputs& inputs);
    const TNetworkInputs& LastInputs() const { return last_inputs; }
    const TApplyResult& LastResult() const { return last_result; }

    // Stores an event record in the module of the phase pair (AB: module 1, BC: module 2).
    void ArmEvent(TEventPhase phase, TEventKind kind, std::int32_t duration, std::int32_t extremum);
    // The rule of the event button: only while running, with whole numbers duration >= 1 and extremum >= 0.
    bool EventAllowed(const std::string& duration_text, const std::string& extremum_text) const;

    // Starts module 1 and then module 2. When module 2 fails, module 1 is stopped again, so that both are closed
    // and a new Start can try both; the error is thrown.
    void Start(const TModulePort& module_1, const TModulePort& module_2);
    void Stop();
    bool Running() const { return running; }

    // Keeps the exchange log of both modules in files in the folder from now on (made when missing; one file per
    // module per day, see TExchangeLogFiles), or stops with an empty path. Throws TLogFolderError, naming the
    // folder, when it cannot be made or written to; logging to disk is off then and the modules go on. A file that
    // fails later (a full disk) comes once as an error in its module's reports, and logging to disk goes off.
    void SetLogFolder(const QString& folder);
    // The folder the logs go to, absolute; empty while they are not kept on disk (or after a failure).
    QString LogFolder() const;

private:
    // Encodes one module's values and hands them over; its log lines and error go into the result. The module
    // takes them only when the encoding completed.
    void SetParam(const TModuleValues& values, TModuleHost& module, const TNetworkInputs& inputs, TApplyResult& result);

    std::array<TModuleHost*, kModules> hosts{};
    std::array<QThread*, kModules> threads{};
    std::unique_ptr<TExchangeLogFiles> log_files;
    TNetworkInputs last_inputs;
    TApplyResult last_result;
    bool running = false;
};
