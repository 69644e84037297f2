#include "module/fault_injector.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "module/codec.h"
#include "module/frame_layout.h"

namespace {

bool IsHearing(TFaultKind kind) {
    return kind == TFaultKind::Silent || kind == TFaultKind::Restart || kind == TFaultKind::Deaf;
}

// A rule for one kind of reply hits when "wants full" equals "is full": a Short rule and a short
// reply match as false == false.
bool HitsReply(TFaultReplies replies, bool full) {
    return replies == TFaultReplies::Both || (replies == TFaultReplies::Full) == full;
}

// A frame whose bytes were changed gets the CRC of its new bytes: the master is to see the change, not a CRC error.
void RenewCrc(ByteString& frame) {
    // The old CRC is cut off because AddCRC appends a new one. The frame must hold at least
    // kCrcSize bytes, or the size wraps round.
    frame.resize(frame.size() - frame::kCrcSize);
    AddCRC(frame);
}

void ChangeAddress(ByteString& frame) {
    const std::uint32_t address = BinToInt(frame.substr(0, frame::kAddressSize));
    // The mask keeps the address within three bytes: 000001 becomes 000002, and FFFFFF goes round
    // to 000000.
    const ByteString other = IntToBin((address + 1) & 0xFFFFFFu, static_cast<int>(frame::kAddressSize));
    frame.replace(0, frame::kAddressSize, other);
    RenewCrc(frame);
}

void ChangeFunction(ByteString& frame) {
    // Flipping the top bit is sure to give another code: 19 becomes 99.
    frame[frame::kFunctionOffset] = static_cast<char>(frame[frame::kFunctionOffset] ^ 0x80);
    RenewCrc(frame);
}

void SpoilCrc(ByteString& frame) {
    for (std::size_t i = frame.size() - frame::kCrcSize; i < frame.size(); ++i) {
        frame[i] = static_cast<char>(frame[i] ^ 0xFF);
    }
}

} // namespace

TFaultInjector::TFaultInjector() = default;

