// The simulator without a window: both modules on their serial ports, the network at the window's start-up inputs
// until a control interface or a scenario changes it. Once both ports are open it prints one line per module (and
// the control interface's address), then the exchange log lines, prefixed with their module number, and with
// --log-dir keeps them in a file per module per day; SIGINT or SIGTERM stops both modules and prints their counters.
//
// As a system service (simulator-talven@.service) it reads its options from a configuration file (--config), tells
// systemd when both ports are open and pings its watchdog from the event loop, reads the file again on SIGHUP and
// applies what can change while the ports stay open (the addresses, the log folder), and gives each line that goes
// to the journal its priority.
//
// Exit codes (ExitCodeOf, control/automation.h): 0 stopped by a signal, by a scenario's exit step after steps that all
// succeeded, or settings saved; 1 what the machine refused: a port that cannot be opened, the control address in
// use, a scenario or configuration file that cannot be read, the profile in use by another program, settings that
// cannot be saved; 2 bad usage (an unknown option, a missing value, a bad profile name, address or seed, no ports
// given or saved, a scenario or configuration file that is not valid as written); 3 a scenario's exit step ended
// the program after a step had failed.
#include <cstdio>
#include <memory>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLocale>
#include <QTime>

#include "control/automation.h"
#include "control/control_options.h"
#include "headless/exchange_printer.h"
#include "headless/headless_options.h"
#include "headless/service_config.h"
#include "platform/desktop/profile_lock.h"
#include "platform/desktop/settings_store.h"
#include "platform/port_names.h"
#include "platform/serial_comm.h"
#include "platform/service_manager.h"
#include "platform/signal_reload.h"
#include "platform/signal_stop.h"
#include "station/log_files.h"
#include "station/station_control.h"
#include "talven_version.h"

namespace {

// Log lines reach standard output in batches at most this often: a rack runs many of these programs, and each batch
// wakes the program once.
constexpr int kPrintMsecs = 1000;

const QString kSaveSettings = QStringLiteral("save-settings");
const QString kConfig = QStringLiteral("config");

// Qt's own event dispatcher costs fewer system calls per wake-up than GLib's; a rack of these programs is woken
// hundreds of times a second. QT_NO_GLIB=0 in the environment keeps GLib's.
void PreferQtEventDispatcher() {
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) {
        qputenv("QT_NO_GLIB", "1");
    }
}

// A line on standard output is information, one on the error output an error, unless the caller says otherwise;
// the priority shows only where the line goes to the journal.
void Print(std::FILE* stream, const QString& text, std::optional<TLogPriority> priority = std::nullopt) {
    const TLogPriority level = priority.value_or(stream == stderr ? TLogPriority::Error : TLogPriority::Info);
    std::fprintf(stream, "%s%s\n", JournalPrefix(stream, level).c_str(), qUtf8Printable(text));
    std::fflush(stream);
}

// A line of the scenario's progress, with the time it was printed, as the exchange lines carry theirs.
void PrintTimed(std::FILE* stream, const QString& text) {
    Print(stream, QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz ")) + text);
}

THeadlessOptions ModuleOptions(QCommandLineParser& parser) {
    THeadlessOptions options;
    for (int k = 0; k < TBench::kModules; ++k) {
        const QString port = QStringLiteral("port%1").arg(k + 1);
        const QString address = QStringLiteral("address%1").arg(k + 1);
        if (parser.isSet(port)) {
            options.ports[static_cast<std::size_t>(k)] = parser.value(port);
        }
        if (parser.isSet(address)) {
            options.addresses[static_cast<std::size_t>(k)] = parser.value(address);
        }
    }
    return options;
}

void AddModuleOptions(QCommandLineParser& parser) {
    for (int k = 1; k <= TBench::kModules; ++k) {
        parser.addOption({QStringLiteral("port%1").arg(k),
                          QStringLiteral("Serial port of module %1 (ttyUSB0, /dev/ttyS1, a pseudo-terminal).").arg(k),
                          QStringLiteral("device")});
        parser.addOption({QStringLiteral("address%1").arg(k),
                          QStringLiteral("Address of module %1, 1 to 16777215.").arg(k), QStringLiteral("number")});
    }
    parser.addOption(
        {kSaveSettings, QStringLiteral("Write the given --port1, --port2, --address1 and --address2 into the "
                                       "profile's settings (keeping what is not given) and exit.")});
}

void AddOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Simulator Talven without a window: two emulated measuring modules answering a master on serial ports.\n"
        "Exit codes: 0 stopped (SIGINT, SIGTERM, a scenario's exit step) or settings saved; 1 a port cannot be "
        "opened, the control address is in use, the profile is in use, the settings cannot be saved or the "
        "configuration or the scenario cannot be read; 2 bad usage, or a configuration or scenario that is not "
        "valid; 3 a scenario's exit step after a failed step."));
    parser.addHelpOption();
    parser.addVersionOption();
    AddModuleOptions(parser);
    AddAutomationOptions(parser);
    parser.addOption({kConfig,
                      QStringLiteral("Read options from a configuration file, one \"key = value\" a line (port1, "
                                     "address1, port2, address2, control, control-token-file, log-dir, scenario, "
                                     "seed); options on the command line win. SIGHUP reads it again and applies the "
                                     "addresses and the log folder while the ports stay open."),
                      QStringLiteral("file")});
}

