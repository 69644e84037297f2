#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "headless/command_line.h"

class TExchangePrinter;
class THeadlessControl;

// SIGHUP: the command line and the configuration file read again. What can change while the ports stay open is
// applied (the addresses, the log folder); what cannot (ports, control address and token, scenario, seed) is named,
// to take effect at the next start. A file that cannot be read or is not valid, or a log folder that cannot be
// written, changes nothing. Each outcome is printed and told to the service manager.
class TReload {
public:
    // settings: those in force, which the reload brings up to date.
    TReload(TRunSettings& settings, QStringList program_arguments, QString config_path, THeadlessControl& control,
            TExchangePrinter& printer);

    void Run();

private:
    // The reason nothing changed, or nothing when the new settings were taken.
    std::optional<QString> Apply();
    // Each address that changed, as applied: "address1 5".
    QStringList ApplyAddresses(const TRunSettings& next);
    // The log folder, when it changed, as applied: "log-dir /x", "log-dir (none)".
    std::optional<QString> ApplyLogFolder(const TRunSettings& next);
    // What changed in the file but waits for the next start.
    QStringList ChangedLater(const TRunSettings& next) const;

    TRunSettings& current;
    QStringList arguments;
    QString config;
    THeadlessControl& headless_control;
    TExchangePrinter& exchange_printer;
};
