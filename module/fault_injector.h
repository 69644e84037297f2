#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "base/byte_string.h"
#include "module/fault_rules.h"

// One write of a reply: how long after the reply was made it leaves, and its bytes.
struct TReplyWrite {
    std::int64_t after_msecs = 0;
    ByteString bytes;

    friend bool operator==(const TReplyWrite&, const TReplyWrite&) = default;
};

// A reply as the faults let it leave: its writes (none when it is lost) and the faults that acted on it, in order.
struct TShapedReply {
    std::vector<TReplyWrite> writes;
    std::vector<TFaultNote> faults;
};

// Decides which requests and replies a module's fault rules hit and what becomes of them. The rules act in the order
// of their kinds (see TFaultKind), rules of one kind in the order given; a rule counts only the requests that reach
// it and whose reply is of the kind it hits. Every random choice (a probability, a jitter, noise bytes) comes from
// one sequence seeded by the plan, so the same seed and the same requests give the same faults.
class TFaultInjector {
public:
    TFaultInjector();

    // The rules from now on: the selectors begin again, the random sequence restarts from the seed, a silence ends.
    void SetPlan(TFaultPlan plan);
    const TFaultPlan& Plan() const { return plan; }
    // No rule stands: replies leave as made.
    bool Idle() const { return plan.rules.empty(); }

    // What keeps an accepted request from being answered: a silence running or beginning, a restart or a request
    // not heard. None when it is to be answered.
    std::optional<TFaultNote> Hear(bool full, std::int64_t now_msecs);
    // The reply as it leaves: lost, changed, cut, with noise, split and delayed, as the rules say.
    TShapedReply Shape(const ByteString& reply, bool full);

private:
    struct TRuleState {
        std::uint64_t seen = 0; // requests that reached the rule
        std::uint64_t hits = 0;
    };

    bool Selects(std::size_t index, bool full);
    double Uniform();
    std::uint32_t UniformUpTo(std::uint32_t highest);
    void Apply(const TFaultRule& rule, TShapedReply& reply);
    ByteString Noise(std::uint32_t count);

    TFaultPlan plan;
    std::vector<std::size_t> order; // indices of the rules in the order they act
    std::vector<TRuleState> states;
    std::mt19937_64 random;
    std::int64_t silent_until = 0;
    bool silent = false;
};
