#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QLocale>
#include <QString>

#include "base/result.h"
#include "module/fault_rules.h"
#include "station/bench_control.h"

// A scenario file: what a bench is to do and when, for test automation.
//
//   {
//     "description": "any text; read by people, ignored by the program",
//     "steps": [
//       {"at": 0, "op": "start"},
//       {"at": 5, "op": "network", "body": {"method": "current", "current": {"i_a": 12, "i_c": 12}}},
//       {"at": 60, "op": "event", "body": {"kind": "sag", "phase": "AB", "duration": 50, "extremum": 7000}},
//       {"at": 90, "op": "faults", "body": {"module": 2, "seed": 7, "rules": [{"kind": "crc", "every": 10}]}},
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
// button's rule); "faults" a module's fault rules ("module": 1 or 2, and the plan of the faults operation; an empty
// "rules" removes them); "start", "stop" and "exit" take no body or an empty one. "exit" may only be the last step: it
// asks the program to end with exit code 0.
//
// "repeat" (optional) runs the steps again and again: every step but a final "exit" makes one round; round r
// (counted from 0) runs its steps at start + r * every + at. "every" is in seconds, at least 0.001 and at least the
// largest "at" of the round, so that rounds never overlap; "times" is the number of rounds in all, counting the
// first (a whole number, at least 1). Without "times" the rounds go on without end, and a final "exit" is an error,
// as it would never come. With "times", a final "exit" runs in the last round, at that round's start + its "at".
//
// The whole file is checked before anything runs; an error names the step (its number from 1 and its op) and the
// field. A cell text that is not a number is an error here (the control interface takes it with a warning).

enum class TStepOp { Network, Event, Start, Stop, Exit, Faults };

// The fault rules of one module as a step sets them; without a seed of its own, the bench's seed is taken.
struct TFaultStep {
    int module = 1; // 1 or 2
    TFaultPlan plan;
    bool seed_given = false;
};

struct TScenarioStep {
    std::int64_t at_msecs = 0;
    TStepOp op = TStepOp::Start;
    TNetworkChange network; // op Network
    TEventRequest event;    // op Event
    TFaultStep faults;      // op Faults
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

// Reads and checks a scenario file; an error is of kind BadInput. Numbers in the cells of a network body are written
// in the given locale's form, as the control interface writes them.
TResult<TScenario> ParseScenario(const QByteArray& json, const QLocale& locale);

// The op's name in the file ("network", ...).
QString StepOpName(TStepOp op);