void TFaultInjector::SetPlan(TFaultPlan new_plan) {
    plan = std::move(new_plan);
    order.resize(plan.rules.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Indices are sorted, not the rules, so Plan() still returns them as given. Rules delay, drop,
    // delay give the order 1, 0, 2.
    std::stable_sort(order.begin(), order.end(),
                     [this](std::size_t a, std::size_t b) { return plan.rules[a].kind < plan.rules[b].kind; });
    states.assign(plan.rules.size(), TRuleState{});
    random.seed(plan.seed);
    silent = false;
    silent_until = 0;
}

std::optional<TFaultNote> TFaultInjector::Hear(bool full, std::int64_t now_msecs) {
    // A request at exactly silent_until is heard again. While the silence runs no rule is asked,
    // so no count moves and no random number is drawn.
    if (silent && now_msecs < silent_until) {
        return TFaultNote{TFaultKind::Silent, silent_until - now_msecs};
    }
    silent = false;
    for (const std::size_t index : order) {
        const TFaultRule& rule = plan.rules[index];
        // The kind is tested first because Selects counts the request and may draw a random
        // number. Rules after the first hit do not see this request.
        if (!IsHearing(rule.kind) || !Selects(index, full)) {
            continue;
        }
        if (rule.kind == TFaultKind::Silent) {
            silent = true;
            silent_until = now_msecs + rule.silent_msecs;
            return TFaultNote{TFaultKind::Silent, rule.silent_msecs};
        }
        return TFaultNote{rule.kind};
    }
    return std::nullopt;
}

TShapedReply TFaultInjector::Shape(const ByteString& reply, bool full) {
    TShapedReply shaped;
    // The whole reply starts as one write without delay. Apply reads the first write, so it must
    // not be called once a drop has emptied the list.
    shaped.writes.push_back({0, reply});
    for (const std::size_t index : order) {
        const TFaultRule& rule = plan.rules[index];
        if (IsHearing(rule.kind) || !Selects(index, full)) {
            continue;
        }
        Apply(rule, shaped);
        if (shaped.writes.empty()) {
            break; // lost: nothing is left for the rules after
        }
    }
    return shaped;
}

bool TFaultInjector::Selects(std::size_t index, bool full) {
    const TFaultRule& rule = plan.rules[index];
    TRuleState& state = states[index];
    if (!HitsReply(rule.replies, full)) {
        return false;
    }
    ++state.seen;
    bool hit = false;
    switch (rule.selector) {
    case TFaultSelector::Every:
        // With a count of 3, requests 3, 6 and 9 are hit. The count must be at least 1, as
        // CheckRule demands, or this divides by zero.
        hit = state.seen % rule.count == 0;
        break;
    case TFaultSelector::Next:
        // Hits stop growing at count, so the rule then stays quiet until SetPlan resets its state.
        hit = state.hits < rule.count;
        break;
    case TFaultSelector::Probability:
        // Uniform stays below 1, so a probability of 1 hits each time and 0 never does; a number
        // is drawn in either case.
        hit = Uniform() < rule.probability;
        break;
    }
    if (hit) {
        ++state.hits;
    }
    return hit;
}

void TFaultInjector::Apply(const TFaultRule& rule, TShapedReply& reply) {
    ByteString& first = reply.writes.front().bytes;
    TFaultNote note{rule.kind};
    switch (rule.kind) {
    case TFaultKind::Drop:
        reply.writes.clear();
        break;
    case TFaultKind::Address:
        ChangeAddress(first);
        break;
    case TFaultKind::Function:
        ChangeFunction(first);
        break;
    case TFaultKind::Crc:
        SpoilCrc(first);
        break;
    case TFaultKind::Truncate:
        first.resize(std::min<std::size_t>(first.size(), rule.bytes));
        note.value = static_cast<std::int64_t>(first.size());
        break;
    case TFaultKind::Noise:
        note.value = rule.bytes;
        note.before = rule.place == TNoisePlace::Before;
        first = note.before ? Noise(rule.bytes) + first : first + Noise(rule.bytes);
        break;
    case TFaultKind::Split: {
        TReplyWrite& last = reply.writes.back();
        if (last.bytes.size() < 2) {
            return; // nothing to split: no fault acted
        }
        const std::size_t at =
            rule.bytes == 0 ? last.bytes.size() / 2 : std::clamp<std::size_t>(rule.bytes, 1, last.bytes.size() - 1);
        TReplyWrite rest{last.after_msecs + rule.gap_msecs, last.bytes.substr(at)};
        last.bytes.resize(at);
        reply.writes.push_back(std::move(rest));
        note.value = rule.gap_msecs;
        break;
    }
    case TFaultKind::Delay: {
        const std::int64_t delay =
            rule.delay_msecs + (rule.jitter_msecs > 0 ? UniformUpTo(static_cast<std::uint32_t>(rule.jitter_msecs)) : 0);
        for (TReplyWrite& write : reply.writes) {
            write.after_msecs += delay;
        }
        note.value = delay;
        break;
    }
    case TFaultKind::Silent:
    case TFaultKind::Restart:
    case TFaultKind::Deaf:
        return;
    }
    reply.faults.push_back(note);
}

double TFaultInjector::Uniform() {
    return static_cast<double>(random() >> 11) * 0x1.0p-53; // 53 random bits: [0, 1)
}

std::uint32_t TFaultInjector::UniformUpTo(std::uint32_t highest) {
    // The sum is made in 64 bits, so the largest 32-bit value does not wrap to a division by zero;
    // highest itself can be drawn.
    return static_cast<std::uint32_t>(random() % (std::uint64_t{highest} + 1));
}

ByteString TFaultInjector::Noise(std::uint32_t count) {
    ByteString bytes(count, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random() & 0xFFu);
    }
    return bytes;
}
