#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "benchmarks/benchmark_master.h"
#include "station/module_report.h"

// What a reply must be: how many bytes the master waits for, and whether the bytes that came are right.
class TReplyCheck {
public:
    virtual ~TReplyCheck() = default;
    virtual std::size_t ReplySize() const = 0;
    // Judges one round trip; called for every request sent, answered or not.
    virtual bool Check(const std::string& request, const TRoundTrip& trip) = 0;
};

// A reply known to the byte (the peer's).
class TExactReply final : public TReplyCheck {
public:
    explicit TExactReply(std::string expected) : reply(std::move(expected)) {}
    std::size_t ReplySize() const override { return reply.size(); }
    bool Check(const std::string&, const TRoundTrip& trip) override { return trip.complete && trip.reply == reply; }

private:
    std::string reply;
};

// The replies of one module host, predicted from the states the module may be in while it is measured: one, or
// the few an operator switches between. A short reply is known to the byte. A full reply is known to the byte
// but for its two pulse counts, which depend on when the host builds it: the bytes around them must be those of
// one of the states (measurement segment and phase segment of the same state, no event record), the CRC must
// hold, and each count must be what the state's pulse rates give over the time since the previous full reply,
// within one pulse. What the master got is added up, so that the host's own counters can be compared with it
// at the end.
class TModuleReplies {
public:
    // pulses_since: a moment before the module's pulse interval began (before its Start).
    TModuleReplies(std::vector<TModuleState> states, TBenchmarkClock::time_point pulses_since);
    TModuleReplies(const TModuleReplies&) = delete;
    TModuleReplies& operator=(const TModuleReplies&) = delete;

    std::uint32_t Address() const { return address; }
    TReplyCheck& Short() { return short_check; }
    TReplyCheck& Full() { return full_check; }

    // Empty when the host's counters agree with every request sent and every reply received; otherwise what
    // differs.
    std::string CompareCounters(const TModuleCounters& counted) const;

private:
    class TShort final : public TReplyCheck {
    public:
        explicit TShort(TModuleReplies& replies) : module(replies) {}
        std::size_t ReplySize() const override;
        bool Check(const std::string& request, const TRoundTrip& trip) override {
            return module.CheckShort(request, trip);
        }

    private:
        TModuleReplies& module;
    };
    class TFull final : public TReplyCheck {
    public:
        explicit TFull(TModuleReplies& replies) : module(replies) {}
        std::size_t ReplySize() const override;
        bool Check(const std::string& request, const TRoundTrip& trip) override {
            return module.CheckFull(request, trip);
        }

    private:
        TModuleReplies& module;
    };

    bool CheckShort(const std::string& request, const TRoundTrip& trip);
    bool CheckFull(const std::string& request, const TRoundTrip& trip);
    bool PulsesPlausible(std::int32_t active, std::int32_t reactive, const TRoundTrip& trip) const;

    std::vector<TModuleState> states;
    std::uint32_t address = 1;
    std::string short_reply;
    std::string full_header; // address, function code, length byte
    double active_rate_low = 0, active_rate_high = 0;
    double reactive_rate_low = 0, reactive_rate_high = 0;

    // Where the host's pulse interval can have begun: after previous_sent, and (when known) before
    // previous_received.
    TBenchmarkClock::time_point previous_sent;
    TBenchmarkClock::time_point previous_received;
    bool previous_known = false;

    TModuleCounters received; // what the master sent and got back, as the host counts it
    TShort short_check{*this};
    TFull full_check{*this};
};
