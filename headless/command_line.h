#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "base/result.h"
#include "control/automation.h"
#include "headless/headless_options.h"

// The command line of the program without a window, with the configuration file (--config) read ahead of it.

// What the program was started with.
struct TStartOptions {
    THeadlessOptions modules;
    TAutomationOptions automation;
    std::optional<QString> config; // the configuration file's path, as given
    bool save_settings = false;
    bool quiet = false; // --quiet: the ready lines, warnings and errors only
};

// What the command line and the configuration file say about a run, read again on SIGHUP.
struct TRunSettings {
    THeadlessSetup setup;
    TAutomationOptions automation;
    bool quiet = false;
};

// The command line alone first (--help, --version, --config), then with the configuration file's settings ahead of
// it, so that an option given on the command line wins. A bad command line or file content is refused with an error
// of kind BadInput, a configuration file that cannot be read with one of kind Failed. --help and --version print and
// end the program with 0.
TResult<TStartOptions> ReadStartOptions(const QStringList& arguments);

// The command line and the configuration file read again, the modules' setup resolved with the profile's settings:
// an error of kind BadInput, or Failed for a configuration file that cannot be read.
TResult<TRunSettings> ReadRunSettings(const QStringList& arguments, const std::optional<QString>& config);