// The command line with the configuration file's settings ahead of it, so that an option given on the command
// line wins (the last value of an option given twice counts); the command line alone without --config.
TResult<QStringList> ArgumentsWithConfig(const QStringList& arguments, const std::optional<QString>& config) {
    if (!config) {
        return arguments;
    }
    TResult<QStringList> settings = ReadServiceConfig(*config);
    if (!settings) {
        return settings.Error();
    }
    QStringList combined{arguments.front()};
    combined << settings.Value() << arguments.mid(1);
    return combined;
}

// An error that ends the program before it runs: its text on the error output, a line at a time, and the exit code
// of its kind.
int Refuse(const TError& error) {
    for (const QString& line : QString::fromStdString(error.text).split(QLatin1Char('\n'))) {
        Print(stderr, line);
    }
    return ExitCodeOf(error.kind);
}

int Refuse(TErrorKind kind, const QString& text) {
    return Refuse(MakeError(kind, text.toStdString()));
}

// Refuses a bad command line (BadInput); --help and --version end the program with 0.
TResult<void> ParseCommandLine(QCommandLineParser& parser, const QStringList& arguments) {
    if (!parser.parse(arguments)) {
        return MakeError(TErrorKind::BadInput, QStringLiteral("%1\nTry '%2 --help' for the options.")
                                                   .arg(parser.errorText(), QCoreApplication::applicationName())
                                                   .toStdString());
    }
    if (!parser.positionalArguments().isEmpty()) {
        return MakeError(
            TErrorKind::BadInput,
            QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().front()).toStdString());
    }
    if (parser.isSet(QStringLiteral("help"))) {
        parser.showHelp(kExitDone);
    }
    if (parser.isSet(QStringLiteral("version"))) {
        parser.showVersion();
    }
    return {};
}

// A folder that cannot be written is reported and the modules run without it, as with a disk that fills up later.
void KeepLogs(TBench& bench, const std::optional<QString>& folder) {
    if (!folder) {
        return;
    }
    if (const TResult<void> kept = bench.SetLogFolder(*folder); !kept) {
        Print(stderr, QString::fromStdString(kept.Error().text));
    }
}

void PrintCounters(TBench& bench) {
    for (int k = 0; k < TBench::kModules; ++k) {
        Print(stdout, CountersLine(k + 1, bench.ModuleState(k).counters));
    }
}

