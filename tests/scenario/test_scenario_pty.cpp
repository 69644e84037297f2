// A scenario on the steady clock that starts the modules on pseudo-terminals: each step reaches the running bench
// at its time, in order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "station/station_control.h"
#include "tests/module/reference_frames.h"
#include "tests/scenario/scenario_run.h"
#include "tests/support/event_pump.h"
#include "tests/support/pty_pair.h"

namespace {

using namespace reference_frames;

// Hands over only a path, so the TPtyPair behind it has to stay alive for as long as a module uses
// that port.
QString Device(const TPtyPair& pty) {
    return QString::fromStdString(pty.SlavePath());
}

// What the bench held when a step had run.
struct TAfterStep {
    // Its at_msecs comes from the test's own QElapsedTimer, not from the runner's clock, so the
    // two are compared with a millisecond of slack.
    TOutcome outcome;
    bool running = false;
    bool open = false;
    // Module 1's prefix and suffix, then module 2's suffix; a suffix is empty while that module
    // has no event pending.
    ByteString measurement_1, event_1, event_2;
};

// Drives the whole path in real time: the runner passes each step to the control, the control acts
// on the bench, and a snapshot is taken as each step reports. The checks run only after the exit,
// over the collected snapshots.
TEST(ScenarioPty, StepsReachTheRunningModulesAtTheirTimes) {
    // The lines are declared before the bench, and the bench before the control and the runner.
    // Destruction goes the other way, so nothing outlives what it was given by reference or by
    // path.
    TPtyPair line_1, line_2;
    TBench bench(TBench::TThreads::Caller);
    bench.Init();
    TStationControl control(bench, StartUpInputs("."), {Device(line_1), Device(line_2)}, {1, 2},
                            TStationControl::TStepSink());
    // Times are in seconds, so 0.05 is due 50 ms after Start. The network step comes before the
    // start so that module 1 already holds the reference measurement when it opens, and stop comes
    // before exit so that the closed state can be seen.
    TScenarioRunner runner(MustParse(R"({"steps": [
        {"at": 0, "op": "network", "body": {"method": "current"}},
        {"at": 0.05, "op": "start"},
        {"at": 0.1, "op": "event", "body": {"kind": "sag", "phase": "AB", "duration": 50, "extremum": 7000}},
        {"at": 0.15, "op": "event", "body": {"kind": "outage", "phase": "BC", "duration": 250, "extremum": 0}},
        {"at": 0.2, "op": "stop"},
        {"at": 0.25, "op": "exit"}]})"),
                           control);
    QElapsedTimer since_start;
    std::vector<TAfterStep> after;
    std::optional<bool> exit_requested;
    // The state is copied inside the handler because the next step changes the bench; read after
    // the loop, it would show only the final state.
    QObject::connect(&runner, &TScenarioRunner::StepDone,
                     [&](int step, qint64 round, const QString& op, bool ok, const QString& error) {
                         const TModuleState module_1 = bench.ModuleState(0);
                         after.push_back({{step, round, op, ok, error, since_start.elapsed()},
                                          bench.Running(),
                                          module_1.open,
                                          module_1.prefix,
                                          module_1.suffix,
                                          bench.ModuleState(1).suffix});
                     });
    QObject::connect(&runner, &TScenarioRunner::Finished, [&](bool exit) { exit_requested = exit; });
    // Started just before the runner, so an elapsed reading is at least the runner's own, apart
    // from rounding to whole milliseconds.
    since_start.start();
    runner.Start();
    // Fatal on purpose: without an exit the optional is empty and the next line would dereference
    // it.
    ASSERT_TRUE(PumpUntil([&] { return exit_requested.has_value(); }, 10000));
    EXPECT_TRUE(*exit_requested);

    const std::vector<std::int64_t> times = {0, 50, 100, 150, 200, 250};
    // Step 2 starts the modules and step 5 stops them, so the four states in between and around
    // are false, then true for steps 2 to 4, then false again.
    const std::vector<bool> running = {false, true, true, true, false, false};
    // Guards the indexing in the loop and below, which takes one snapshot for each of the six
    // steps.
    ASSERT_EQ(after.size(), times.size());
    for (std::size_t k = 0; k < after.size(); ++k) {
        SCOPED_TRACE("step " + std::to_string(k + 1));
        EXPECT_EQ(after[k].outcome.step, static_cast<int>(k) + 1);
        EXPECT_TRUE(after[k].outcome.ok) << after[k].outcome.error.toStdString();
        // Never before its time; the runner's clock counts whole milliseconds, hence the one of slack.
        EXPECT_GE(after[k].outcome.at_msecs, times[k] - 1);
        EXPECT_EQ(after[k].running, running[k]);
        EXPECT_EQ(after[k].open, running[k]);
        // Set by step 1 and expected after each later step too: starting, arming events and
        // stopping leave the measurement alone.
        EXPECT_EQ(after[k].measurement_1, kPrefixModule1);
    }
    // The phase picks the module: AB goes to module 1 at step 3 and leaves module 2 empty, then BC
    // goes to module 2 at step 4. Each record is read right after the step that armed it.
    EXPECT_TRUE(after[1].event_1.empty());
    EXPECT_EQ(after[2].event_1, MakeEventRecord(TEventPhase::AB, TEventKind::Sag, 50, 7000));
    EXPECT_TRUE(after[2].event_2.empty());
    EXPECT_EQ(after[3].event_2, MakeEventRecord(TEventPhase::BC, TEventKind::Outage, 250, 0));
}

} // namespace

