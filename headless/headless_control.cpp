#include "headless/headless_control.h"

#include <cstdio>
#include <memory>

#include <QCoreApplication>
#include <QLocale>

#include <unistd.h>

#include "control/automation.h"
#include "headless/config_reload.h"
#include "headless/exchange_printer.h"
#include "headless/program_messages.h"
#include "headless/program_output.h"
#include "platform/line_address.h"
#include "platform/port_names.h"
#include "platform/serial_comm.h"
#include "platform/service_manager.h"
#include "platform/signal_reload.h"
#include "platform/signal_stop.h"

namespace {

// Log lines reach standard output in batches at most this often: a rack runs many of these programs, and each batch
// wakes the program once.
constexpr int kPrintMsecs = 1000;

QString DeviceOf(const QString& port) {
    return QString::fromStdString(PortDeviceName(port.toStdString()));
}

void PrintCounters(TBench& bench) {
    for (int k = 0; k < TBench::kModules; ++k) {
        Print(stdout, CountersLine(k + 1, bench.ModuleState(k).counters));
    }
}

// Why a port of a module that was never tried cannot be opened, or nothing when it can.
std::optional<QString> PortProblem(const QString& port) {
    TSerialComm comm;
    comm.SetDevice(DeviceOf(port));
    try {
        comm.Open();
    } catch (const TSerialError& error) {
        return QString::fromStdString(error.what());
    }
    comm.Close();
    return std::nullopt;
}

// Every port that cannot be opened, one line each: the start stopped at the first, and a second failing port
// would otherwise show only once the first is mended.
void PrintStartFailure(const THeadlessSetup& setup, const TStartResult& started) {
    const QString text = QString::fromStdString(started.Error().text);
    const std::optional<int> failed = started.FailedModule();
    if (!failed) {
        Print(stderr, text);
        return;
    }
    Print(stderr, QStringLiteral("Cannot start module %1: %2").arg(*failed + 1).arg(text));
    if (*failed == 0) {
        if (const std::optional<QString> problem = PortProblem(setup.ports[1])) {
            Print(stderr, QStringLiteral("Cannot start module 2: %1").arg(*problem));
        }
    }
}

// The bench as the window would have it at start-up, its lines printed once a second, the log folder kept.
void SetUpBench(TBench& bench, const std::optional<QString>& log_dir) {
    bench.SetReportInterval(kPrintMsecs);
    KeepLogs(bench, log_dir);
    bench.Init();
}

TNetworkInputs StartInputs(const THeadlessSetup& setup) {
    TNetworkInputs inputs = StartUpInputs(QLocale().decimalPoint().toStdString());
    inputs.method = setup.method;
    return inputs;
}

// A step is shown as it begins; the empty text that follows the last step clears the window's title only.
void ShowStep(const std::string& text) {
    if (!text.empty()) {
        PrintTimed(stdout, QString::fromStdString(text));
    }
}

// Starts the modules: a port that cannot be opened ends the program, with the exit code given back when the outcome
// comes at once, or from the event loop when a port is waited for.
std::optional<int> StartModules(THeadlessControl& control, const THeadlessSetup& setup) {
    const auto failed = std::make_shared<std::optional<int>>();
    control.Start([failed, setup](const TStartResult& started) {
        if (!started) {
            PrintStartFailure(setup, started);
            *failed = ExitCodeOf(started.Error().kind);
            QCoreApplication::exit(**failed);
        }
    });
    return *failed;
}

// The ends of a run: SIGINT or SIGTERM, or a scenario's exit step (3 when a step had failed). Either stops the
// modules, writes out what they have reported and prints their counters.
void ConnectEnds(TSignalStop& signal_stop, TAutomation& automation, TBench& bench, TExchangePrinter& printer) {
    const auto stop = [&bench, &printer](int exit_code) {
        NotifyServiceManager("STOPPING=1");
        if (bench.Running()) {
            static_cast<void>(bench.Stop());
        }
        // The lines of the last second wait for the hosts' next report: out with them now, as into the log files.
        bench.ReportNow();
        printer.Flush();
        PrintCounters(bench);
        QCoreApplication::exit(exit_code);
    };
    const auto failed_steps = std::make_shared<int>(0);
    QObject::connect(&signal_stop, &TSignalStop::StopRequested, [stop](int) { stop(kExitDone); });
    QObject::connect(&automation, &TAutomation::ExitRequested,
                     [stop, failed_steps] { stop(*failed_steps > 0 ? kExitStepFailed : kExitDone); });
    QObject::connect(&automation, &TAutomation::ScenarioFinished,
                     [] { PrintTimed(stdout, QStringLiteral("scenario finished")); });
    QObject::connect(&automation, &TAutomation::StepFailed, [failed_steps](const QString& text) {
        ++*failed_steps;
        PrintTimed(stderr, text);
    });
}

// Under a service manager, with a configuration file: SIGHUP reads it again.
std::unique_ptr<TSignalReload> WatchReload(const std::optional<QString>& config, TReload& reload) {
    if (!config) {
        return nullptr;
    }
    auto reload_signal = std::make_unique<TSignalReload>();
    QObject::connect(reload_signal.get(), &TSignalReload::ReloadRequested, [&reload] { reload.Run(); });
    return reload_signal;
}

} // namespace

