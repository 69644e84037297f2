// The scenario runner on a clock the test moves: each step reaches the bench at its time and in order, rounds
// repeat from the scenario's start, and a failing step is reported while the rest go on.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "station/station_control.h"
#include "tests/module/reference_frames.h"
#include "tests/scenario/scenario_run.h"
#include "tests/support/event_pump.h"

namespace {

using namespace reference_frames;

// Not zero, so a deadline counted from zero instead of from the start would fail: a step at 1 s is
// due at 1'001'000.
constexpr std::int64_t kStart = 1'000'000;

// Builds a control over a bench without usable ports and records what a runner does to them. A
// test gets its runner from Runner, calls Start, then sets now and calls RunDue; the handlers fill
// the lists that the test checks. Members are built in the order written, so the bench has to stay
// above the control that refers to it.
class ScenarioRunnerTest : public ::testing::Test {
protected:
    // The handlers and the clock keep pointers to the fixture, and the runner refers to its
    // control, so the runner must not outlive the test body that holds it.
    std::unique_ptr<TScenarioRunner> Runner(const QByteArray& json) {
        auto runner = std::make_unique<TScenarioRunner>(MustParse(json), control);
        // Reads now at each call, so assigning the member is all a test does to move time.
        runner->SetClock([this] { return now; });
        QObject::connect(runner.get(), &TScenarioRunner::StepDone,
                         [this](int step, qint64 round, const QString& op, bool ok, const QString& error) {
                             // Stored as an offset from the start, so 1500 means the step ran 1.5
                             // s into the scenario.
                             outcomes.push_back({step, round, op, ok, error, now - kStart});
                             // Goes into the same list as the shown texts, which is what lets a
                             // test check that a step was shown before it ran.
                             seen.push_back("done " + std::to_string(step));
                             // Added for failed steps as well, so segments[k] belongs to
                             // outcomes[k].
                             segments.push_back(bench.ModuleState(0).prefix);
                         });
        // A list rather than a flag: it tells no finish from a finish without exit, and would
        // reveal a second one.
        QObject::connect(runner.get(), &TScenarioRunner::Finished, [this](bool exit) { finished.push_back(exit); });
        return runner;
    }

    // Starts the runner and moves the clock to each step's time in turn; a millisecond before, nothing may run.
    void RunStepByStep(TScenarioRunner& runner) {
        runner.Start();
        EXPECT_TRUE(outcomes.empty()) << "Start ran a step itself";
        // The deadline is asked for anew on each pass, because running a step moves it; the loop
        // ends when the runner has none left. For steps at 1500 ms the clock goes to 1499, where
        // nothing may run, then to 1500.
        for (std::optional<std::int64_t> deadline; (deadline = runner.NextDeadline());) {
            const std::size_t before = outcomes.size();
            now = *deadline - 1;
            runner.RunDue();
            // A fatal failure leaves only this helper; the test that called it goes on to its own
            // checks.
            ASSERT_EQ(outcomes.size(), before) << "a step ran before its time, " << now - kStart << " ms";
            now = *deadline;
            runner.RunDue();
            // More than one step may share a deadline, so the count has to grow but not by exactly
            // one. Stopping here also prevents an endless loop on a deadline that never moves.
            ASSERT_GT(outcomes.size(), before) << "no step ran at " << now - kStart << " ms";
        }
    }

    std::vector<std::int64_t> Times() const {
        std::vector<std::int64_t> times;
        times.reserve(outcomes.size());
        for (const TOutcome& outcome : outcomes) {
            times.push_back(outcome.at_msecs);
        }
        return times;
    }

