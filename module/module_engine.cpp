#include "module/module_engine.h"

#include <cmath>
#include <string_view>
#include <utility>

namespace {

constexpr char kFunctionCode = 0x19;
constexpr char kShortLength = 0x02;
constexpr char kFullLength = 0x26;
constexpr std::size_t kDataBlockSize = 36;

void AppendTwoDigits(std::string& line, int value) {
    line.push_back(static_cast<char>('0' + value / 10 % 10));
    line.push_back(static_cast<char>('0' + value % 10));
}

// "(hh:nn:ss.zzz) " with the given time separator in place of the colons, with room for extra characters after it.
std::string LogLineStart(TDateTime now, const std::string& separator, std::size_t extra) {
    const TDateTimeParts parts = DecodeDateTime(now);
    std::string line;
    line.reserve(16 + 2 * separator.size() + extra);
    line.push_back('(');
    AppendTwoDigits(line, parts.hour);
    line += separator;
    AppendTwoDigits(line, parts.minute);
    line += separator;
    AppendTwoDigits(line, parts.second);
    line.push_back('.');
    const std::string msec = std::to_string(parts.msec);
    line.append(msec.size() < 3 ? 3 - msec.size() : 0, '0');
    line += msec;
    line += ") ";
    return line;
}

// The log line of a text: blanks and control characters are cut from both ends of the text. Made in one buffer: the
// log takes a line for every chunk and every reply.
std::string LogLine(TDateTime now, const std::string& separator, const std::string& text) {
    auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && is_blank(text[first])) {
        ++first;
    }
    while (last > first && is_blank(text[last - 1])) {
        --last;
    }
    std::string line = LogLineStart(now, separator, last - first);
    line.append(text, first, last - first);
    return line;
}

// The log line of a caption and the bytes of a frame or chunk, the bytes as BinToHex writes them ("0A FF 00"), written
// straight into the line: this runs before every reply.
std::string LogLineOfBytes(TDateTime now, const std::string& separator, std::string_view caption,
                           const ByteString& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const std::size_t hex_size = bytes.size() * 3 - 1;
    std::string line = LogLineStart(now, separator, caption.size() + hex_size);
    line += caption;
    const std::size_t start = line.size();
    line.resize(start + hex_size, ' ');
    char* out = line.data() + start;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out[0] = kDigits[byte >> 4];
        out[1] = kDigits[byte & 0x0Fu];
        out += 3;
    }
    return line;
}

// The whole pulses of an accumulator as a 2-byte count. Only the low 16 bits go out, so the
// value is reduced exactly (fmod is exact) before it becomes an integer: an accumulator far
// beyond the integer range wraps like any other field instead of overflowing the conversion.
ByteString PulseCount(double accumulator) {
    const double whole = std::trunc(accumulator);
    if (!std::isfinite(whole)) {
        return SignedToBin(0, 2);
    }
    const auto low_bits = static_cast<std::int32_t>(std::fmod(whole, 65536.0));
    return SignedToBin(low_bits, 2);
}

double Fraction(double accumulator) {
    // The remainder keeps its sign: -2.7 reports -2 and keeps -0.7.
    return accumulator - std::trunc(accumulator);
}

} // namespace

TModuleEngine::TModuleEngine(TModuleHooks& hooks) : hooks(hooks) {}

void TModuleEngine::SetAddress(std::uint32_t new_address) {
    address = new_address;
}

void TModuleEngine::SetTimeSeparator(std::string separator) {
    time_separator = std::move(separator);
}

void TModuleEngine::Init() {
    fields.suffix.clear();
    hooks.SwitchTimeout(false);
    for (int row : {kStatusRowGps, kStatusRowRtc, kStatusRowTime}) {
        hooks.ShowStatus(row, "");
    }
}

void TModuleEngine::ResetExchange() {
    fields.full_answer = false;
    fields.read.clear();
    hooks.SwitchTimeout(false);
    for (int row : {kStatusRowGps, kStatusRowRtc, kStatusRowTime}) {
        hooks.ShowStatus(row, "");
    }
}

void TModuleEngine::StartPulses() {
    fields.tma = 0;
    fields.tmr = 0;
    fields.time_start = hooks.MonotonicMsecs();
}

void TModuleEngine::Stop() {
    hooks.SwitchTimeout(false);
}

