// The one door into the module threads: while a module waits out the reopen of its port, the bench answers every
// caller within its time limit, from what the module last published or with a sentence saying that it is busy, and
// the Start ends later without holding anything back.
#include <optional>
#include <string>

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include "station/bench.h"
#include "station/module_host.h"
#include "station/station_control.h"
#include "tests/support/event_pump.h"
#include "tests/support/held_wait.h"
#include "tests/support/pty_pair.h"

namespace {

// A bench with its own module threads is started on a second port that does not exist, and a held
// retry wait keeps module 2 there for as long as the test wants. The fixture brings the bench to
// that point, and its tests check what the calls give back before or after the release. Further
// tests cover a call into a host from a foreign thread and a table of operations on a stopped,
// running or starting bench. Where a module is to be busy the order matters: set the wait, start,
// pump until the wait is entered, ask, release.
constexpr char kMissing[] = "/dev/talven-missing-port";
constexpr char kModule2Busy[] = "Module 2 is busy reopening its port.";
// Below the bench's own limit of 400 ms: a busy module is known busy without being waited for.
constexpr qint64 kAtOnceMsecs = 250;

// Calls count modules from 0 and texts from 1, so index 1 is the "Module 2" of the messages.
// Module 1 gets a real pseudo-terminal and opens; only module 2 is held.
class BenchBusy : public ::testing::Test {
protected:
    void SetUp() override {
        // The wait must be in place before Start, which leads to the failed open that uses it.
        bench.SetRetryWait(1, held.Wait());
        bench.Init();
        ASSERT_EQ(bench.Apply(StartUpInputs(".")).error, "");
        QElapsedTimer timer;
        timer.start();
        bench.Start({QString::fromStdString(line_1.SlavePath()), 1}, {QString::fromLatin1(kMissing), 2},
                    [this](const TResult<void>& result) {
                        ++outcomes;
                        outcome = result;
                    });
        // Read before the pumping below, so it measures the Start call alone.
        start_returned_msecs = timer.elapsed();
        // Start can return before module 2 reaches its wait, and a test asking that early would
        // not meet a busy module. A fatal failure here also keeps the test body from running.
        ASSERT_TRUE(PumpUntil([this] { return held.Entered(); }, 3000));
    }

    // Runs before the members are destroyed, so the wait is let go even when a test ends without
    // releasing it.
    void TearDown() override { held.Release(); }

    TPtyPair line_1;
    TBench bench{TBench::TThreads::Own};
    THeldWait held;
    // Counted beside the result, so that a callback called twice shows as 2.
    int outcomes = 0;
    std::optional<TResult<void>> outcome;
    qint64 start_returned_msecs = 0;
};

TEST_F(BenchBusy, StartReturnsAtOnceAndEndsOnceTheWaitIsOver) {
    // Start may use up the bench's own limit, hence 400 + 250 = 650 ms here against 250 ms for the
    // calls of the next test.
    EXPECT_LT(start_returned_msecs, 400 + kAtOnceMsecs);
    EXPECT_EQ(outcomes, 0);
    EXPECT_TRUE(bench.Starting());
    held.Release();
    ASSERT_TRUE(PumpUntil([this] { return outcomes > 0; }, 3000));
    EXPECT_EQ(outcomes, 1);
    ASSERT_FALSE(outcome->Ok());
    EXPECT_EQ(outcome->Error().kind, TErrorKind::Failed);
    EXPECT_NE(outcome->Error().text.find(kMissing), std::string::npos) << outcome->Error().text;
    EXPECT_FALSE(bench.Starting());
    EXPECT_FALSE(bench.Running());
    EXPECT_FALSE(bench.ModuleState(0).open); // module 1 was closed again
}

// Each thing a caller may ask meanwhile: the answer, and that it came at once.
TEST_F(BenchBusy, EveryCallAnswersAtOnceWhileAModuleWaits) {
    struct Row {
        const char* what;
        std::function<std::string()> ask; // the error text, or "" for an answer
    };
    const Row rows[] = {
        {"fresh state of the busy module",
         [&] {
             const TResult<TModuleState> state = bench.FreshModuleState(1);
             return state.Ok() ? std::string() : state.Error().text;
         }},
        {"state of the busy module as last published",
         [&] { return bench.ModuleState(1).device == QLatin1String(kMissing) ? std::string() : "wrong device"; }},
        {"fresh state of the other module",
         [&] {
             const TResult<TModuleState> state = bench.FreshModuleState(0);
             return state.Ok() && state.Value().open ? std::string() : "module 1 not open";
         }},
        {"log of the busy module", [&] { return bench.LogLines(1).empty() ? std::string() : "lines"; }},
        {"stop",
         [&] {
             // A Stop that succeeds gives "stopped", which differs from the expected text and so
             // fails the row.
             const TResult<void> stopped = bench.Stop();
             return stopped.Ok() ? "stopped" : stopped.Error().text;
         }},
        {"refusal of a second start", [&] { return bench.RefuseStart()->text; }},
        {"apply", [&] { return bench.Apply(StartUpInputs(".")).error; }},
    };
    // Paired with the rows by position: a row added or moved needs its text at the same index
    // here. Rows 0, 4 and 5 expect the busy sentence, the others an answer.
    const std::string expected[] = {kModule2Busy, "", "", "", kModule2Busy, kModule2Busy, ""};
    for (std::size_t k = 0; k < std::size(rows); ++k) {
        SCOPED_TRACE(rows[k].what);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(rows[k].ask(), expected[k]);
        EXPECT_LT(timer.elapsed(), kAtOnceMsecs);
    }
    // Neither the refused Stop nor the accepted Apply has ended the pending Start.
    EXPECT_EQ(outcomes, 0);
}

// Only the module's own thread may call into a host: any other call stops the program with the member's name.
TEST(ModuleHostThread, ACallFromAnotherThreadStopsTheProgram) {
#ifdef TALVEN_THREAD_ASSERTS
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The host is moved to a thread that is never started; the change of owner alone makes the
    // calling thread the wrong one.
    EXPECT_DEATH(
        {
            TModuleOutbox outbox;
            TModuleHost host{outbox};
            QThread elsewhere;
            host.moveToThread(&elsewhere);
            static_cast<void>(host.State());
        },
        "TModuleHost::State was called on thread");
#else
    GTEST_SKIP() << "built without TALVEN_THREAD_ASSERTS";
#endif
}

} // namespace