    TBench bench{TBench::TThreads::Caller};
    std::vector<std::string> seen; // what ShowStep showed and which step reported, in the order they came
    // The device paths do not exist, so a start step fails and the modules stay stopped in these
    // tests.
    TStationControl control{bench,
                            StartUpInputs("."),
                            {QStringLiteral("/dev/talven-missing-1"), QStringLiteral("/dev/talven-missing-2")},
                            {1, 2},
                            [this](const std::string& text) {
                                // Uses control and ia_when_shown, and the latter is built after
                                // the control, so this may run only once the fixture is complete,
                                // as it does when steps run.
                                seen.push_back(text);
                                ia_when_shown.push_back(CellText(control.View().inputs, TInputCell::CurrentIa));
                            }};
    std::vector<std::string> ia_when_shown; // the Ia cell as each step was shown
    std::int64_t now = kStart;
    std::vector<TOutcome> outcomes;
    std::vector<ByteString> segments; // module 1's measurement segment after each step
    std::vector<bool> finished;
};

TEST_F(ScenarioRunnerTest, StepsReachTheBenchAtTheirTimesInOrderEachShownFirst) {
    auto runner = Runner(R"({"steps": [
        {"at": 0, "op": "network", "body": {"method": "current"}},
        {"at": 1.5, "op": "network", "body": {"current": {"i_a": 20}}},
        {"at": 1.5, "op": "stop"},
        {"at": 4, "op": "event", "body": {"kind": "sag", "phase": "AB", "duration": 50, "extremum": 7000}},
        {"at": 4.25, "op": "exit"}]})");
    // The start-up state must differ from the reference; otherwise the match after step 1 would
    // prove nothing.
    ASSERT_NE(bench.ModuleState(0).prefix, kPrefixModule1);
    RunStepByStep(*runner);

    EXPECT_EQ(Times(), (std::vector<std::int64_t>{0, 1500, 1500, 4000, 4250}));
    const std::vector<std::string> expected_seen = {
        "шаг 1 из 5: сеть: метод токов",
        "done 1",
        "шаг 2 из 5: сеть: i_a = 20",
        "done 2",
        "шаг 3 из 5: Стоп",
        "done 3",
        "шаг 4 из 5: событие Провал AB, длительность 50, экстремум 7000 В",
        "done 4",
        "шаг 5 из 5: выход",
        "done 5",
    };
    EXPECT_EQ(seen, expected_seen);
    // One entry per shown text, so index 1 is step 2: the cell still reads 10 there and reads 20
    // once the step has run.
    EXPECT_EQ(ia_when_shown[1], "10"); // shown before it ran
    ASSERT_EQ(segments.size(), 5u);
    EXPECT_EQ(segments[0], kPrefixModule1); // the current method's start-up network
    EXPECT_NE(segments[1], segments[0]);    // Ia 20 A
    EXPECT_EQ(CellText(control.View().inputs, TInputCell::CurrentIa), "20");
    EXPECT_FALSE(outcomes[3].ok); // an event while the modules are stopped is refused, and reported
    EXPECT_EQ(outcomes[3].error, QStringLiteral("An event can be armed only while the modules run."));
    EXPECT_EQ(outcomes[3].op, QStringLiteral("event"));
    // Exactly one finish, with the exit flag set by the last step.
    EXPECT_EQ(finished, std::vector<bool>{true});
    EXPECT_FALSE(runner->Active());
}

TEST_F(ScenarioRunnerTest, ALateStepDoesNotShiftTheStepsAfterIt) {
    auto runner = Runner(R"({"steps": [
        {"at": 1, "op": "network", "body": {}},
        {"at": 2, "op": "network", "body": {}},
        {"at": 3, "op": "network", "body": {}}]})");
    runner->Start();
    // The clock stands at the start and the first step is due a second later, so this call runs
    // nothing.
    runner->RunDue();
    EXPECT_EQ(runner->NextDeadline(), kStart + 1000);
    now = kStart + 1700; // the thread was busy
    runner->RunDue();
    // The step due at 1000 ran at 1700, yet the next stays at 2000 and does not slip to 2700:
    // deadlines come from the start, not from the previous run.
    EXPECT_EQ(runner->NextDeadline(), kStart + 2000);
    now = kStart + 2000;
    runner->RunDue();
    now = kStart + 9000; // so busy that two deadlines passed: what is due runs at once, in order
    runner->RunDue();
    // The times recorded are when the steps ran, not when they were due: the third was due at
    // 3000.
    EXPECT_EQ(Times(), (std::vector<std::int64_t>{1700, 2000, 9000}));
    EXPECT_EQ(finished, std::vector<bool>{false}); // no exit: the program goes on
}

