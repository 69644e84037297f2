#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QLocale>
#include <QObject>
#include <QString>

#include "station/bench_control.h"

class QTimer;

// A scenario file: what a bench is to do and when, for test automation.
//
//   {
//     "description": "any text; read by people, ignored by the program",
//     "steps": [
//       {"at": 0, "op": "start"},
//       {"at": 5, "op": "network", "body": {"method": "current", "current": {"i_a": 12, "i_c": 12}}},
//       {"at": 60, "op": "event", "body": {"kind": "sag", "phase": "AB", "duration": 50, "extremum": 7000}},
//       {"at": 120, "op": "stop"},
//       {"at": 125, "op": "exit"}
//     ],
//     "repeat": {"every": 600, "times": 3}
//   }
//
// "at" is the step's time in seconds (milliseconds count) from the moment the scenario starts, on a steady clock
// that no clock adjustment moves; each step runs at start + at, whatever the steps before it took, so that times
// do not drift. Steps come in order of time; steps with equal times run in the order of the file.
//
// "op" and "body": "network" takes the body of the network operation of the control interface (a change of the
// inputs, then Apply, as the Apply button does); "event" the body of the event operation (armed under the event
// button's rule); "start", "stop" and "exit" take no body or an empty one. "exit" may only be the last step: it
// asks the program to end with exit code 0.
//
// "repeat" (optional) runs the steps again and again: every step but a final "exit" makes one round; round r
// (counted from 0) runs its steps at start + r * every + at. "every" is in seconds, at least 0.001 and at least the
// largest "at" of the round, so that rounds never overlap; "times" is the number of rounds in all, counting the
// first (a whole number, at least 1). Without "times" the rounds go on without end, and a final "exit" is an error,
// as it would never come. With "times", a final "exit" runs in the last round, at that round's start + its "at".
//
// The whole file is checked before anything runs; an error names the step (its number from 1 and its op) and the
// field.

enum class TStepOp { Network, Event, Start, Stop, Exit };

struct TScenarioStep {
    std::int64_t at_msecs = 0;
    TStepOp op = TStepOp::Start;
    TNetworkChange network; // op Network
    TEventRequest event;    // op Event
};

struct TScenarioRepeat {
    std::int64_t every_msecs = 0;
    std::optional<std::int64_t> times; // rounds in all; none: without end
};

struct TScenario {
    QString description;
    std::vector<TScenarioStep> steps; // as in the file, a final exit included
    std::optional<TScenarioRepeat> repeat;

    // The steps that make a round: all but a final exit.
    int RoundSteps() const;
    bool EndsWithExit() const { return !steps.empty() && steps.back().op == TStepOp::Exit; }
};

struct TScenarioError {
    QString text;
};

using TParsedScenario = std::variant<TScenario, TScenarioError>;

// Reads and checks a scenario file. Numbers in the cells of a network body are written in the given locale's form,
// as the control interface writes them.
TParsedScenario ParseScenario(const QByteArray& json, const QLocale& locale);

// The op's name in the file ("network", ...).
QString StepOpName(TStepOp op);
// What the operator sees of a step (its number from 1, the round from 1): "шаг 3 из 7: событие Провал AB,
// длительность 50, экстремум 7000 В"; a repeating scenario names the round too ("шаг 3 из 7, круг 2 из 5: ...").
std::string StepText(const TScenario& scenario, int step, std::int64_t round);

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

signals:
    // After each step: its number in the file from 1, the round from 1, its op's name, and the error text when it
    // failed.
    void StepDone(int step, qint64 round, const QString& op, bool ok, const QString& error);
    // After the last step; exit_requested when it was "exit".
    void Finished(bool exit_requested);

private:
    void RunNext();
    QString RunStep(const TScenarioStep& step);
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
};
