#include "benchmarks/expected_replies.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "module/codec.h"
#include "module/frame_layout.h"

namespace {

// The host times pulse intervals with a millisecond clock: an interval it measures may be up to this much longer
// or shorter than the same interval on the master's clock.
constexpr double kHostClockStep = 0.001;

double Seconds(TBenchmarkClock::duration span) {
    return std::chrono::duration<double>(span).count();
}

// The signed 2-byte count at the given place of a data block (low byte first).
std::int32_t PulseCount(const std::string& block, std::size_t offset) {
    const auto low = static_cast<unsigned char>(block[offset]);
    const auto high = static_cast<unsigned char>(block[offset + 1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

// Whether a count of whole pulses can come of a rate between rate_low and rate_high over an interval between
// dt_low and dt_high seconds: the accumulator also holds the fraction of a pulse left over from the previous
// reply, so the count may lie one pulse either side of rate × interval.
bool CountWithin(std::int32_t count, double rate_low, double rate_high, double dt_low, double dt_high) {
    const double products[] = {rate_low * dt_low, rate_low * dt_high, rate_high * dt_low, rate_high * dt_high};
    const double low = *std::min_element(std::begin(products), std::end(products)) - 1.0;
    const double high = *std::max_element(std::begin(products), std::end(products)) + 1.0;
    return low <= count && count <= high;
}

} // namespace

TModuleReplies::TModuleReplies(std::vector<TModuleState> module_states, TBenchmarkClock::time_point pulses_since)
    : states(std::move(module_states)), previous_sent(pulses_since) {
    if (states.empty()) {
        throw std::invalid_argument("TModuleReplies: no module state");
    }
    address = states.front().address;
    for (const TModuleState& state : states) {
        if (state.address != address || state.prefix.size() != data_block::kMeasurementSize ||
            state.middlefix.size() != data_block::kPhaseSize) {
            throw std::runtime_error("the module host's state has no complete measurement to answer with");
        }
    }
    short_reply = IntToBin(address, static_cast<int>(frame::kAddressSize));
    short_reply.push_back(frame::kFunctionCode);
    short_reply.push_back(static_cast<char>(frame::kShortReplyLength));
    AddCRC(short_reply);
    full_header = IntToBin(address, static_cast<int>(frame::kAddressSize));
    full_header.push_back(frame::kFunctionCode);
    full_header.push_back(static_cast<char>(frame::kFullReplyLength));

    const auto [active_low, active_high] = std::minmax_element(
        states.begin(), states.end(), [](const TModuleState& a, const TModuleState& b) { return a.pa < b.pa; });
    const auto [reactive_low, reactive_high] = std::minmax_element(
        states.begin(), states.end(), [](const TModuleState& a, const TModuleState& b) { return a.qr < b.qr; });
    active_rate_low = active_low->pa;
    active_rate_high = active_high->pa;
    reactive_rate_low = reactive_low->qr;
    reactive_rate_high = reactive_high->qr;
}

std::size_t TModuleReplies::TShort::ReplySize() const {
    return frame::kShortReplySize;
}

std::size_t TModuleReplies::TFull::ReplySize() const {
    return frame::kFullReplySize;
}

bool TModuleReplies::CheckShort(const std::string& request, const TRoundTrip& trip) {
    received.bytes_in += request.size();
    if (!trip.complete || trip.reply != short_reply) {
        return false;
    }
    ++received.short_replies;
    received.bytes_out += trip.reply.size();
    return true;
}

bool TModuleReplies::CheckFull(const std::string& request, const TRoundTrip& trip) {
    received.bytes_in += request.size();
    if (!trip.complete) {
        // The host may or may not have answered (and taken its pulses): only the earlier bound still holds.
        previous_known = false;
        return false;
    }
    const std::string& reply = trip.reply;
    const std::string block = reply.substr(frame::kDataOffset, data_block::kSize);
    const bool framed = reply.size() == frame::kFullReplySize &&
                        reply.compare(0, full_header.size(), full_header) == 0 && CheckCRC(reply);
    const bool of_a_state = std::any_of(states.begin(), states.end(), [&block](const TModuleState& state) {
        return block.compare(data_block::kActivePower, data_block::kMeasurementSize, state.prefix) == 0 &&
               block.compare(data_block::kVoltagePhase, data_block::kPhaseSize, state.middlefix) == 0;
    });
    const bool no_event = block.find_first_not_of('\0', data_block::kRequestTime) == std::string::npos;
    const std::int32_t active = PulseCount(block, data_block::kActivePulses);
    const std::int32_t reactive = PulseCount(block, data_block::kReactivePulses);
    const bool right = framed && of_a_state && no_event && PulsesPlausible(active, reactive, trip);
    // The host built this block between the write of the request and the last byte of the reply.
    previous_sent = trip.sent;
    previous_received = trip.received;
    previous_known = true;
    if (!right) {
        return false;
    }
    ++received.full_replies;
    received.bytes_out += reply.size();
    received.active_pulses += active;
    received.reactive_pulses += reactive;
    return true;
}

bool TModuleReplies::PulsesPlausible(std::int32_t active, std::int32_t reactive, const TRoundTrip& trip) const {
    // The host began its interval after the previous request was written (and before its reply was read), and
    // ended it after this request was written and before this reply was read.
    const double dt_high = Seconds(trip.received - previous_sent) + kHostClockStep;
    const double dt_low = previous_known ? std::max(0.0, Seconds(trip.sent - previous_received) - kHostClockStep) : 0.0;
    return CountWithin(active, active_rate_low, active_rate_high, dt_low, dt_high) &&
           CountWithin(reactive, reactive_rate_low, reactive_rate_high, dt_low, dt_high);
}

std::string TModuleReplies::CompareCounters(const TModuleCounters& counted) const {
    std::string differences;
    const auto compare = [&differences](const char* what, auto host, auto master) {
        if (host != master) {
            differences += std::string(differences.empty() ? "" : "; ") + what + " " + std::to_string(host) +
                           " by the host, " + std::to_string(master) + " by the master";
        }
    };
    compare("short replies", counted.short_replies, received.short_replies);
    compare("full replies", counted.full_replies, received.full_replies);
    compare("bytes in", counted.bytes_in, received.bytes_in);
    compare("bytes out", counted.bytes_out, received.bytes_out);
    compare("active pulses", counted.active_pulses, received.active_pulses);
    compare("reactive pulses", counted.reactive_pulses, received.reactive_pulses);
    compare("requests ignored", counted.IgnoredTotal(), std::uint64_t{0});
    compare("breaks", counted.breaks, std::uint64_t{0});
    compare("failed writes", counted.failed_writes, std::uint64_t{0});
    compare("events sent", counted.events_sent, std::uint64_t{0});
    return differences;
}
