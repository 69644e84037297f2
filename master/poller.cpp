/*
 * Runs the polling rounds. A round asks all the channels together; each outcome comes back through
 * HandleOutcome, is tallied and reported, and the one that leaves no channel busy decides what
 * follows: the finish, a round already due, or a wait for the next tick. The stopped flag is set
 * before the channels are told to end, so an outcome that arrives during a stop begins no further
 * round.
 */
#include "master/poller.h"

TPoller::TPoller(const std::vector<TPolledModule>& polled, const TPollSettings& poll_settings, TDeviceClock clock,
                 QObject* parent)
    : QObject(parent), modules(polled), settings(poll_settings), device_clock(std::move(clock)) {
    for (std::size_t k = 0; k < modules.size(); ++k) {
        const TPolledModule& module = modules[k];
        channels.push_back(std::make_unique<TModuleChannel>(*module.line, module.address, settings.request));
        channels.back()->OnOutcome(
            [this, k](const TReplyOutcome& outcome, bool full_asked) { HandleOutcome(k, outcome, full_asked); });
        module.line->OnLost([this, k](const QString& reason) { HandleLost(k, reason); });
        tallies.emplace_back(module.number, module.address, module.line->Name(), settings.constant);
    }
    steady_clock.start();
    interval.setInterval(settings.interval_msecs);
    interval.setTimerType(Qt::PreciseTimer);
    connect(&interval, &QTimer::timeout, this, &TPoller::HandleTick);
}

TPoller::~TPoller() {
    // The lines are not owned here and may outlive the poller, while their handlers capture it;
    // emptying them keeps a late notification from reaching a destroyed object.
    for (const TPolledModule& module : modules) {
        module.line->OnLost({});
        module.line->OnReceived({});
    }
}

TEnergyTotals TPoller::TotalEnergy() const {
    TEnergyTotals total(settings.constant);
    for (const TModuleTally& tally : tallies) {
        total.Add(tally.Energy());
    }
    return total;
}

void TPoller::Start() {
    stopped = false;
    interval.start();
    BeginRound();
}

void TPoller::Stop() {
    stopped = true;
    interval.stop();
    for (const auto& channel : channels) {
        channel->Abandon();
    }
}

void TPoller::Interrupt() {
    stopped = true;
    interval.stop();
    for (const auto& channel : channels) {
        channel->Interrupt();
    }
}

// Ticks during a slow round collapse into one flag: with a 1000 ms interval and a round of 2500
// ms, the ticks at 1000 and 2000 lead to a single round at 2500.
void TPoller::HandleTick() {
    if (LastRoundBegun()) {
        interval.stop();
        return;
    }
    if (AnyBusy()) {
        round_due = true;
        return;
    }
    BeginRound();
}

void TPoller::BeginRound() {
    round_due = false;
    ++rounds_begun;
    // With full_every at 3, rounds 3, 6 and 9 ask for full replies; zero is not allowed, as it
    // would be the divisor.
    const bool full = rounds_begun % settings.full_every == 0;
    const std::uint32_t device_seconds = device_clock();
    for (const auto& channel : channels) {
        channel->Ask(full, device_seconds);
    }
}

void TPoller::HandleOutcome(std::size_t index, const TReplyOutcome& outcome, bool full_asked) {
    TModuleTally& tally = tallies[index];
    tally.Record(outcome, steady_clock.elapsed());
    if (exchange_handler) {
        exchange_handler(
            {QDateTime::currentDateTime(), tally.Module(), tally.Address(), full_asked, outcome, tally.Energy()});
    }
    // Tested after the exchange handler, which may itself have stopped the poller. A channel must
    // no longer count as busy when it reports, or the round's last outcome would end here.
    if (stopped || AnyBusy()) {
        return;
    }
    if (LastRoundBegun()) {
        Stop();
        if (finished_handler) {
            finished_handler();
        }
    } else if (round_due) {
        BeginRound();
    }
}

void TPoller::HandleLost(std::size_t index, const QString& reason) {
    Stop();
    if (lost_handler) {
        lost_handler(QStringLiteral("port %1 of module %2 is gone: %3")
                         .arg(modules[index].line->Name())
                         .arg(modules[index].number)
                         .arg(reason));
    }
}

bool TPoller::AnyBusy() const {
    for (const auto& channel : channels) {
        if (channel->Busy()) {
            return true;
        }
    }
    return false;
}

bool TPoller::LastRoundBegun() const {
    return settings.rounds && rounds_begun >= *settings.rounds;
}