TEST_F(ScenarioRunnerTest, RoundsRepeatFromTheScenarioStartAndTheExitEndsTheLastOne) {
    auto runner = Runner(R"({"steps": [
        {"at": 0, "op": "network", "body": {}},
        {"at": 1, "op": "stop"},
        {"at": 1.5, "op": "exit"}],
        "repeat": {"every": 2, "times": 3}})");
    RunStepByStep(*runner);

    struct TRun {
        int step;
        qint64 round;
        std::int64_t at_msecs;
    };
    // A step is due at (round - 1) * 2000 ms plus its own time, so step 2 of round 3 falls at 4000
    // + 1000 = 5000. The exit is passed over in rounds 1 and 2 and runs only in the last, at 5500,
    // which makes seven runs.
    const std::vector<TRun> expected = {{1, 1, 0},    {2, 1, 1000}, {1, 2, 2000}, {2, 2, 3000},
                                        {1, 3, 4000}, {2, 3, 5000}, {3, 3, 5500}};
    ASSERT_EQ(outcomes.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(outcomes[k].step, expected[k].step) << "run " << k + 1;
        EXPECT_EQ(outcomes[k].round, expected[k].round) << "run " << k + 1;
        EXPECT_EQ(outcomes[k].at_msecs, expected[k].at_msecs) << "run " << k + 1;
    }
    // Each run adds two entries, its text and its "done", so index 6 is the text of the fourth
    // run.
    EXPECT_EQ(seen[6], "шаг 2 из 3, круг 2 из 3: Стоп");
    EXPECT_EQ(finished, std::vector<bool>{true});
}

TEST_F(ScenarioRunnerTest, TheDailyLoadGoesOnDayAfterDay) {
    auto runner = Runner(ExampleFile("daily_load.json"));
    runner->Start();
    // A day is 240 s here, so an hour is 10 s and 35 s into the day is half past three.
    now = kStart + 2 * std::int64_t{240'000} + 35'000; // the third day, past 03:00
    runner->RunDue();

    // One RunDue catches up on everything missed: two full days of 24 steps, plus the third day's
    // steps at 0, 10, 20 and 30 s.
    ASSERT_EQ(outcomes.size(), 2u * 24 + 4);
    for (std::size_t k = 0; k < outcomes.size(); ++k) {
        // Run 24, counted from zero, gives step 1 of round 2.
        EXPECT_EQ(outcomes[k].step, static_cast<int>(k % 24) + 1);
        EXPECT_EQ(outcomes[k].round, static_cast<qint64>(k / 24) + 1);
        EXPECT_TRUE(outcomes[k].ok) << outcomes[k].error.toStdString();
    }
    EXPECT_EQ(CellText(control.View().inputs, TInputCell::CurrentIa), "3");
    EXPECT_EQ(CellText(control.View().inputs, TInputCell::CurrentIc), "3");
    EXPECT_EQ(runner->NextDeadline(), kStart + 2 * std::int64_t{240'000} + 40'000);
    EXPECT_TRUE(finished.empty());
}

TEST_F(ScenarioRunnerTest, FailingStepsAreReportedAndTheScenarioGoesOn) {
    for (int k = 0; k < TBench::kModules; ++k) {
        // Replaces the wait between attempts with one that returns at once, so the failing start
        // does not hold up the test.
        bench.SetRetryWait(k, [](int) {});
    }
    // Every step is due at 0, so a single RunDue has to carry on past three failures to reach the
    // exit.
    auto runner = Runner(R"({"steps": [
        {"at": 0, "op": "start"},
        {"at": 0, "op": "event", "body": {"kind": "outage", "phase": "BC", "duration": 1, "extremum": 0}},
        {"at": 0, "op": "network", "body": {"method": "current", "current": {"i_a": 0, "i_c": 0}}},
        {"at": 0, "op": "network", "body": {"method": "current", "current": {"i_a": 10, "i_c": 10}}},
        {"at": 0, "op": "exit"}]})");
    runner->Start();
    runner->RunDue();

    ASSERT_EQ(outcomes.size(), 5u);
    const std::vector<bool> ok = {outcomes[0].ok, outcomes[1].ok, outcomes[2].ok, outcomes[3].ok, outcomes[4].ok};
    EXPECT_EQ(ok, (std::vector<bool>{false, false, false, true, true}));
    EXPECT_FALSE(outcomes[0].error.isEmpty()); // the port's error
    EXPECT_EQ(outcomes[1].error, QStringLiteral("An event can be armed only while the modules run."));
    EXPECT_EQ(outcomes[2].error, QStringLiteral("Invalid floating point operation")); // no current at all
    // The failed step left the old segment in place, so the match one step later comes from the 10
    // A step alone.
    EXPECT_NE(segments[2], kPrefixModule1); // which left the modules as they were
    EXPECT_EQ(segments[3], kPrefixModule1);
    EXPECT_EQ(runner->FailedSteps(), 3);
    EXPECT_EQ(finished, std::vector<bool>{true});
}

