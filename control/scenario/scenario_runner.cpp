/*
 * Drives a bench through a scenario's steps by absolute deadlines on a steady clock. The
 * single-shot timer and a start that finishes late both lead to RunDue, which loops: it takes the
 * next deadline, arms the timer if that lies ahead, and otherwise runs the step. A step moves the
 * position on before it acts, and EndStep then counts and reports it. While in_step is set, RunDue
 * returns at once, so steps never overlap.
 */
#include "control/scenario/scenario_runner.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include <QPointer>
#include <QTimer>

#include "control/scenario/scenario_texts.h"
#include "platform/clock.h"

namespace {

// A wait longer than this is cut short: the runner wakes, finds nothing due and waits again.
constexpr std::int64_t kLongestTimerMsecs = std::int64_t{3600} * 1000;

} // namespace

TScenarioRunner::TScenarioRunner(TScenario to_run, TBenchControl& controlled, QObject* parent)
    : QObject(parent), scenario(std::move(to_run)), control(controlled), clock(&MonotonicMsecs),
      timer(new QTimer(this)) {
    // Only a parsed scenario repeats; a round without steps or time would never let the runner rest.
    if (scenario.repeat && (scenario.repeat->every_msecs <= 0 || scenario.RoundSteps() == 0)) {
        scenario.repeat.reset();
    }
    timer->setSingleShot(true);
    // A coarse Qt timer may be off by about 5 percent, which on a wait of an hour is minutes.
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, &TScenarioRunner::RunDue);
}

TScenarioRunner::~TScenarioRunner() = default;

void TScenarioRunner::SetClock(TClock steady_clock) {
    clock = std::move(steady_clock);
}

void TScenarioRunner::Start() {
    start_msecs = clock();
    next_step = 0;
    next_round = 0;
    failed_steps = 0;
    steps_run = 0;
    exit_reached = false;
    active = true;
    timer->start(0);
}

// The position moves on before a step acts, so while a step is under way the next step named here
// is the one after it. A late step shows a wait of 0, not a negative one.
TScenarioRunner::TProgress TScenarioRunner::Progress() const {
    TProgress progress;
    progress.active = active;
    progress.steps = static_cast<int>(scenario.steps.size());
    progress.steps_run = steps_run;
    progress.failed_steps = failed_steps;
    if (const std::optional<std::int64_t> deadline = NextDeadline()) {
        progress.next_step = next_step + 1;
        progress.next_round = next_round + 1;
        progress.next_in_msecs = std::max<std::int64_t>(*deadline - clock(), 0);
    }
    return progress;
}

void TScenarioRunner::Cancel() {
    active = false;
    timer->stop();
}

std::optional<std::int64_t> TScenarioRunner::NextDeadline() const {
    if (!active || next_step >= static_cast<int>(scenario.steps.size())) {
        return std::nullopt;
    }
    // With every_msecs 600000, the step at 5000 in round 2 is due 2 * 600000 + 5000 = 1205000 ms
    // after the start.
    const std::int64_t round_start = scenario.repeat ? next_round * scenario.repeat->every_msecs : 0;
    return start_msecs + round_start + scenario.steps[static_cast<std::size_t>(next_step)].at_msecs;
}

void TScenarioRunner::RunDue() {
    if (in_step) {
        return;
    }
    timer->stop();
    // active is read again on each pass because a slot of StepDone may call Cancel.
    while (active) {
        const std::optional<std::int64_t> deadline = NextDeadline();
        if (!deadline) {
            Finish();
            return;
        }
        if (*deadline > clock()) {
            ArmTimer(*deadline);
            return;
        }
        RunNext();
        if (in_step) {
            return; // a Start waits out the reopen of a port: the runner goes on when it is done
        }
    }
}

void TScenarioRunner::RunNext() {
    const int index = next_step;
    const std::int64_t round = next_round;
    const TScenarioStep& step = scenario.steps[static_cast<std::size_t>(index)];
    Advance();
    in_step = true;
    shown_step = StepText(scenario, index + 1, round + 1);
    control.ShowStep(shown_step);
    if (step.op == TStepOp::Start) {
        RunStart(index, round);
        return;
    }
    EndStep(index, round, step.op, RunStep(step));
}

