#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

#include "headless/command_line.h"
#include "headless/headless_options.h"
#include "station/bench.h"
#include "station/station_control.h"

// The bench of the program without a window, set up and run.

// The station control of this program: the first time both ports are open, whoever started the modules (the
// program itself or a scenario's start step), it prints where the modules listen, so that a script can tell that
// the program is ready, tells a service manager and runs the ready hook (the ready file).
class THeadlessControl : public TStationControl {
public:
    THeadlessControl(TBench& controlled, TNetworkInputs start_inputs, const THeadlessSetup& module_setup,
                     TStepSink step_sink);

    void SetControlUrl(std::optional<QString> url) { control_url = std::move(url); }
    void SetReadyHook(std::function<void()> hook) { ready_hook = std::move(hook); }
    void SetAddress(int index, std::uint32_t address);

protected:
    void DoStart(TBench::TStartDone done) override;

private:
    void ShowReady();

    THeadlessSetup setup;
    std::optional<QString> control_url;
    std::function<void()> ready_hook;
    bool ready_shown = false;
};

// Keeps the exchange logs in the folder, when one is given; a folder that cannot be written is reported and the
// modules run without it, as with a disk that fills up later.
void KeepLogs(TBench& bench, const std::optional<QString>& folder);
// The exchange lines go to the journal only while no log folder keeps them; by hand they are printed unless quiet.
bool ExchangeLinesShown(const TBench& bench, bool quiet);

// Runs the bench as the settings say until a signal or a scenario's exit: the log folder, the start-up Apply, the
// control interface and the scenario, the modules started unless the scenario starts them, SIGHUP read as a reload
// of the configuration file when there is one, the service manager's watchdog. Gives the exit code: of the error's
// kind when the interface, the scenario or a port refuses, otherwise as the run ended. arguments: the program's
// command line, read again with the configuration file on a reload.
int RunHeadless(const TRunSettings& settings, const QStringList& arguments, const std::optional<QString>& config);