void TModuleEngine::ReceiveChunk(const ByteString& chunk) {
    AddBytesToProtocol("Receive: ", chunk);
    fields.read += chunk;

    // Every leading 0x00 asks for a full reply, whichever chunk it came in.
    std::size_t markers = 0;
    while (markers < fields.read.size() && fields.read[markers] == '\0') {
        ++markers;
    }
    if (markers > 0) {
        fields.full_answer = true;
        fields.read.erase(0, markers);
    }

    const ByteString& buffer = fields.read;
    const bool accepted = buffer.size() >= 6 &&
                          buffer.size() == static_cast<std::size_t>(static_cast<unsigned char>(buffer[4])) + 5 &&
                          buffer[3] == kFunctionCode && BinToInt(buffer.substr(0, 3)) == address && CheckCRC(buffer) &&
                          (buffer[4] == 7 || buffer[4] == 15);
    if (!accepted) {
        // The rest of the request may still come; a running time-out keeps its first deadline.
        hooks.SwitchTimeout(true);
        return;
    }

    const auto status = static_cast<unsigned char>(buffer[5]);
    const ByteString device_time = buffer.substr(6, 4);
    fields.str_time.clear();
    if (status & 0x01u) {
        hooks.ShowStatus(kStatusRowGps, "да");
        fields.str_time = device_time;
    } else {
        hooks.ShowStatus(kStatusRowGps, "нет");
    }
    if (status & 0x02u) {
        hooks.ShowStatus(kStatusRowRtc, "да");
        fields.str_time = device_time;
    } else {
        hooks.ShowStatus(kStatusRowRtc, "нет");
    }
    hooks.ShowStatus(kStatusRowTime, hooks.DeviceTimeText(BinToDateTime(device_time)));

    Send();
    // A pending event is given up after every answered request, whether the reply carried it or not.
    fields.suffix.clear();
    hooks.SwitchTimeout(false);
    fields.full_answer = false;
}

void TModuleEngine::Break() {
    fields.full_answer = true;
    fields.read.clear();
    hooks.SwitchTimeout(false);
    AddToProtocol("break");
}

void TModuleEngine::Timeout() {
    hooks.SwitchTimeout(false);
    fields.full_answer = false;
    fields.read.clear();
    AddToProtocol("Timeout");
}

void TModuleEngine::AddToProtocol(const std::string& text) {
    hooks.AddProtocolLine(LogLine(hooks.LocalNow(), time_separator, text));
}

void TModuleEngine::AddBytesToProtocol(std::string_view caption, const ByteString& bytes) {
    if (bytes.empty()) {
        AddToProtocol(std::string(caption)); // the caption alone, its trailing blank cut
        return;
    }
    hooks.AddProtocolLine(LogLineOfBytes(hooks.LocalNow(), time_separator, caption, bytes));
}

void TModuleEngine::Send() {
    fields.read.clear();
    ByteString frame = IntToBin(address, 3);
    frame.push_back(kFunctionCode);
    if (fields.full_answer) {
        frame.push_back(kFullLength);
        frame += GetData();
    } else {
        frame.push_back(kShortLength);
    }
    AddCRC(frame);
    hooks.WriteText(frame);
    AddBytesToProtocol("Send: ", frame);
}

ByteString TModuleEngine::GetData() {
    ByteString block = fields.prefix;

    // The interval is timed on the steady clock, not on the local wall clock: a daylight-saving
    // change or a clock adjustment between two replies would otherwise report a huge or a
    // negative number of pulses.
    const std::int64_t now = hooks.MonotonicMsecs();
    const double dt = static_cast<double>(now - fields.time_start) / 1000.0;
    fields.tma = fields.pa * dt + fields.tma;
    fields.tmr = fields.qr * dt + fields.tmr;
    block += PulseCount(fields.tma);
    block += PulseCount(fields.tmr);
    fields.tma = Fraction(fields.tma);
    fields.tmr = Fraction(fields.tmr);

    block += fields.middlefix;
    if (!fields.suffix.empty() && !fields.str_time.empty()) {
        block += fields.str_time;
        block += fields.suffix;
    }
    block.resize(kDataBlockSize, '\0');

    fields.time_start = now;
    return block;
}

void TModuleEngine::SetPrefix(const ByteString& new_prefix) {
    fields.prefix = new_prefix;
}

void TModuleEngine::SetMiddlefix(const ByteString& new_middlefix) {
    fields.middlefix = new_middlefix;
}

void TModuleEngine::SetSuffix(const ByteString& new_suffix) {
    fields.suffix = new_suffix;
}

void TModuleEngine::SetTm(double new_tma, double new_tmr) {
    // The pulses of the running interval are charged at the rates that were in force while it
    // ran, and a new interval starts with the new rates. Charging the whole interval at the new
    // rates would let an Apply just before a full reply rewrite the energy of the past.
    const std::int64_t now = hooks.MonotonicMsecs();
    const double dt = static_cast<double>(now - fields.time_start) / 1000.0;
    fields.tma = fields.pa * dt + fields.tma;
    fields.tmr = fields.qr * dt + fields.tmr;
    fields.time_start = now;
    fields.pa = new_tma;
    fields.qr = new_tmr;
}