QString DeviceOf(const QString& port) {
    return QString::fromStdString(PortDeviceName(port.toStdString()));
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

QString ControlUrl(const TAutomationOptions& options, quint16 port) {
    const auto endpoint = ParseControlEndpoint(*options.control);
    QString host = endpoint ? endpoint.Value().address.toString() : QStringLiteral("127.0.0.1");
    if (host.contains(QLatin1Char(':'))) {
        host = QLatin1Char('[') + host + QLatin1Char(']');
    }
    return QStringLiteral("http://%1:%2/api/v1").arg(host).arg(port);
}

// The station control of this program: the first time both ports are open, whoever started the modules (the
// program itself or a scenario's start step), it prints where the modules listen, so that a script can tell that
// the program is ready.
class THeadlessControl : public TStationControl {
public:
    THeadlessControl(TBench& controlled, TNetworkInputs start_inputs, const THeadlessSetup& module_setup,
                     TStepSink step_sink)
        : TStationControl(controlled, std::move(start_inputs), module_setup.ports, module_setup.addresses,
                          std::move(step_sink)),
          setup(module_setup) {}

    void SetControlUrl(std::optional<QString> url) { control_url = std::move(url); }
    void SetAddress(int index, std::uint32_t address) {
        setup.addresses.at(static_cast<std::size_t>(index)) = address;
        TStationControl::SetAddress(index, address);
    }

protected:
    void DoStart(TBench::TStartDone done) override {
        TStationControl::DoStart([this, done = std::move(done)](const TStartResult& started) {
            if (started && !ready_shown) {
                ready_shown = true;
                for (std::size_t k = 0; k < setup.ports.size(); ++k) {
                    Print(stdout, QStringLiteral("module %1: %2, address %3")
                                      .arg(k + 1)
                                      .arg(DeviceOf(setup.ports[k]))
                                      .arg(setup.addresses[k]));
                }
                if (control_url) {
                    Print(stdout, QStringLiteral("control: %1").arg(*control_url));
                }
                // A service manager waits for this before it counts the program as started.
                NotifyServiceManager("READY=1\nSTATUS=Both modules answer on their ports.");
            }
            done(started);
        });
    }

private:
    THeadlessSetup setup;
    std::optional<QString> control_url;
    bool ready_shown = false;
};

// --save-settings: the given values into the profile's settings, the store made when missing.
int SaveSettings(const THeadlessOptions& options) {
    const auto settings = SettingsToSave(options);
    if (!settings) {
        return Refuse(settings.Error());
    }
    TSettingsStore store;
    if (!store.OpenOrCreate()) {
        return Refuse(TErrorKind::Failed, QStringLiteral("Cannot create the settings file %1.").arg(store.Location()));
    }
    try {
        SaveBenchSettings(settings.Value());
    } catch (const TSettingsError&) {
        return Refuse(TErrorKind::Failed, QStringLiteral("Cannot write the settings file %1.").arg(store.Location()));
    }
    Print(stdout, QStringLiteral("settings saved: %1").arg(store.Location()));
    return kExitDone;
}

// What the command line and the configuration file say, read again on SIGHUP.
struct TRunSettings {
    THeadlessSetup setup;
    TAutomationOptions automation;
};

TResult<TRunSettings> ReadRunSettings(const QStringList& arguments, const std::optional<QString>& config) {
    const TResult<QStringList> combined = ArgumentsWithConfig(arguments, config);
    if (!combined) {
        return combined.Error();
    }
    QCommandLineParser parser;
    AddOptions(parser);
    if (!parser.parse(combined.Value())) {
        return MakeError(TErrorKind::BadInput, parser.errorText().toStdString());
    }
    TResult<TAutomationOptions> automation = ReadAutomationOptions(parser);
    if (!automation) {
        return automation.Error();
    }
    TResult<THeadlessSetup> setup = ResolveSetup(ModuleOptions(parser), ReadBenchSettings());
    if (!setup) {
        return setup.Error();
    }
    return TRunSettings{std::move(setup).Value(), std::move(automation).Value()};
}

// The exchange lines go to the journal only while no log folder keeps them; by hand they are always printed.
bool ExchangeLinesShown(const TBench& bench) {
    return !StreamGoesToJournal(stdout) || bench.LogFolder().isEmpty();
}

// SIGHUP: the configuration read again. What can change while the ports stay open is applied (the addresses, the
// log folder); what cannot (ports, control address and token, scenario, seed) is named, to take effect at the next
// start. A file that cannot be read or is not valid changes nothing.
class TReload {
public:
    TReload(TRunSettings& settings, QStringList program_arguments, QString config_path, THeadlessControl& control,
            TExchangePrinter& printer)
        : current(settings), arguments(std::move(program_arguments)), config(std::move(config_path)),
          headless_control(control), exchange_printer(printer) {}

    void Run() {
        NotifyServiceManager("RELOADING=1");
        const std::optional<QString> refusal = Apply();
        if (refusal) {
            Print(stderr, QStringLiteral("Cannot reload the configuration: %1; nothing changed.").arg(*refusal));
        }
        NotifyServiceManager(refusal ? "READY=1\nSTATUS=The configuration could not be read again; nothing changed."
                                     : "READY=1\nSTATUS=Both modules answer on their ports.");
    }

private:
    std::optional<QString> Apply() {
        const TResult<TRunSettings> read = ReadRunSettings(arguments, config);
        if (!read) {
            return QString::fromStdString(read.Error().text);
        }
        const TRunSettings& next = read.Value();
        const std::optional<QString>& log_dir = next.automation.log_dir;
        if (log_dir && log_dir != current.automation.log_dir) {
            if (const TResult<void> usable = TExchangeLogFiles::CheckFolder(*log_dir); !usable) {
                return QString::fromStdString(usable.Error().text);
            }
        }
        TBench& bench = headless_control.Bench();
        QStringList applied;
        QStringList later;
        for (std::size_t k = 0; k < next.setup.addresses.size(); ++k) {
            const std::uint32_t address = next.setup.addresses[k];
            if (address != current.setup.addresses[k]) {
                headless_control.SetAddress(static_cast<int>(k), address);
                current.setup.addresses[k] = address;
                applied << QStringLiteral("address%1 %2").arg(k + 1).arg(address);
            }
            if (next.setup.ports[k] != current.setup.ports[k]) {
                later << QStringLiteral("port%1").arg(k + 1);
            }
        }
        if (log_dir != current.automation.log_dir) {
            if (log_dir) {
                KeepLogs(bench, log_dir);
            } else {
                static_cast<void>(bench.SetLogFolder(QString()));
            }
            exchange_printer.ShowLines(ExchangeLinesShown(bench));
            current.automation.log_dir = log_dir;
            applied << QStringLiteral("log-dir %1").arg(log_dir.value_or(QStringLiteral("(none)")));
        }
        const TAutomationOptions& a = current.automation;
        const TAutomationOptions& b = next.automation;
        const std::pair<bool, const char*> kept[] = {
            {a.control != b.control, "control"},
            {a.control_token != b.control_token, "control token"},
            {a.scenario_file != b.scenario_file, "scenario"},
            {a.seed != b.seed, "seed"},
        };
        for (const auto& [changed, name] : kept) {
            if (changed) {
                later << QLatin1String(name);
            }
        }
        Print(stdout,
              QStringLiteral("configuration reloaded: %1")
                  .arg(applied.isEmpty() ? QStringLiteral("nothing to change") : applied.join(QStringLiteral(", "))),
              TLogPriority::Notice);
        if (!later.isEmpty()) {
            Print(stdout,
                  QStringLiteral("changed in the configuration, in effect when the program starts again: %1")
                      .arg(later.join(QStringLiteral(", "))),
                  TLogPriority::Warning);
        }
        return std::nullopt;
    }

    TRunSettings& current;
    QStringList arguments;
    QString config;
    THeadlessControl& headless_control;
    TExchangePrinter& exchange_printer;
};

} // namespace