namespace {

// The rules of what the bench refuses when, as every front meets them: one table of state × operation.
TEST(ControlRules, EachOperationIsRefusedOrTakenByTheStateOfTheBench) {
    enum class TState { Stopped, Running, Starting };
    struct Row {
        TState state;
        const char* operation;
        const char* refusal; // "" when taken
        // Compared only for refusals; in a row that is taken the value has no effect.
        TErrorKind kind;
    };
    const char* const busy = "Module 2 is busy reopening its port.";
    // A starting bench counts as not running for an event, so that row is Refused with the text of
    // the stopped bench, while start and stop name the busy module with kind Busy.
    const Row rows[] = {
        {TState::Stopped, "start", "", TErrorKind::Failed},
        {TState::Stopped, "stop", "The modules are not running.", TErrorKind::Refused},
        {TState::Stopped, "event", "An event can be armed only while the modules run.", TErrorKind::Refused},
        {TState::Running, "start", "The modules are running already.", TErrorKind::Refused},
        {TState::Running, "event", "", TErrorKind::Failed},
        {TState::Running, "event without duration",
         "The event needs a duration of at least 1 period and an extremum of at least 0 V.", TErrorKind::Refused},
        {TState::Running, "stop", "", TErrorKind::Failed},
        {TState::Starting, "start", busy, TErrorKind::Busy},
        {TState::Starting, "stop", busy, TErrorKind::Busy},
        {TState::Starting, "event", "An event can be armed only while the modules run.", TErrorKind::Refused},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.operation);
        TPtyPair line_1, line_2;
        // Only the Starting rows get the missing port. In the Running rows both ports open.
        const QString second = row.state == TState::Starting ? QStringLiteral("/dev/talven-missing-port")
                                                             : QString::fromStdString(line_2.SlavePath());
        TBench bench{TBench::TThreads::Own};
        THeldWait held;
        bench.SetRetryWait(1, held.Wait());
        TStationControl control{
            bench, StartUpInputs("."), {QString::fromStdString(line_1.SlavePath()), second}, {1, 2}, {}};
        if (row.state != TState::Stopped) {
            control.Start([](const TResult<void>&) {});
            // One condition serves both states: a Running row leaves by the first half, a Starting
            // row by the second.
            ASSERT_TRUE(PumpUntil([&] { return bench.Running() || held.Entered(); }, 3000));
        }
        std::optional<TResult<void>> outcome;
        const std::string op = row.operation;
        if (op == "start") {
            control.Start([&outcome](const TResult<void>& result) { outcome = result; });
            // The callback may have been called inside Start already, as a refusal can be;
            // otherwise the result is pumped for. It writes to a local of this pass, so the pass
            // must not go on without it.
            if (!outcome) {
                ASSERT_TRUE(PumpUntil([&] { return outcome.has_value(); }, 3000));
            }
        } else if (op == "stop") {
            outcome = control.Stop();
        } else {
            // Both event operations come here, and only the plain one gets a duration, 5.
            const auto armed = control.ArmEvent({TEventKind::Sag, TEventPhase::AB, op == "event" ? "5" : "", "7000"});
            outcome = armed ? TResult<void>() : TResult<void>(armed.Error());
        }
        // The outcome is stored by now, so the release cannot change it, and it comes before the
        // assertion below that may leave the test early.
        held.Release();
        if (std::string(row.refusal).empty()) {
            EXPECT_TRUE(outcome->Ok()) << outcome->Error().text;
        } else {
            ASSERT_FALSE(outcome->Ok());
            EXPECT_EQ(outcome->Error().text, row.refusal);
            EXPECT_EQ(outcome->Error().kind, row.kind);
        }
    }
}

} // namespace
