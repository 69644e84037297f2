#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

#include "control/scenario/scenario_file.h"
#include "station/bench_control.h"

class QTimer;

// Runs a scenario against a bench control on the thread it lives on; the control is used on that thread only.
// Every step is shown (ShowStep) before it runs and its outcome reported after (StepDone). A step that fails (a
// network whose method gives an error, a refused event or Start, a port that does not open) is reported and the
// scenario goes on: the steps after it may still make sense, and a test reads every outcome at the end. The
// runner never changes the bench on its own, not even at the end or at exit.
//
// Use: parse the file, make a runner, connect StepDone to a log and Finished to the end of the program (exit with
// code 0 when exit_requested), call Start and run the event loop. Late steps (a busy thread) run at once, in order. A
// slot that ends with the runner deletes it by deleteLater.
class TScenarioRunner : public QObject {
    Q_OBJECT

public:
    // A steady clock in milliseconds from an arbitrary start.
    using TClock = std::function<std::int64_t()>;

    TScenarioRunner(TScenario scenario, TBenchControl& control, QObject* parent = nullptr);
    ~TScenarioRunner() override;

    // Replaces the steady clock (tests); before Start. The timer still wakes the runner when the clock says the next
    // step is due, and RunDue can be called whenever the clock has been moved.
    void SetClock(TClock clock);

    // Takes the clock's present reading as the start. The steps run from the event loop of the runner's thread, the
    // first ones as soon as it runs, so that a program may call Start before it enters its loop.
    void Start();
    // Runs no more steps; Finished is not emitted.
    void Cancel();
    bool Active() const { return active; }

    // Runs every step whose time has come, then sets the timer to the next one; emits Finished after the last.
    void RunDue();
    // The time of the next step on the runner's clock; none when nothing is left to run.
    std::optional<std::int64_t> NextDeadline() const;
    int FailedSteps() const { return failed_steps; }

    // Where the scenario stands: the steps run so far, the next step (its number from 1 and round from 1) and how
    // many milliseconds until it is due; none of the next when nothing is left to run.
    struct TProgress {
        bool active = false;
        int steps = 0;              // in the file
        std::int64_t steps_run = 0; // since Start, over all rounds
        int failed_steps = 0;
        std::optional<int> next_step;
        std::int64_t next_round = 0;
        std::optional<std::int64_t> next_in_msecs;
    };
    TProgress Progress() const;

signals:
    // After each step: its number in the file from 1, the round from 1, its op's name, and the error text when it
    // failed.
    void StepDone(int step, qint64 round, const QString& op, bool ok, const QString& error);
    // After the last step; exit_requested when it was "exit".
    void Finished(bool exit_requested);

private:
    void RunNext();
    QString RunStep(const TScenarioStep& step);
    // Arms the step's event; an event still pending in the module is replaced, and the step's text says which.
    QString ArmEvent(const TEventRequest& event);
    void RunStart(int index, std::int64_t round);
    void EndStep(int index, std::int64_t round, TStepOp op, const QString& error);
    void Advance();
    void Finish();
    void ArmTimer(std::int64_t deadline);

    TScenario scenario;
    TBenchControl& control;
    TClock clock;
    QTimer* timer;
    std::int64_t start_msecs = 0;
    bool active = false;
    bool in_step = false; // a step that runs an event loop of its own does not let the next one in
    bool exit_reached = false;
    int next_step = 0;           // index into scenario.steps
    std::int64_t next_round = 0; // from 0
    int failed_steps = 0;
    std::int64_t steps_run = 0;
    std::string shown_step; // the text of the step under way
};
