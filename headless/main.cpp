// The simulator without a window: both modules on their serial ports, the network at the window's start-up inputs
// until a control interface or a scenario changes it. Exchange log lines go to standard output, prefixed with
// their module number, and with --log-dir into a file per module per day; SIGINT or SIGTERM stops both modules and
// prints their counters.
#include <cstdio>
#include <memory>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLocale>

#include "control/automation.h"
#include "headless/exchange_printer.h"
#include "headless/headless_options.h"
#include "platform/desktop/settings_store.h"
#include "platform/signal_stop.h"
#include "platform/system_ports.h"
#include "station/log_files.h"
#include "station/station_control.h"
#include "talven_version.h"

namespace {

constexpr int kExitBadUse = 2;
constexpr int kExitPortFailed = 1;
// Log lines reach standard output in batches at most this often: a rack runs many of these programs, and each batch
// wakes the program once.
constexpr int kPrintMsecs = 1000;

// Qt's own event dispatcher costs fewer system calls per wake-up than GLib's; a rack of these programs is woken
// hundreds of times a second. QT_NO_GLIB=0 in the environment keeps GLib's.
void PreferQtEventDispatcher() {
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) {
        qputenv("QT_NO_GLIB", "1");
    }
}

void Print(std::FILE* stream, const QString& text) {
    std::fprintf(stream, "%s\n", qUtf8Printable(text));
    std::fflush(stream);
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

} // namespace

int main(int argc, char* argv[]) {
    PreferQtEventDispatcher();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("simulator_talven_headless"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALVEN_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulator Talven without a window: two emulated measuring modules answering a master on serial ports."));
    parser.addHelpOption();
    parser.addVersionOption();
    AddModuleOptions(parser);
    AddAutomationOptions(parser);
    parser.process(application);

    const auto automation = ReadAutomationOptions(parser);
    if (!automation) {
        Print(stderr, QString::fromStdString(automation.Error().text));
        return kExitBadUse;
    }
    const TAutomationOptions& automation_options = automation.Value();
    try {
        TSettingsStore::UseProfile(automation_options.profile);
    } catch (const std::exception& error) {
        Print(stderr, QString::fromUtf8(error.what()));
        return kExitBadUse;
    }
    const auto resolved = ResolveSetup(ModuleOptions(parser), ReadBenchSettings(), SystemPortNames());
    if (!resolved) {
        Print(stderr, QString::fromStdString(resolved.Error().text));
        return kExitBadUse;
    }
    const THeadlessSetup& setup = resolved.Value();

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
    TStationControl control(bench, inputs, setup.ports, setup.addresses,
                            [](const std::string& text) { Print(stdout, QString::fromStdString(text)); });
    control.SetNetwork({}); // the start-up Apply, as the window makes it
    TExchangePrinter printer(bench, stdout, stderr);

    TAutomation automation_run(control);
    if (const auto error = automation_run.Prepare(automation_options)) {
        Print(stderr, *error);
        return kExitBadUse;
    }
    // A port that cannot be opened ends the program; the outcome comes at once, or from the event loop when a port
    // is waited for.
    bool start_failed = false;
    if (!automation_run.ScenarioStartsTheModules()) {
        control.Start([&start_failed](const TResult<void>& started) {
            if (!started) {
                Print(stderr,
                      QStringLiteral("Cannot start the modules: %1").arg(QString::fromStdString(started.Error().text)));
                start_failed = true;
                QCoreApplication::exit(kExitPortFailed);
            }
        });
    }
    if (start_failed) {
        return kExitPortFailed;
    }

    const auto stop = [&](int exit_code) {
        if (bench.Running()) {
            static_cast<void>(bench.Stop());
        }
        // The lines of the last second wait for the hosts' next report: out with them now, as into the log files.
        bench.ReportNow();
        printer.Flush();
        PrintCounters(bench);
        QCoreApplication::exit(exit_code);
    };
    QObject::connect(&signal_stop, &TSignalStop::StopRequested, [&](int) { stop(0); });
    QObject::connect(&automation_run, &TAutomation::ExitRequested, [&] { stop(0); });
    QObject::connect(&automation_run, &TAutomation::StepFailed, [](const QString& text) { Print(stderr, text); });
    automation_run.Begin();
    return QCoreApplication::exec();
}
