/*
 * Turns the argument list, merged with an optional configuration file, into typed option
 * structures. A start parses twice: the bare command line first, to catch errors, answer help and
 * find the configuration path, then the merged list, from which the other options are taken. A
 * reread during the run starts from the same arguments and the path found earlier, parses once and
 * also resolves the module setup. Both routes register the same options and merge in the same way,
 * so a given input means the same in each. Failures come back as results, and the first one ends
 * the route.
 */
#include "headless/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include "headless/service_config.h"
#include "platform/usage_answer.h"
#include "station/bench.h"
#include "station/bench_settings.h"

namespace {

const QString kSaveSettings = QStringLiteral("save-settings");
const QString kConfig = QStringLiteral("config");
const QString kQuiet = QStringLiteral("quiet");

// Copies only the options that were set, so an absent one keeps its default in THeadlessOptions
// and can be told from a given one. Values stay text as typed; no range is checked here.
THeadlessOptions ModuleOptions(const QCommandLineParser& parser) {
    THeadlessOptions options;
    for (int k = 0; k < TBench::kModules; ++k) {
        // Names count from 1 and the arrays from 0: k = 0 reads port1 and address1 into element 0.
        // The names must match those AddModuleOptions registers, since Qt reports an unregistered
        // name as not set.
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

// The returned text still holds %1; AddModuleOptions puts the module number in, so each platform's
// wording needs that placeholder.
QString PortOptionText() {
#ifdef Q_OS_WIN
    return QStringLiteral("Serial port of module %1 (COM3).");
#else
    return QStringLiteral("Serial port of module %1 (ttyUSB0, /dev/ttyS1, a pseudo-terminal), or pty: a "
                          "pseudo-terminal the bench makes itself, pty:PATH with a link PATH to the master's end; or "
                          "a line over TCP: tcp:HOST:PORT (the bench connects), listen:[HOST:]PORT (it listens), "
                          "rfc2217:HOST:PORT (a device server's com-port control).");
#endif
}

// What --config says about reading the file again: Windows has no signal for it.
QString ConfigOptionText() {
    const QString text = QStringLiteral("Read options from a configuration file, one \"key = value\" a line (port1, "
                                        "address1, port2, address2, control, control-token-file, log-dir, scenario, "
                                        "seed); options on the command line win.");
#ifdef Q_OS_WIN
    return text + QStringLiteral(" The file is read once, at the start.");
#else
    return text + QStringLiteral(" SIGHUP reads it again and applies the addresses and the log folder while the ports "
                                 "stay open.");
#endif
}

void AddModuleOptions(QCommandLineParser& parser) {
    for (int k = 1; k <= TBench::kModules; ++k) {
        // The last argument names a value, which makes the option require one; options registered
        // without it, such as quiet, are plain flags.
        parser.addOption({QStringLiteral("port%1").arg(k), PortOptionText().arg(k), QStringLiteral("device")});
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
    parser.addOption({kQuiet, QStringLiteral("Print only the ready lines, warnings and errors: no exchange lines, no "
                                             "scenario steps, no counters at the stop.")});
    parser.addOption({kConfig, ConfigOptionText(), QStringLiteral("file")});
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
    // The program name has to stay first because the parser skips the first element, so the
    // arguments must not be empty.
    QStringList combined{arguments.front()};
    // If the file yields --port1=COM3 and the command line has --port1=COM4, the later COM4 is
    // what value() returns.
    combined << settings.Value() << arguments.mid(1);
    return combined;
}

// Refuses a bad command line (BadInput); --help and --version end the program with 0.
TResult<void> ParseCommandLine(QCommandLineParser& parser, const QStringList& arguments) {
    // parse() only reports errors, unlike process(), which would print them and exit by itself.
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
    // Comes after both checks, so --help beside an unknown option or a stray argument gets the
    // error, not the help.
    AnswerHelpOrVersion(parser);
    return {};
}

} // namespace

TResult<TStartOptions> ReadStartOptions(const QStringList& arguments) {
    QCommandLineParser given;
    AddOptions(given);
    // Done before the file is opened, so --help works even with an unreadable configuration file.
    if (const TResult<void> parsed = ParseCommandLine(given, arguments); !parsed) {
        return parsed.Error();
    }
    // The path comes from the bare command line only; the merged list is never searched for
    // another file.
    const std::optional<QString> config =
        given.isSet(kConfig) ? std::optional<QString>(given.value(kConfig)) : std::nullopt;
    const TResult<QStringList> combined = ArgumentsWithConfig(arguments, config);
    if (!combined) {
        return combined.Error();
    }
    QCommandLineParser parser;
    AddOptions(parser);
    if (const TResult<void> parsed = ParseCommandLine(parser, combined.Value()); !parsed) {
        return parsed.Error();
    }
    TResult<TAutomationOptions> automation = ReadAutomationOptions(parser);
    if (!automation) {
        return automation.Error();
    }
    // The values follow the field order of TStartOptions; the last two are both bool, so swapping
    // them would still compile. Saving is only requested here, not carried out.
    return TStartOptions{ModuleOptions(parser), std::move(automation).Value(), config, parser.isSet(kSaveSettings),
                         parser.isSet(kQuiet)};
}

TResult<TRunSettings> ReadRunSettings(const QStringList& arguments, const std::optional<QString>& config) {
    const TResult<QStringList> combined = ArgumentsWithConfig(arguments, config);
    if (!combined) {
        return combined.Error();
    }
    QCommandLineParser parser;
    AddOptions(parser);
    // Help and version are not answered here, so a reread does not end the running program through
    // them.
    if (!parser.parse(combined.Value())) {
        return MakeError(TErrorKind::BadInput, parser.errorText().toStdString());
    }
    TResult<TAutomationOptions> automation = ReadAutomationOptions(parser);
    if (!automation) {
        return automation.Error();
    }
    // Reached only once the automation options are accepted. Options not given stay unset in the
    // first argument, beside the profile's settings in the second.
    TResult<THeadlessSetup> setup = ResolveSetup(ModuleOptions(parser), ReadBenchSettings());
    if (!setup) {
        return setup.Error();
    }
    return TRunSettings{std::move(setup).Value(), std::move(automation).Value(), parser.isSet(kQuiet)};
}