// Clears in_step and updates the counts before the signal, so that a slot sees this step already
// counted. exit_reached is overwritten each time and so ends up telling whether the last step was
// an exit.
void TScenarioRunner::EndStep(int index, std::int64_t round, TStepOp op, const QString& error) {
    in_step = false;
    exit_reached = op == TStepOp::Exit;
    failed_steps += error.isEmpty() ? 0 : 1;
    ++steps_run;
    emit StepDone(index + 1, round + 1, StepOpName(op), error.isEmpty(), error);
}

// A Start ends at once, or once a module has waited out the reopen of its port; the steps after it wait for it.
void TScenarioRunner::RunStart(int index, std::int64_t round) {
    // Tells whether the result is still to come when control.Start returns. If it came within the
    // call, this is false, EndStep has cleared in_step and the loop in RunDue goes on by itself;
    // otherwise it is true and the callback must call RunDue again, as that loop has returned.
    auto waiting = std::make_shared<bool>(false);
    control.Start(
        [this, runner = QPointer<TScenarioRunner>(this), waiting, index, round](const TResult<void>& started) {
            if (runner.isNull()) {
                return;
            }
            EndStep(index, round, TStepOp::Start, started ? QString() : QString::fromStdString(started.Error().text));
            if (*waiting) {
                RunDue();
            }
        });
    *waiting = in_step;
}

namespace {

QString ToWtf8(const TResult<void>& result) {
    return result ? QString() : QString::fromStdString(result.Error().text);
}

// A step without a seed of its own takes the bench's, so that --seed repeats a scenario's faults exactly.
TResult<void> SetFaults(TBench& bench, const TFaultStep& step) {
    TFaultPlan plan = step.plan;
    if (!step.seed_given) {
        plan.seed = bench.FaultSeed();
    }
    return bench.SetFaults(step.module - 1, plan);
}

} // namespace

QString TScenarioRunner::ArmEvent(const TEventRequest& event) {
    const TResult<TArmedEvent> armed = control.ArmEvent(event);
    if (!armed) {
        return QString::fromStdString(armed.Error().text);
    }
    if (armed.Value().replaced) {
        control.ShowStep(shown_step + "; " + ReplacedEventText(*armed.Value().replaced));
    }
    return QString();
}

// Gives an empty string on success. Exceptions become error text: if one escaped, EndStep would
// not run, in_step would stay set and RunDue would run nothing more.
QString TScenarioRunner::RunStep(const TScenarioStep& step) {
    try {
        switch (step.op) {
        case TStepOp::Network:
            return QString::fromStdString(control.SetNetwork(step.network).error);
        case TStepOp::Event:
            return ArmEvent(step.event);
        case TStepOp::Start: // run by RunStart
            break;
        case TStepOp::Stop:
            return ToWtf8(control.Stop());
        case TStepOp::Exit:
            break;
        case TStepOp::Faults:
            return ToWtf8(SetFaults(control.Bench(), step.faults));
        }
    } catch (const std::exception& error) {
        return QString::fromStdString(error.what());
    } catch (...) {
        return QStringLiteral("An unknown error.");
    }
    return QString();
}

// With times 3, round 2 is the last, as 2 + 1 >= 3. There next_step is not set back: it goes on to
// a final exit, if there is one, and then past the end, where NextDeadline gives none.
void TScenarioRunner::Advance() {
    ++next_step;
    const bool last_round = !scenario.repeat || (scenario.repeat->times && next_round + 1 >= *scenario.repeat->times);
    if (next_step == scenario.RoundSteps() && !last_round) {
        next_step = 0;
        ++next_round;
    }
}

void TScenarioRunner::Finish() {
    active = false;
    timer->stop();
    emit Finished(exit_reached);
}

void TScenarioRunner::ArmTimer(std::int64_t deadline) {
    // A deadline 7200000 ms away gives a wait of 3600000, after which RunDue arms the rest. The
    // cap also keeps the value within an int.
    const std::int64_t wait = std::clamp<std::int64_t>(deadline - clock(), 0, kLongestTimerMsecs);
    timer->start(static_cast<int>(wait));
}