THeadlessControl::THeadlessControl(TBench& controlled, TNetworkInputs start_inputs, const THeadlessSetup& module_setup,
                                   TStepSink step_sink)
    : TStationControl(controlled, std::move(start_inputs), module_setup.ports, module_setup.addresses,
                      std::move(step_sink)),
      setup(module_setup) {}

void THeadlessControl::SetAddress(int index, std::uint32_t address) {
    setup.addresses.at(static_cast<std::size_t>(index)) = address;
    TStationControl::SetAddress(index, address);
}

void THeadlessControl::DoStart(TBench::TStartDone done) {
    TStationControl::DoStart([this, done = std::move(done)](const TStartResult& started) {
        if (started && !ready_shown) {
            ready_shown = true;
            ShowReady();
        }
        done(started);
    });
}

void THeadlessControl::ShowReady() {
    const TBenchView view = View();
    for (std::size_t k = 0; k < setup.ports.size(); ++k) {
        // A line the bench made itself is named with the end its master opens.
        const QString& master_path = view.modules.at(k).master_path;
        const QString line = master_path.isEmpty() ? DeviceOf(setup.ports[k])
                             : IsNetworkEntry(setup.ports[k].toStdString())
                                 ? QStringLiteral("%1 (listening on %2)").arg(setup.ports[k], master_path)
                                 : QStringLiteral("%1 (the master's end: %2)").arg(setup.ports[k], master_path);
        PrintReady(QStringLiteral("module %1: %2, address %3").arg(k + 1).arg(line).arg(setup.addresses[k]));
    }
    if (control_url) {
        PrintReady(QStringLiteral("control: %1").arg(*control_url));
    }
    if (ready_hook) {
        ready_hook();
    }
    // A service manager waits for this before it counts the program as started.
    NotifyServiceManager("READY=1\nSTATUS=Both modules answer on their ports.");
}

void KeepLogs(TBench& bench, const std::optional<QString>& folder) {
    if (!folder) {
        return;
    }
    if (const TResult<void> kept = bench.SetLogFolder(*folder); !kept) {
        Print(stderr, QString::fromStdString(kept.Error().text));
    }
}

bool ExchangeLinesShown(const TBench& bench, bool quiet) {
    return !quiet && (!StreamGoesToJournal(stdout) || bench.LogFolder().isEmpty());
}

int RunHeadless(const TRunSettings& settings, const QStringList& arguments, const std::optional<QString>& config) {
    TRunSettings current = settings;
    // Every line of the run goes through one output that never waits for its reader; made first, it goes last,
    // once what waits in it is written.
    TProgramOutput output(STDOUT_FILENO, STDERR_FILENO, JournalPrefix(stdout, TLogPriority::Warning));
    const TOutputRoute route(output, current.quiet);
    // SIGINT and SIGTERM are caught before the ports open: from then on a master may be talking, and a stop must
    // always close the ports, print the counters and write out the log files. What arrives before the event loop
    // runs waits for it.
    TSignalStop signal_stop;
    TBench bench(TBench::TThreads::Own);
    SetUpBench(bench, current.automation.log_dir);
    THeadlessControl control(bench, StartInputs(current.setup), current.setup, ShowStep);
    control.SetNetwork({}); // the start-up Apply, as the window makes it
    TExchangePrinter printer(bench, output);
    printer.ShowLines(ExchangeLinesShown(bench, current.quiet));

    TAutomation automation(control);
    if (const TResult<void> prepared = automation.Prepare(current.automation); !prepared) {
        return Refuse(prepared.Error());
    }
    if (const std::optional<QString> url = automation.ControlBaseUrl()) {
        control.SetControlUrl(*url + QStringLiteral("/api/v1"));
    }
    control.SetReadyHook([&automation] { automation.ModulesReady(); });
    QObject::connect(&automation, &TAutomation::ReadyFileFailed, [](const QString& text) { Print(stderr, text); });
    if (!automation.ScenarioStartsTheModules()) {
        if (const std::optional<int> failed = StartModules(control, current.setup)) {
            return *failed;
        }
    }
    ConnectEnds(signal_stop, automation, bench, printer);
    TReload reload(current, arguments, config.value_or(QString()), control, printer);
    const std::unique_ptr<TSignalReload> reload_signal = WatchReload(config, reload);
    // The event loop feeds the service manager's watchdog.
    TServiceWatchdog watchdog;
    watchdog.Start();
    automation.Begin();
    return QCoreApplication::exec();
}
