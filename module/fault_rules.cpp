#include "module/fault_rules.h"

#include <cmath>

namespace {

// Both ends are allowed. The 64-bit values hold the signed and the unsigned fields alike, so a
// negative delay stays negative and is refused.
std::optional<TRuleProblem> CheckRange(const char* field, std::int64_t value, std::int64_t lowest,
                                       std::int64_t highest) {
    if (value >= lowest && value <= highest) {
        return std::nullopt;
    }
    return TRuleProblem{field, std::string("must be a whole number from ") + std::to_string(lowest) + " to " +
                                   std::to_string(highest)};
}

std::optional<TRuleProblem> CheckSelector(const TFaultRule& rule) {
    switch (rule.selector) {
    case TFaultSelector::Every:
        return CheckRange("every", rule.count, 1, fault_limits::kMaxCount);
    case TFaultSelector::Next:
        return CheckRange("next", rule.count, 1, fault_limits::kMaxCount);
    case TFaultSelector::Probability:
        // Not-a-number compares false with both bounds, so it would pass without isfinite.
        if (!std::isfinite(rule.probability) || rule.probability < 0.0 || rule.probability > 1.0) {
            return TRuleProblem{"probability", "must be a number from 0 to 1"};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<TRuleProblem> CheckParameters(const TFaultRule& rule) {
    using namespace fault_limits;
    switch (rule.kind) {
    case TFaultKind::Delay:
        if (auto problem = CheckRange("ms", rule.delay_msecs, 0, kMaxDelayMsecs)) {
            return problem;
        }
        return CheckRange("jitter_ms", rule.jitter_msecs, 0, kMaxJitterMsecs);
    case TFaultKind::Split:
        if (auto problem = CheckRange("gap_ms", rule.gap_msecs, 1, kMaxGapMsecs)) {
            return problem;
        }
        return CheckRange("at", rule.bytes, 0, kMaxReplyBytes);
    case TFaultKind::Truncate:
        return CheckRange("bytes", rule.bytes, 1, kMaxReplyBytes);
    case TFaultKind::Noise:
        return CheckRange("bytes", rule.bytes, 1, kMaxNoiseBytes);
    case TFaultKind::Silent:
        if (rule.silent_msecs < 1 || rule.silent_msecs > kMaxSilentMsecs) {
            return TRuleProblem{"seconds", "must be a number of seconds from 0.001 to 86400"};
        }
        return std::nullopt;
    case TFaultKind::Restart:
    case TFaultKind::Deaf:
    case TFaultKind::Drop:
    case TFaultKind::Address:
    case TFaultKind::Function:
    case TFaultKind::Crc:
        break;
    }
    return std::nullopt;
}

} // namespace

std::optional<TRuleProblem> CheckRule(const TFaultRule& rule) {
    if (auto problem = CheckSelector(rule)) {
        return problem;
    }
    return CheckParameters(rule);
}

std::optional<TRuleProblem> CheckPlan(const TFaultPlan& plan) {
    if (plan.rules.size() > fault_limits::kMaxRules) {
        return TRuleProblem{"rules", "must hold at most " + std::to_string(fault_limits::kMaxRules) + " rules"};
    }
    for (std::size_t i = 0; i < plan.rules.size(); ++i) {
        if (auto problem = CheckRule(plan.rules[i])) {
            problem->field = "rules[" + std::to_string(i) + "]." + problem->field;
            return problem;
        }
    }
    return std::nullopt;
}