// A module holds one event at a time: a second one armed before a full reply carried the first replaces it, and the
// step's text says which.
TEST(ScenarioPty, AnEventThatReplacesAPendingOneIsShownWithTheStep) {
    TPtyPair line_1, line_2;
    TBench bench(TBench::TThreads::Caller);
    bench.Init();
    std::vector<std::string> shown;
    TStationControl control(bench, StartUpInputs("."), {Device(line_1), Device(line_2)}, {1, 2},
                            [&shown](const std::string& text) { shown.push_back(text); });
    // All four steps are due at 0 and the test sends no request on either line, so the sag is
    // still pending when the outage is armed. Both name phase AB, hence the same module and a
    // replacement.
    TScenarioRunner runner(MustParse(R"({"steps": [
        {"at": 0, "op": "start"},
        {"at": 0, "op": "event", "body": {"kind": "sag", "phase": "AB", "duration": 50, "extremum": 7000}},
        {"at": 0, "op": "event", "body": {"kind": "outage", "phase": "AB", "duration": 3, "extremum": 0}},
        {"at": 0, "op": "exit"}]})"),
                           control);
    std::optional<bool> exit_requested;
    QObject::connect(&runner, &TScenarioRunner::Finished, [&](bool exit) { exit_requested = exit; });
    runner.Start();
    ASSERT_TRUE(PumpUntil([&] { return exit_requested.has_value(); }, 10000));
    EXPECT_EQ(runner.FailedSteps(), 0);
    // Expected twice: once before the step runs, then again with the replaced event added, which
    // is known only after arming.
    const std::string step_3 = "шаг 3 из 4: событие Отключение AB, длительность 3, экстремум 0 В";
    const std::vector<std::string> expected = {
        "шаг 1 из 4: Старт",
        "шаг 2 из 4: событие Провал AB, длительность 50, экстремум 7000 В",
        step_3,
        step_3 + "; заменено ожидавшее событие: Провал AB, 50 пер., 7000 В",
        "шаг 4 из 4: выход",
    };
    // Keeps begin() plus five within the vector. Texts shown after these five are allowed and not
    // compared.
    ASSERT_GE(shown.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected);
    // The scenario has no stop step, so the test stops the modules itself while the lines and the
    // list of texts still exist. The result does not matter here.
    static_cast<void>(control.Stop());
}
