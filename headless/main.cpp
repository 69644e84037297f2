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
// The command line is read in headless/command_line.*, the bench set up and run in headless/headless_control.*, a
// SIGHUP's reload made in headless/config_reload.*.
//
// Exit codes (ExitCodeOf, control/automation.h): 0 stopped by a signal, by a scenario's exit step after steps that all
// succeeded, or settings saved; 1 what the machine refused: a port that cannot be opened, the control address in
// use, a scenario or configuration file that cannot be read, the profile in use by another program, settings that
// cannot be saved; 2 bad usage (an unknown option, a missing value, a bad profile name, address or seed, no ports
// given or saved, a scenario or configuration file that is not valid as written); 3 a scenario's exit step ended
// the program after a step had failed.
#include <QCoreApplication>

#include "control/automation.h"
#include "headless/command_line.h"
#include "headless/headless_control.h"
#include "headless/program_messages.h"
#include "platform/desktop/profile_lock.h"
#include "platform/desktop/settings_store.h"
#include "station/bench_settings.h"
#include "talven_version.h"

namespace {

// Qt's own event dispatcher costs fewer system calls per wake-up than GLib's; a rack of these programs is woken
// hundreds of times a second. QT_NO_GLIB=0 in the environment keeps GLib's.
void PreferQtEventDispatcher() {
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) {
        qputenv("QT_NO_GLIB", "1");
    }
}

TResult<void> UseProfile(const QString& profile) {
    try {
        TSettingsStore::UseProfile(profile);
    } catch (const TSettingsError&) {
        return MakeError(TErrorKind::BadInput,
                         QStringLiteral("--profile: \"%1\" is not a profile name: only Latin letters, digits, \"-\" "
                                        "and \"_\", at most 64 of them.")
                             .arg(profile)
                             .toStdString());
    }
    return {};
}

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

} // namespace

int main(int argc, char* argv[]) {
    PreferQtEventDispatcher();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("simulator_talven_headless"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALVEN_VERSION));

    const QStringList arguments = QCoreApplication::arguments();
    const TResult<TStartOptions> read = ReadStartOptions(arguments);
    if (!read) {
        return Refuse(read.Error());
    }
    const TStartOptions& options = read.Value();
    if (const TResult<void> used = UseProfile(options.automation.profile); !used) {
        return Refuse(used.Error());
    }
    // One program per profile: a second one would fight the first over its ports and its settings.
    TProfileLock profile_lock;
    if (const std::optional<QString> refusal = profile_lock.Take()) {
        return Refuse(TErrorKind::Failed, *refusal);
    }
    if (options.save_settings) {
        return SaveSettings(options.modules);
    }
    const TResult<THeadlessSetup> setup = ResolveSetup(options.modules, ReadBenchSettings());
    if (!setup) {
        return Refuse(setup.Error());
    }
    return RunHeadless({setup.Value(), options.automation, options.quiet}, arguments, options.config);
}
