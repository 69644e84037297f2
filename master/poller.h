#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "master/module_channel.h"
#include "master/poll_tally.h"

// One module the master polls: its number (1 or 2), its line and its address.
struct TPolledModule {
    int number = 1;
    IMasterLine* line = nullptr;
    std::uint32_t address = 1;
};

struct TPollSettings {
    TRequestSettings request;
    int interval_msecs = 1000;
    int full_every = 1;          // every Nth request asks for a full reply
    std::optional<int> rounds;   // ends after this many rounds; without it, runs until stopped
    std::int64_t constant = 500; // pulses per kWh
};

// One exchange as it ended, with the module's energy after it.
struct TExchangeReport {
    QDateTime time;
    int module = 1;
    std::uint32_t address = 1;
    bool full_asked = false;
    TReplyOutcome outcome;
    TEnergyTotals energy;
};

// Polls each module once a round, a round every interval: the modules are asked at the same time, each on its own
// line. A round whose time comes while a reply of the last one is still awaited begins when that reply is in.
// Runs on the event loop (timers and the lines' notifications), so a stop is served at once.
class TPoller : public QObject {
    Q_OBJECT

public:
    using TDeviceClock = std::function<std::uint32_t()>;

    TPoller(const std::vector<TPolledModule>& modules, const TPollSettings& settings, TDeviceClock device_clock,
            QObject* parent = nullptr);
    ~TPoller() override;

    void OnExchange(std::function<void(const TExchangeReport&)> handler) { exchange_handler = std::move(handler); }
    // The last round is done (never called when the poller is stopped from outside).
    void OnFinished(std::function<void()> handler) { finished_handler = std::move(handler); }
    // A line's device has vanished; the poller has stopped.
    void OnLineLost(std::function<void(const QString& text)> handler) { lost_handler = std::move(handler); }

    void Start();
    // Stops the timers and abandons the requests under way; they count neither way.
    void Stop();
    // Stops the timers and ends the requests under way: each one sent counts, as a time-out unless its reply is
    // complete already, and is reported as any exchange is.
    void Interrupt();

    int Rounds() const { return rounds_begun; }
    const std::vector<TModuleTally>& Tallies() const { return tallies; }
    TEnergyTotals TotalEnergy() const;

private:
    void HandleTick();
    void BeginRound();
    void HandleOutcome(std::size_t index, const TReplyOutcome& outcome, bool full_asked);
    void HandleLost(std::size_t index, const QString& reason);
    bool AnyBusy() const;
    bool LastRoundBegun() const;

    std::vector<TPolledModule> modules;
    std::vector<std::unique_ptr<TModuleChannel>> channels;
    std::vector<TModuleTally> tallies;
    TPollSettings settings;
    TDeviceClock device_clock;
    QElapsedTimer steady_clock; // when each exchange ended, for the pulse rates
    QTimer interval;
    int rounds_begun = 0;
    bool round_due = false;
    bool stopped = false;
    std::function<void(const TExchangeReport&)> exchange_handler;
    std::function<void()> finished_handler;
    std::function<void(const QString&)> lost_handler;
};
