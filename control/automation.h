#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QHostAddress>
#include <QObject>
#include <QString>

#include "base/result.h"
#include "station/bench_control.h"

class QCommandLineParser;
class QTimer;
class TControlServer;
class TReadyFile;
class TScenarioRunner;

// The options both programs take for automation: --profile, --control, --control-token, --scenario, --log-dir,
// --seed, --ready-file.
struct TAutomationOptions {
    QString profile;                      // empty: the default settings
    std::optional<QString> control;       // "[ADDRESS:]PORT"
    std::optional<QString> control_token; // the option's value when given
    std::optional<QString> scenario_file;
    std::optional<QString> log_dir;    // the folder of the exchange log files
    std::optional<std::uint64_t> seed; // of the fault rules that give none
    std::optional<QString> ready_file; // written once the modules are open and the interface listens
};

// The exit codes of both simulator programs, with a window and without.
inline constexpr int kExitDone = 0;       // stopped, or a scenario's exit after steps that all succeeded
inline constexpr int kExitFailed = 1;     // what the machine refused: a port, the control address, a file, the profile
inline constexpr int kExitBadUse = 2;     // bad usage: an option, or a file's content, wrong as written
inline constexpr int kExitStepFailed = 3; // a scenario's exit after a step had failed

// The exit code of an error that ends a simulator program: BadInput is bad usage, every other kind something the
// machine or the bench refused. The one place where a kind becomes an exit code.
int ExitCodeOf(TErrorKind kind);

void AddAutomationOptions(QCommandLineParser& parser);
// The options as given; an error of kind BadInput when they do not go together.
TResult<TAutomationOptions> ReadAutomationOptions(const QCommandLineParser& parser);

// The control interface, the scenario and the ready file of one program, over its bench control. Prepare checks
// everything (the ready file's folder, the scenario file read and checked whole, the interface listening) before
// anything runs; Begin starts the scenario. The ready file is written the first time both modules are open, and
// removed when the object goes.
class TAutomation : public QObject {
    Q_OBJECT

public:
    explicit TAutomation(TBenchControl& control, QObject* parent = nullptr);
    ~TAutomation() override;

    // An error when the ready file's folder does not exist or cannot be written to (Failed), when the scenario file
    // cannot be read (Failed) or is not valid (BadInput), or when the interface cannot listen (Failed: the address
    // is in use or not this machine's; BadInput: the option or the token is wrong); nothing runs then. The text is
    // the program's message.
    TResult<void> Prepare(const TAutomationOptions& options);
    // The scenario has a "start" step: the program leaves starting the modules to it.
    bool ScenarioStartsTheModules() const { return scenario_starts; }
    // The port the interface listens on, 0 without one: with port 0 asked for, the one the system gave.
    quint16 ControlPort() const { return control_port; }
    // Where the interface listens, "http://127.0.0.1:8080" ("http://[::1]:8080"), or nothing without one.
    std::optional<QString> ControlBaseUrl() const;
    // Starts the scenario and, with a ready file not yet written, watches for the modules to open (the window
    // opens them when its operator says so).
    void Begin();
    // Both modules are open: writes the ready file, once, when one was asked for. A file that cannot be written is
    // told by ReadyFileFailed; the program goes on.
    void ModulesReady();

signals:
    // The scenario ended with its "exit" step.
    void ExitRequested();
    // The scenario ran its last step, which was not "exit": the program goes on.
    void ScenarioFinished();
    // A step of the scenario failed: "шаг 3 (event): <the reason>".
    void StepFailed(const QString& text);
    // The ready file could not be written: "Cannot write the ready file <path>: <the reason>".
    void ReadyFileFailed(const QString& text);

private:
    TBenchControl& control;
    std::unique_ptr<TControlServer> server;
    std::unique_ptr<TScenarioRunner> runner;
    std::unique_ptr<TReadyFile> ready_file;
    QTimer* ready_watch = nullptr; // asks whether the modules are open, until the ready file is written
    bool scenario_starts = false;
    QHostAddress control_address;
    quint16 control_port = 0;
};