TEST_F(ScenarioRunnerTest, ACancelledRunnerRunsNothingMore) {
    auto runner = Runner(R"({"steps": [{"at": 0, "op": "network", "body": {}}, {"at": 1, "op": "exit"}]})");
    runner->Start();
    runner->RunDue();
    runner->Cancel();
    now = kStart + 5000;
    runner->RunDue();
    EXPECT_EQ(outcomes.size(), 1u);
    // Cancelling drops the remaining deadline and sends no Finished, so a caller waiting for that
    // signal would not be told.
    EXPECT_EQ(runner->NextDeadline(), std::nullopt);
    EXPECT_TRUE(finished.empty());
}

// A program calls Start before it enters its event loop; from there on the runner's timer calls it.
TEST_F(ScenarioRunnerTest, ItsTimerWakesItForEachStep) {
    // RunDue is not called here: the steps can run only from the event loop that PumpUntil turns.
    auto runner = Runner(R"({"steps": [{"at": 0, "op": "network", "body": {}}, {"at": 0.03, "op": "exit"}]})");
    runner->Start();
    EXPECT_TRUE(PumpUntil([this] { return outcomes.size() == 1; }, 10000));
    // The runner's clock stands still until moved, so the exit, due at 30 ms, becomes due only
    // now.
    now = kStart + 30;
    EXPECT_TRUE(PumpUntil([this] { return !finished.empty(); }, 10000));
    EXPECT_EQ(outcomes.size(), 2u);
}

} // namespace

TEST_F(ScenarioRunnerTest, ProgressNamesTheNextStepAndWhenItIsDue) {
    auto runner = Runner(R"({"steps": [
        {"at": 0, "op": "network", "body": {"method": "current"}},
        {"at": 2, "op": "stop"},
        {"at": 5, "op": "network", "body": {"current": {"i_a": 20}}}],
        "repeat": {"every": 10, "times": 2}})");
    runner->Start();
    runner->RunDue();
    TScenarioRunner::TProgress progress = runner->Progress();
    EXPECT_TRUE(progress.active);
    // Counts the steps of one round, while steps_run adds up over the rounds.
    EXPECT_EQ(progress.steps, 3);
    EXPECT_EQ(progress.steps_run, 1);
    EXPECT_EQ(progress.next_step, 2);
    EXPECT_EQ(progress.next_round, 1);
    EXPECT_EQ(progress.next_in_msecs, 2000);

    now = kStart + 2500;
    runner->RunDue(); // the stop, refused: the modules never ran
    progress = runner->Progress();
    // A refused step counts as run and as failed.
    EXPECT_EQ(progress.steps_run, 2);
    EXPECT_EQ(progress.failed_steps, 1);
    EXPECT_EQ(progress.next_step, 3);
    // Measured from the current clock: due at 5000, now 2500.
    EXPECT_EQ(progress.next_in_msecs, 2500);

    now = kStart + 5000;
    runner->RunDue();
    progress = runner->Progress();
    // The last step of round 1 is done, so the next is step 1 of round 2, due at 10000, which is
    // 5000 ms away.
    EXPECT_EQ(progress.next_step, 1);
    EXPECT_EQ(progress.next_round, 2);
    EXPECT_EQ(progress.next_in_msecs, 5000);

    // Round 2 has steps at 10000, 12000 and 15000, all past by now, so this call runs three and
    // brings the total to six. With no exit step, the scenario ends when its rounds do.
    now = kStart + 20000;
    runner->RunDue();
    progress = runner->Progress();
    EXPECT_FALSE(progress.active);
    EXPECT_EQ(progress.steps_run, 6);
    EXPECT_FALSE(progress.next_step.has_value());
}
