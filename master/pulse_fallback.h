#pragma once

#include <cstdint>
#include <deque>
#include <optional>

// Watches one module's pulse counts for a fall back. Each full reply carries the pulses accrued since the module's
// previous full reply. A module that restarts begins that count from zero again, and a full reply lost on the line
// takes its pulses with it: either way the next full reply that gets through carries fewer pulses than the rate
// seen before predicts for the time since the last one the master received. The counts alone cannot tell the two
// apart.
//
// The rate comes from pairs of consecutive valid full replies with no failed exchange between them (the newest
// kRatePairs of them, so that a change of load is soon followed): their pulses over the time between them by the
// master's clock. A full reply after one or more failed exchanges is judged against that rate, the active and the
// reactive count each: a count more than kLeastShortfall pulses and more than kShortFraction of what was expected
// short of it has fallen back. Fewer than kFewestToJudge expected pulses are too few to judge, and so is more than
// a 16-bit count can carry (it has wrapped).
class TPulseFallbackWatch {
public:
    static constexpr std::size_t kRatePairs = 16;
    static constexpr double kFewestToJudge = 4;
    static constexpr double kLeastShortfall = 2;
    static constexpr double kShortFraction = 0.25;

    // A valid full reply with its counts, received at msecs on a steady clock. True when its counts fell back.
    bool FullReply(std::int64_t msecs, std::int16_t active, std::int16_t reactive);
    // An exchange without a valid reply.
    void Failed() { failed_since = true; }

    int Fallbacks() const { return fallbacks; }

private:
    struct TPair {
        std::int64_t msecs; // from the earlier reply to the later
        std::int64_t active;
        std::int64_t reactive;
    };

    // Whether count fell short of what rate_pulses over rate_msecs predict for msecs.
    static bool FellBack(std::int64_t count, std::int64_t rate_pulses, std::int64_t rate_msecs, std::int64_t msecs);

    std::deque<TPair> pairs;
    std::optional<std::int64_t> last_msecs; // of the newest valid full reply
    bool failed_since = false;              // an exchange failed since then
    int fallbacks = 0;
};
