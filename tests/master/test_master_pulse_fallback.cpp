// The watch over a module's pulse counts, without any port: the rate it learns from consecutive full replies, and
// when a full reply after failed exchanges carries so few pulses that the module restarted or a full reply was lost.
#include <gtest/gtest.h>

#include "master/pulse_fallback.h"

namespace {

// One exchange as the watch sees it: a valid full reply with its counts at a time, or a failure.
struct TExchange {
    bool failed = false;
    std::int64_t msecs = 0;
    std::int16_t active = 0;
    std::int16_t reactive = 0;
};

TExchange Failure() {
    return {true};
}

TExchange Full(std::int64_t msecs, std::int16_t active, std::int16_t reactive = 0) {
    return {false, msecs, active, reactive};
}

// A full reply every step_msecs from first_msecs on, each with the same counts.
std::vector<TExchange> Steady(std::int64_t first_msecs, int count, std::int64_t step_msecs, std::int16_t active,
                              std::int16_t reactive = 0) {
    std::vector<TExchange> exchanges;
    exchanges.reserve(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        exchanges.push_back(Full(first_msecs + k * step_msecs, active, reactive));
    }
    return exchanges;
}

std::vector<TExchange> Then(std::vector<TExchange> exchanges, const std::vector<TExchange>& more) {
    exchanges.insert(exchanges.end(), more.begin(), more.end());
    return exchanges;
}

TEST(MasterPulseFallback, AFullReplyAfterFailuresIsJudgedAgainstTheRateSeenBefore) {
    // 12 active pulses a second from 0 to 4 s: the last valid full reply at 4000 ms.
    const std::vector<TExchange> twelve = Steady(0, 5, 1000, 12);
    const struct {
        const char* name;
        std::vector<TExchange> exchanges;
        int fallbacks;
    } cases[] = {
        {"steady", Steady(0, 30, 1000, 12), 0},
        {"steady, no judging without a failure even when the count drops", Then(twelve, {Full(5000, 0)}), 0},
        {"after a time-out, the full count for the time", Then(twelve, {Failure(), Full(6000, 24)}), 0},
        {"after a time-out, a short count: a restart", Then(twelve, {Failure(), Full(6000, 3)}), 1},
        {"after a time-out, one second's pulses for two: a lost full reply", Then(twelve, {Failure(), Full(6000, 12)}),
         1},
        {"a shortfall within the margin", Then(twelve, {Failure(), Full(6000, 19)}), 0},
        {"just past the margin", Then(twelve, {Failure(), Full(6000, 17)}), 1},
        // 3 pulses expected and none came: more than 2 short, yet too few to tell from the rounding of whole pulses.
        {"too few pulses to judge", Then(Steady(0, 5, 1000, 3), {Failure(), Full(5000, 0)}), 0},
        {"no rate yet", {Full(0, 12), Failure(), Full(2000, 0)}, 0},
        // 1.2 pulses a second, as a module hands out whole pulses: the newest pair alone (2 a second) would make
        // the 5 pulses for 5 seconds a fallback.
        {"the rate over many replies, not the newest pair",
         Then({Full(0, 0), Full(1000, 1), Full(2000, 1), Full(3000, 1), Full(4000, 1), Full(5000, 2)},
              {Failure(), Full(10000, 5)}),
         0},
        {"1.2 pulses a second, then half the count for 5 s",
         Then({Full(0, 0), Full(1000, 1), Full(2000, 1), Full(3000, 1), Full(4000, 1), Full(5000, 2)},
              {Failure(), Full(10000, 3)}),
         1},
        {"exported energy: negative counts, full", Then(Steady(0, 5, 1000, -12), {Failure(), Full(6000, -24)}), 0},
        {"exported energy: negative counts, short", Then(Steady(0, 5, 1000, -12), {Failure(), Full(6000, -2)}), 1},
        {"exported energy: a count of the wrong sign", Then(Steady(0, 5, 1000, -12), {Failure(), Full(6000, 20)}), 1},
        {"reactive pulses alone fall back", Then(Steady(0, 5, 1000, 0, 10), {Failure(), Full(6000, 0, 1)}), 1},
        {"more pulses than a 16-bit count carries: not judged", Then(twelve, {Failure(), Full(3004000, 100)}), 0},
        {"each fallback counted, a good judgement between",
         Then(twelve, {Failure(), Full(6000, 24), Full(7000, 12), Failure(), Failure(), Full(10000, 0), Failure(),
                       Full(12000, 2)}),
         2},
        {"a change of load: the rate follows the newest replies",
         Then(Then(Steady(0, 20, 1000, 12), Steady(20000, 20, 1000, 4)), {Failure(), Full(41000, 8)}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPulseFallbackWatch watch;
        int fell_back = 0;
        for (const TExchange& exchange : c.exchanges) {
            if (exchange.failed) {
                watch.Failed();
            } else if (watch.FullReply(exchange.msecs, exchange.active, exchange.reactive)) {
                ++fell_back;
            }
        }
        EXPECT_EQ(watch.Fallbacks(), c.fallbacks);
        EXPECT_EQ(fell_back, c.fallbacks);
    }
}

} // namespace
