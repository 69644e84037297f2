#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QString>

#include "master/pulse_fallback.h"
#include "master/reply_check.h"
#include "module/energy_totals.h"

inline constexpr std::size_t kFailureKinds = 6; // the values of TReplyFailure

// What the master has seen of one module: requests, valid replies, failures of each kind, the energy of the
// pulses its full replies reported, and how often those pulses fell back (a restart or a lost full reply).
class TModuleTally {
public:
    TModuleTally(int module, std::uint32_t address, QString port, std::int64_t constant);

    // One exchange as it ended, at msecs on the master's steady clock.
    void Record(const TReplyOutcome& outcome, std::int64_t msecs);

    int Module() const { return module; }
    std::uint32_t Address() const { return address; }
    const QString& Port() const { return port; }
    int Requests() const { return requests; }
    int ShortReplies() const { return short_replies; }
    int FullReplies() const { return full_replies; }
    int ValidReplies() const { return short_replies + full_replies; }
    int Failures(TReplyFailure failure) const { return failures[static_cast<std::size_t>(failure)]; }
    const TEnergyTotals& Energy() const { return energy; }
    int PulseFallbacks() const { return pulse_watch.Fallbacks(); }
    // The data block of the newest full reply.
    const std::optional<TDecodedBlock>& LastBlock() const { return last_block; }
    // How many full replies carried an event, and the newest such event: a module reports each event once, so
    // the last block alone loses it with the next full reply.
    int Events() const { return events; }
    const std::optional<TDecodedEvent>& LastEvent() const { return last_event; }

private:
    int module;
    std::uint32_t address;
    QString port;
    int requests = 0;
    int short_replies = 0;
    int full_replies = 0;
    std::array<int, kFailureKinds> failures{};
    TEnergyTotals energy;
    TPulseFallbackWatch pulse_watch;
    std::optional<TDecodedBlock> last_block;
    int events = 0;
    std::optional<TDecodedEvent> last_event;
};
