#include "station/bench.h"

#include <QThread>

#include "model/current_method.h"
#include "model/load_method.h"
#include "module/measurement.h"
#include "station/log_files.h"
#include "station/mailbox.h"
#include "station/module_host.h"

std::string TNetworkInputs::FrequencyText() const {
    return frequency_whole + decimal_separator + frequency_hundredths;
}

TNetworkInputs StartUpInputs(std::string decimal_separator) {
    TNetworkInputs inputs;
    inputs.grid_u = {{"фаза", "AB", "BC", "CA"}, {"значение", "10000", "10000", "10000"}, {"угол", "0", "-120", "120"}};
    inputs.grid_r = {{"фаза", "A", "B", "C"}, {"значение", "577", "577", "577"}, {"угол", "0", "0", "0"}};
    inputs.grid_u1 = {{"Uab", "Ubc", "угол UabUbc"}, {"10000", "10000", "-120"}};
    inputs.grid_i1 = {{"Ia", "Ic", "угол IсIа", "угол IaUab"}, {"10", "10", "120", "-30"}};
    inputs.decimal_separator = std::move(decimal_separator);
    return inputs;
}

TBench::TBench(TThreads mode, QObject* parent) : QObject(parent) {
    // A file that fails reaches the views as any failure outside an action does: in its module's reports.
    log_files = std::make_unique<TExchangeLogFiles>(kModules, [this](int module, const std::string& text) {
        TModuleHost* host = hosts[static_cast<std::size_t>(module)];
        PostTo(host, [host, text] { host->ReportError(text); });
    });
    for (int k = 0; k < kModules; ++k) {
        auto* host = new TModuleHost;
        host->SetLogFiles(log_files.get(), k);
        host->setObjectName(QStringLiteral("Module_%1").arg(k + 1));
        if (mode == TThreads::Own) {
            auto* thread = new QThread;
            thread->setObjectName(QStringLiteral("Module_%1").arg(k + 1));
            host->moveToThread(thread);
            thread->start();
            threads[static_cast<std::size_t>(k)] = thread;
        }
        hosts[static_cast<std::size_t>(k)] = host;
    }
}

TBench::~TBench() {
    // The lines logged so far reach their files; from here on the hosts' lines go nowhere, and no error is posted to
    // a host that is about to go.
    log_files->Shut();
    QThread* const here = QThread::currentThread();
    for (std::size_t k = 0; k < hosts.size(); ++k) {
        TModuleHost* host = hosts[k];
        if (threads[k] != nullptr) {
            // Brought home to be deleted here, once its thread has ended: its port closes with it.
            CallOn(host, [host, here] {
                host->Quiesce();
                host->moveToThread(here);
            });
            threads[k]->quit();
            threads[k]->wait();
            delete threads[k];
        }
        delete host;
    }
}

TModuleState TBench::ModuleState(int index) {
    TModuleHost* host = &Host(index);
    return CallOn(host, [host] { return host->State(); });
}

std::vector<std::string> TBench::LogLines(int index, std::uint64_t from) {
    TModuleHost* host = &Host(index);
    return CallOn(host, [host, from] { return host->LogLines(from); });
}

void TBench::Init() {
    for (TModuleHost* host : hosts) {
        CallOn(host, [host] { host->Init(); });
    }
}

TApplyResult TBench::Apply(const TNetworkInputs& inputs) {
    last_inputs = inputs;
    const std::string frequency = inputs.FrequencyText();
    TMethodResult method;
    if (inputs.method == TNetworkInputs::kLoadMethod) {
        method = ComputeLoadMethod(inputs.grid_u, inputs.grid_r, frequency, inputs.decimal_separator);
    } else {
        method = ComputeCurrentMethod(inputs.grid_u1, inputs.grid_i1, frequency, inputs.decimal_separator);
    }
    TApplyResult result{method.log,   method.cells,   method.modules,
                        method.error, method.phasors, MeterConstant(inputs.constant)};
    for (std::size_t k = 0; result.error.empty() && k < method.modules.size() && k < hosts.size(); ++k) {
        SetParam(method.modules[k], *hosts[k], inputs, result);
    }
    last_result = result;
    return result;
}

void TBench::SetParam(const TModuleValues& values, TModuleHost& module, const TNetworkInputs& inputs,
                      TApplyResult& result) {
    const TMeasurement measurement =
        EncodeMeasurement(values.phase, values.p, values.q, values.u, values.i, inputs.FrequencyText(), inputs.constant,
                          inputs.no_phase_data, inputs.decimal_separator);
    result.log.insert(result.log.end(), measurement.log.begin(), measurement.log.end());
    result.error = measurement.error;
    if (result.error.empty()) {
        TModuleHost* host = &module;
        CallOn(host, [host, &measurement] { host->SetMeasurement(measurement); });
    }
}

void TBench::ArmEvent(TEventPhase phase, TEventKind kind, std::int32_t duration, std::int32_t extremum) {
    const ByteString record = MakeEventRecord(phase, kind, duration, extremum);
    TModuleHost* host = hosts[phase == TEventPhase::AB ? 0 : 1];
    CallOn(host, [host, &record] { host->SetSuffix(record); });
}

bool TBench::EventAllowed(const std::string& duration_text, const std::string& extremum_text) const {
    return EventButtonEnabled(running, duration_text, extremum_text);
}

void TBench::Start(const TModulePort& module_1, const TModulePort& module_2) {
    TModuleHost* first = hosts[0];
    TModuleHost* second = hosts[1];
    CallOn(first, [first, &module_1] { first->Start(module_1.device, module_1.address); });
    try {
        CallOn(second, [second, &module_2] { second->Start(module_2.device, module_2.address); });
    } catch (...) {
        // Leave both modules closed, so that Stop isn't needed and Start can try both again.
        CallOn(first, [first] { first->Stop(); });
        throw;
    }
    running = true;
}

void TBench::Stop() {
    for (TModuleHost* host : hosts) {
        CallOn(host, [host] { host->Stop(); });
    }
    running = false;
}

void TBench::SetLogFolder(const QString& folder) {
    log_files->SetFolder(folder);
}

QString TBench::LogFolder() const {
    return log_files->Folder();
}