int main(int argc, char* argv[]) {
    PreferQtEventDispatcher();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("simulator_talven_headless"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALVEN_VERSION));

    // The command line alone first (--help, --version, --config), then with the configuration file ahead of it.
    const QStringList arguments = QCoreApplication::arguments();
    QCommandLineParser given;
    AddOptions(given);
    if (const TResult<void> parsed = ParseCommandLine(given, arguments); !parsed) {
        return Refuse(parsed.Error());
    }
    const std::optional<QString> config =
        given.isSet(kConfig) ? std::optional<QString>(given.value(kConfig)) : std::nullopt;
    const TResult<QStringList> combined = ArgumentsWithConfig(arguments, config);
    if (!combined) {
        return Refuse(combined.Error());
    }
    QCommandLineParser parser;
    AddOptions(parser);
    if (const TResult<void> parsed = ParseCommandLine(parser, combined.Value()); !parsed) {
        return Refuse(parsed.Error());
    }
    const auto automation = ReadAutomationOptions(parser);
    if (!automation) {
        return Refuse(automation.Error());
    }
    const TAutomationOptions& automation_options = automation.Value();
    try {
        TSettingsStore::UseProfile(automation_options.profile);
    } catch (const TSettingsError&) {
        return Refuse(TErrorKind::BadInput,
                      QStringLiteral("--profile: \"%1\" is not a profile name: only Latin letters, digits, \"-\" and "
                                     "\"_\", at most 64 of them.")
                          .arg(automation_options.profile));
    }
    // One program per profile: a second one would fight the first over its ports and its settings.
    TProfileLock profile_lock;
    if (const std::optional<QString> refusal = profile_lock.Take()) {
        return Refuse(TErrorKind::Failed, *refusal);
    }
    if (parser.isSet(kSaveSettings)) {
        return SaveSettings(ModuleOptions(parser));
    }
    const auto resolved = ResolveSetup(ModuleOptions(parser), ReadBenchSettings());
    if (!resolved) {
        return Refuse(resolved.Error());
    }
    const THeadlessSetup& setup = resolved.Value();
    TRunSettings current{setup, automation_options};

    // SIGINT and SIGTERM are caught before the ports open: from then on a master may be talking, and a stop must
    // always close the ports, print the counters and write out the log files. What arrives before the event loop
    // runs waits for it.
    TSignalStop signal_stop;
    TBench bench(TBench::TThreads::Own);
    bench.SetReportInterval(kPrintMsecs);
    KeepLogs(bench, automation_options.log_dir);
    bench.Init();
    TNetworkInputs inputs = StartUpInputs(QLocale().decimalPoint().toStdString());
    inputs.method = setup.method;
    // A step is shown as it begins; the empty text that follows the last step clears the window's title only.
    const auto show_step = [](const std::string& text) {
        if (!text.empty()) {
            PrintTimed(stdout, QString::fromStdString(text));
        }
    };
    THeadlessControl control(bench, inputs, setup, show_step);
    control.SetNetwork({}); // the start-up Apply, as the window makes it
    TExchangePrinter printer(bench, stdout, stderr);
    printer.ShowLines(ExchangeLinesShown(bench));

    TAutomation automation_run(control);
    if (const TResult<void> prepared = automation_run.Prepare(automation_options); !prepared) {
        return Refuse(prepared.Error());
    }
    if (automation_options.control) {
        control.SetControlUrl(ControlUrl(automation_options, automation_run.ControlPort()));
    }
    // A port that cannot be opened ends the program; the outcome comes at once, or from the event loop when a port
    // is waited for.
    std::optional<int> start_failed;
    if (!automation_run.ScenarioStartsTheModules()) {
        control.Start([&start_failed, &setup](const TStartResult& started) {
            if (!started) {
                PrintStartFailure(setup, started);
                start_failed = ExitCodeOf(started.Error().kind);
                QCoreApplication::exit(*start_failed);
            }
        });
    }
    if (start_failed) {
        return *start_failed;
    }

    const auto stop = [&](int exit_code) {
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
    int failed_steps = 0;
    QObject::connect(&signal_stop, &TSignalStop::StopRequested, [&](int) { stop(kExitDone); });
    QObject::connect(&automation_run, &TAutomation::ExitRequested,
                     [&] { stop(failed_steps > 0 ? kExitStepFailed : kExitDone); });
    QObject::connect(&automation_run, &TAutomation::ScenarioFinished,
                     [] { PrintTimed(stdout, QStringLiteral("scenario finished")); });
    QObject::connect(&automation_run, &TAutomation::StepFailed, [&failed_steps](const QString& text) {
        ++failed_steps;
        PrintTimed(stderr, text);
    });
    // Under a service manager: SIGHUP reads the configuration again, and the event loop feeds the watchdog.
    std::unique_ptr<TSignalReload> reload_signal;
    TReload reload(current, arguments, config.value_or(QString()), control, printer);
    if (config) {
        reload_signal = std::make_unique<TSignalReload>();
        QObject::connect(reload_signal.get(), &TSignalReload::ReloadRequested, [&reload] { reload.Run(); });
    }
    TServiceWatchdog watchdog;
    watchdog.Start();
    automation_run.Begin();
    return QCoreApplication::exec();
}
