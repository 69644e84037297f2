#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "module/fault_kind.h"

// Which of the requests that reach a rule it hits.
enum class TFaultSelector {
    Every,       // every N-th (1: each one)
    Next,        // the next K, then none
    Probability, // each with probability p, drawn from the plan's seeded sequence
};

// Which replies a rule hits: those a request asked to be short, full, or both.
enum class TFaultReplies { Both, Short, Full };

enum class TNoisePlace { After, Before };

// One fault and the replies it hits. Only the parameters of its kind are read:
//   delay: delay_msecs plus a jitter drawn from 0..jitter_msecs; split: the first write's size (0: half the reply)
//   and the gap; truncate: the bytes kept; noise: the bytes added and where; silent: how long.
struct TFaultRule {
    TFaultKind kind = TFaultKind::Drop;
    TFaultSelector selector = TFaultSelector::Every;
    std::uint32_t count = 1;  // N of every N-th, K of the next K
    double probability = 1.0; // p of the probability selector
    TFaultReplies replies = TFaultReplies::Both;

    std::int32_t delay_msecs = 0;
    std::int32_t jitter_msecs = 0;
    std::int32_t gap_msecs = 0;
    std::int32_t silent_msecs = 0;
    std::uint32_t bytes = 0; // truncate: bytes kept; noise: bytes added; split: bytes of the first write
    TNoisePlace place = TNoisePlace::After;

    friend bool operator==(const TFaultRule&, const TFaultRule&) = default;
};

// The rules one module follows and the seed of its random choices. The same seed and the same requests give the
// same faults.
struct TFaultPlan {
    std::uint64_t seed = 0;
    std::vector<TFaultRule> rules;

    friend bool operator==(const TFaultPlan&, const TFaultPlan&) = default;
};

// The limits of the parameters.
namespace fault_limits {
inline constexpr std::int32_t kMaxDelayMsecs = 5000;
inline constexpr std::int32_t kMaxJitterMsecs = 5000;
inline constexpr std::int32_t kMaxGapMsecs = 5000;
inline constexpr std::int32_t kMaxSilentMsecs = 86'400'000; // a day
inline constexpr std::uint32_t kMaxReplyBytes = 42;         // one less than a full reply
inline constexpr std::uint32_t kMaxNoiseBytes = 64;
inline constexpr std::uint32_t kMaxCount = 1'000'000'000;
inline constexpr std::size_t kMaxRules = 32;
} // namespace fault_limits

// What is wrong with a rule: the field by its name in the rules' JSON form ("ms", "probability", ...) and why.
struct TRuleProblem {
    std::string field;
    std::string text;
};

std::optional<TRuleProblem> CheckRule(const TFaultRule& rule);
// The first problem of a plan: too many rules ("rules"), or a rule's, its field named from the plan ("rules[2].ms").
std::optional<TRuleProblem> CheckPlan(const TFaultPlan& plan);
