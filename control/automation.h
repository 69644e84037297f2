#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "base/result.h"
#include "station/bench_control.h"

class QCommandLineParser;
class TControlServer;
class TScenarioRunner;

// The options both programs take for automation: --profile, --control, --control-token, --scenario, --log-dir,
// --seed.
struct TAutomationOptions {
    QString profile;                      // empty: the default settings
    std::optional<QString> control;       // "[ADDRESS:]PORT"
    std::optional<QString> control_token; // the option's value when given
    std::optional<QString> scenario_file;
    std::optional<QString> log_dir;    // the folder of the exchange log files
    std::optional<std::uint64_t> seed; // of the fault rules that give none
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

// The control interface and the scenario of one program, over its bench control. Prepare checks everything (the
// scenario file is read and checked whole, the interface starts listening) before anything runs; Begin starts the
// scenario.
class TAutomation : public QObject {
    Q_OBJECT

public:
    explicit TAutomation(TBenchControl& control, QObject* parent = nullptr);
    ~TAutomation() override;

    // An error when the scenario file cannot be read (Failed) or is not valid (BadInput), or when the interface
    // cannot listen (Failed: the address is in use or not this machine's; BadInput: the option or the token is
    // wrong); nothing runs then. The text is the program's message.
    TResult<void> Prepare(const TAutomationOptions& options);
    // The scenario has a "start" step: the program leaves starting the modules to it.
    bool ScenarioStartsTheModules() const { return scenario_starts; }
    // The port the interface listens on, 0 without one.
    quint16 ControlPort() const { return control_port; }
    void Begin();

signals:
    // The scenario ended with its "exit" step.
    void ExitRequested();
    // The scenario ran its last step, which was not "exit": the program goes on.
    void ScenarioFinished();
    // A step of the scenario failed: "шаг 3 (event): <the reason>".
    void StepFailed(const QString& text);

private:
    TBenchControl& control;
    std::unique_ptr<TControlServer> server;
    std::unique_ptr<TScenarioRunner> runner;
    bool scenario_starts = false;
    quint16 control_port = 0;
};
