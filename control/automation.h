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

    // An error text when the scenario is invalid or the interface cannot listen; nothing runs then.
    std::optional<QString> Prepare(const TAutomationOptions& options);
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
