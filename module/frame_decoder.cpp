#include "module/frame_decoder.h"

#include <bit>
#include <cctype>
#include <cmath>

#include "module/codec.h"
#include "module/frame_layout.h"

namespace {

// A phase field with this value holds no measurement, and PhaseTicksToDegrees answers it with
// nullopt.
constexpr std::uint16_t kNoPhaseData = 0xFFFF;
constexpr std::size_t kShortestFrame = frame::kShortReplySize;

std::uint32_t Unsigned(const ByteString& bytes, std::size_t offset, std::size_t size) {
    // A field that runs past the end reads as 0 and does not throw, so DecodeDataBlock can take a
    // block that is cut short.
    return offset + size <= bytes.size() ? BinToInt(bytes.substr(offset, size)) : 0;
}

std::int16_t Signed16(const ByteString& bytes, std::size_t offset) {
    // The top bit becomes the sign: FFFF reads as -1.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(Unsigned(bytes, offset, 2)));
}

std::int32_t Signed32(const ByteString& bytes, std::size_t offset) {
    return static_cast<std::int32_t>(Unsigned(bytes, offset, 4));
}

std::string Hex(unsigned value) {
    return BinToHex(IntToBin(value, 1));
}

// Exactly one of the bits first..first+count-1 set: its index from first.
std::optional<int> SingleBit(std::uint16_t word, int first, int count) {
    // Moves the wanted bits down to bit 0 and masks off the rest. With first 3 and count 3, the
    // word 0x0010 gives 2, whose single bit has index 1. No bit or several bits give nullopt.
    const unsigned bits = (word >> first) & ((1u << count) - 1);
    if (std::popcount(bits) != 1) {
        return std::nullopt;
    }
    return std::countr_zero(bits);
}

std::optional<TDecodedEvent> DecodeEvent(const ByteString& block) {
    // The request time and all that follows it are tested together: only when every byte is zero
    // is there no event. The block must reach this offset, or substr throws.
    const ByteString tail = block.substr(data_block::kRequestTime);
    if (tail.find_first_not_of('\0') == ByteString::npos) {
        return std::nullopt;
    }
    TDecodedEvent event;
    event.request_seconds = Unsigned(block, data_block::kRequestTime, frame::kDeviceTimeSize);
    event.request_time = BinToDateTime(block.substr(data_block::kRequestTime, frame::kDeviceTimeSize));
    event.word = static_cast<std::uint16_t>(Unsigned(block, data_block::kEventRecord, 2));
    // Bits 0 and 1 tell the phase and bits 3 to 5 the kind. When none or several of a group are
    // set, that field stays as it was made, and the raw word still shows what came in.
    if (const auto phase = SingleBit(event.word, 0, 2)) {
        event.phase = static_cast<TEventPhase>(*phase);
    }
    if (const auto kind = SingleBit(event.word, 3, 3)) {
        event.kind = static_cast<TEventKind>(*kind);
    }
    event.duration_periods = static_cast<std::uint16_t>(Unsigned(block, data_block::kEventRecord + 2, 2));
    event.extremum_volts = static_cast<std::uint16_t>(Unsigned(block, data_block::kEventRecord + 4, 2));
    return event;
}

// What every frame shares: a head, a length byte that matches the size, the function code and the CRC.
std::string FrameError(const ByteString& frame) {
    // Has to come first, as the tests below index the head and subtract the CRC size without
    // looking at the size again.
    if (frame.size() < kShortestFrame) {
        return "too short: " + std::to_string(frame.size()) + " bytes, a frame has at least " +
               std::to_string(kShortestFrame);
    }
    const auto length = static_cast<unsigned char>(frame[frame::kLengthOffset]);
    // The length byte leaves out a fixed number of bytes: 02 belongs to a frame of 7 bytes, and
    // 26, which is 38, to one of 43.
    if (frame.size() != length + frame::kFrameOverLength) {
        return "length byte " + Hex(length) + " makes a frame of " + std::to_string(length + frame::kFrameOverLength) +
               " bytes, this one has " + std::to_string(frame.size());
    }
    if (frame[frame::kFunctionOffset] != frame::kFunctionCode) {
        return "function code " + Hex(static_cast<unsigned char>(frame[frame::kFunctionOffset])) + ", not 19";
    }
    if (!CheckCRC(frame)) {
        // The right CRC is worked out on a copy without the received one, so the text can show
        // both.
        ByteString expected = frame.substr(0, frame.size() - frame::kCrcSize);
        AddCRC(expected);
        return "CRC " + BinToHex(frame.substr(frame.size() - frame::kCrcSize)) + " should be " +
               BinToHex(expected.substr(expected.size() - frame::kCrcSize));
    }
    return {};
}

unsigned char LengthByte(const ByteString& frame) {
    return static_cast<unsigned char>(frame[frame::kLengthOffset]);
}

bool IsRequestLength(unsigned char length) {
    return length == frame::kShortRequestLength || length == frame::kLongRequestLength;
}

bool IsReplyLength(unsigned char length) {
    return length == frame::kShortReplyLength || length == frame::kFullReplyLength;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // tolower is defined only for unsigned char values and EOF, so a negative char must be cast
    // first.
    const int lower = std::tolower(static_cast<unsigned char>(c));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// The part of an exchange-log line after its caption; the text itself when it is no such line.
std::string_view BytesPart(std::string_view text) {
    for (const std::string_view caption : {"Receive:", "Send:"}) {
        const auto at = text.find(caption);
        if (at != std::string_view::npos) {
            // All up to the caption is dropped, the time included: "(12:00:00.000) Send: 01 00"
            // leaves " 01 00". Otherwise the digits of the time would be read as bytes.
            return text.substr(at + caption.size());
        }
    }
    return text;
}

} // namespace

std::optional<double> TDecodedBlock::PowerFactor() const {
    // The length of the vector of P and Q: 3 W and 4 var give 5, so the factor is 0.6. It takes
    // the sign of P, and without any load there is no factor to give.
    const double apparent = std::hypot(p_watts, q_vars);
    if (apparent == 0) {
        return std::nullopt;
    }
    return p_watts / apparent;
}

std::optional<double> PhaseTicksToDegrees(std::uint16_t ticks, double period_ticks) {
    if (ticks == kNoPhaseData || period_ticks <= 0) {
        return std::nullopt;
    }
    // Angles above 180 are turned to the negative side: in a period of 1000 ticks, 750 is 270
    // degrees and so gives -90, while 500 stays at 180.
    const double degrees = 360.0 * ticks / period_ticks;
    return degrees > 180 ? degrees - 360 : degrees;
}

std::vector<double> PhaseTicksReadings(std::uint16_t ticks, double period_ticks) {
    constexpr double kFieldSpan = 65536;
    std::vector<double> readings;
    if (ticks == kNoPhaseData || period_ticks <= kFieldSpan) {
        return readings;
    }
    for (double candidate = ticks; candidate < period_ticks; candidate += kFieldSpan) {
        const double degrees = 360.0 * candidate / period_ticks;
        readings.push_back(degrees > 180 ? degrees - 360 : degrees);
    }
    if (readings.size() < 2) {
        readings.clear();
    }
    return readings;
}

double PhasePeriodTicks(double f_hertz) {
    // 0 means that no period is known, which PhaseTicksToDegrees answers with nullopt instead of
    // dividing by it.
    return f_hertz > 0 ? std::nearbyint(kPhaseClockHz / f_hertz) : 0;
}

TDecodedBlock DecodeDataBlock(const ByteString& block) {
    TDecodedBlock values;
    values.p_watts = Signed32(block, data_block::kActivePower) / 10.0;
    values.q_vars = Signed32(block, data_block::kReactivePower) / 10.0;
    values.u_volts = Unsigned(block, data_block::kVoltage, 2);
    values.i_amperes = Unsigned(block, data_block::kCurrent, 4) / 10000.0;
    values.f_hertz = Unsigned(block, data_block::kFrequency, 2) / 100.0;
    values.period_ticks = static_cast<std::uint16_t>(Unsigned(block, data_block::kPeriod, 2));
    values.period_hertz = values.period_ticks == 0 ? 0 : kPhaseClockHz / values.period_ticks;
    values.active_pulses = Signed16(block, data_block::kActivePulses);
    values.reactive_pulses = Signed16(block, data_block::kReactivePulses);
    const auto voltage_ticks = static_cast<std::uint16_t>(Unsigned(block, data_block::kVoltagePhase, 2));
    const auto current_ticks = static_cast<std::uint16_t>(Unsigned(block, data_block::kCurrentPhase, 2));
    const double phase_period = PhasePeriodTicks(values.f_hertz);
    values.voltage_degrees = PhaseTicksToDegrees(voltage_ticks, phase_period);
    values.current_degrees = PhaseTicksToDegrees(current_ticks, phase_period);
    values.voltage_readings = PhaseTicksReadings(voltage_ticks, phase_period);
    values.current_readings = PhaseTicksReadings(current_ticks, phase_period);
    if (block.size() >= data_block::kSize) {
        values.event = DecodeEvent(block);
    }
    return values;
}

TDecoding<TDecodedRequest> DecodeRequest(const ByteString& frame) {
    if (std::string error = FrameError(frame); !error.empty()) {
        return {std::nullopt, error};
    }
    if (!IsRequestLength(LengthByte(frame))) {
        return {std::nullopt, "length byte " + Hex(LengthByte(frame)) + " is not that of a request (07 or 0F)"};
    }
    TDecodedRequest request;
    request.address = Unsigned(frame, 0, frame::kAddressSize);
    request.status = static_cast<unsigned char>(frame[frame::kStatusOffset]);
    request.device_seconds = Unsigned(frame, frame::kDeviceTimeOffset, frame::kDeviceTimeSize);
    request.device_time = BinToDateTime(frame.substr(frame::kDeviceTimeOffset, frame::kDeviceTimeSize));
    request.long_form = LengthByte(frame) == frame::kLongRequestLength;
    return {request, {}};
}

TDecoding<TDecodedReply> DecodeReply(const ByteString& frame) {
    if (std::string error = FrameError(frame); !error.empty()) {
        return {std::nullopt, error};
    }
    if (!IsReplyLength(LengthByte(frame))) {
        return {std::nullopt, "length byte " + Hex(LengthByte(frame)) + " is not that of a reply (02 or 26)"};
    }
    TDecodedReply reply;
    reply.address = Unsigned(frame, 0, frame::kAddressSize);
    if (LengthByte(frame) == frame::kFullReplyLength) {
        reply.block = DecodeDataBlock(frame.substr(frame::kDataOffset, data_block::kSize));
    }
    return {reply, {}};
}

TDecoding<TDecodedFrame> DecodeFrame(const ByteString& frame) {
    if (frame.empty()) {
        return {std::nullopt, "no bytes"};
    }
    // Only a faultless reply is taken here. A reply with a bad CRC goes on to DecodeRequest, whose
    // first test is the same FrameError, so the CRC is still the reason given.
    if (FrameError(frame).empty() && IsReplyLength(LengthByte(frame))) {
        return {DecodeReply(frame).value, {}};
    }
    auto request = DecodeRequest(frame);
    if (request) {
        return {*request.value, {}};
    }
    // Markers go ahead of requests only: a reply behind them stays refused.
    for (std::size_t skip = 1; skip < frame.size() && frame[skip - 1] == frame::kFullReplyMarker; ++skip) {
        // With two markers ahead of a request, skip 1 is refused and skip 2 decodes. The bytes
        // were tried whole before this, so a request whose address begins with the marker's value
        // is not cut.
        if (auto marked = DecodeRequest(frame.substr(skip))) {
            return {*marked.value, {}};
        }
    }
    // The reason describes all the bytes as they came in, not a shifted try whose size would
    // puzzle the reader.
    return {std::nullopt, request.error};
}

TDecoding<ByteString> ParseFrameText(std::string_view text) {
    const std::string_view hex = BytesPart(text);
    ByteString bytes;
    // Holds the first digit of a byte until the second comes. -1 means none is waiting, since 0 is
    // a digit too.
    int high = -1;
    for (const char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            // Blanks are skipped even between the two digits of a byte, so "0 1" reads the same as
            // "01".
            continue;
        }
        const int digit = HexDigit(c);
        if (digit < 0) {
            return {std::nullopt, std::string("not a hexadecimal digit: '") + c + "'"};
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<char>(high * 16 + digit));
            high = -1;
        }
    }
    // A digit left without its pair is refused, not padded: "01 0" gives no bytes at all.
    if (high >= 0) {
        return {std::nullopt, "an odd number of hexadecimal digits"};
    }
    // Reached by an empty text, and by a log line with nothing after its caption.
    if (bytes.empty()) {
        return {std::nullopt, "no bytes"};
    }
    return {bytes, {}};
}
