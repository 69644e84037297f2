#include "module/module_engine.h"

#include <cmath>
#include <utility>

#include "module/frame_layout.h"

namespace {

// The whole pulses of an accumulator as the signed 2-byte count that goes out. Only the low 16 bits go out, so
// the value is reduced exactly (fmod is exact) before it becomes an integer: an accumulator far beyond the
// integer range wraps like any other field instead of overflowing the conversion.
std::int32_t WholePulses(double accumulator) {
    const double whole = std::trunc(accumulator);
    if (!std::isfinite(whole)) {
        return 0;
    }
    return static_cast<std::int16_t>(static_cast<std::int32_t>(std::fmod(whole, 65536.0)));
}

double Fraction(double accumulator) {
    // The remainder keeps its sign: -2.7 reports -2 and keeps -0.7.
    return accumulator - std::trunc(accumulator);
}

// A pulse count as SignedToBin writes it in 2 bytes: two's complement, low byte first.
void AppendSigned(ByteString& out, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    out.push_back(static_cast<char>(bits & 0xFFu));
    out.push_back(static_cast<char>((bits >> 8) & 0xFFu));
}

// True when a fault changed the bytes of the reply (another address or function code, a spoilt CRC, a cut, noise
// ahead of it): the master cannot take its pulses. A split or a delay only times the same bytes, and noise after a
// whole reply leaves the reply as it was.
bool ReplyChanged(const TShapedReply& shaped, std::size_t reply_size) {
    for (const TFaultNote& note : shaped.faults) {
        const bool cut_to_whole =
            note.kind == TFaultKind::Truncate && note.value >= static_cast<std::int64_t>(reply_size);
        const bool noise_after = note.kind == TFaultKind::Noise && !note.before;
        if (note.kind != TFaultKind::Split && note.kind != TFaultKind::Delay && !cut_to_whole && !noise_after) {
            return true;
        }
    }
    return false;
}

std::size_t LengthByte(const ByteString& buffer) {
    return static_cast<unsigned char>(buffer[frame::kLengthOffset]);
}

} // namespace

TModuleEngine::TModuleEngine(TModuleHooks& module_hooks) : hooks(module_hooks) {}

void TModuleEngine::SetAddress(std::uint32_t new_address) {
    address = new_address;
}

void TModuleEngine::Init() {
    fields.suffix.clear();
    hooks.SwitchTimeout(false);
    hooks.StatusChanged(std::nullopt);
}

void TModuleEngine::ResetExchange() {
    fields.full_answer = false;
    fields.read.clear();
    held.clear();
    faults.SetPlan(faults.Plan()); // a run's faults begin again from the seed
    counters = TModuleCounters{};
    hooks.SwitchTimeout(false);
    hooks.StatusChanged(std::nullopt);
}

void TModuleEngine::StartPulses() {
    fields.tma = 0;
    fields.tmr = 0;
    fields.time_start = hooks.MonotonicMsecs();
}

void TModuleEngine::Stop() {
    hooks.SwitchTimeout(false);
    DropHeld();
}

bool TModuleEngine::Accepted(const ByteString& buffer) const {
    using namespace frame;
    return buffer.size() >= kMinFrameSize && buffer.size() == LengthByte(buffer) + kFrameOverLength &&
           buffer[kFunctionOffset] == kFunctionCode && BinToInt(buffer.substr(0, kAddressSize)) == address &&
           CheckCRC(buffer) && (LengthByte(buffer) == kShortRequestLength || LengthByte(buffer) == kLongRequestLength);
}

void TModuleEngine::ReceiveChunk(const ByteString& chunk) {
    counters.bytes_in += chunk.size();
    Report(TExchangeKind::Receive, chunk);
    fields.read += chunk;

    // Every leading 0x00 asks for a full reply, whichever chunk it came in.
    std::size_t markers = 0;
    while (markers < fields.read.size() && fields.read[markers] == frame::kFullReplyMarker) {
        ++markers;
    }
    if (markers > 0) {
        fields.full_answer = true;
        fields.read.erase(0, markers);
    }

    if (!Accepted(fields.read)) {
        // The rest of the request may still come; a running time-out keeps its first deadline.
        hooks.SwitchTimeout(true);
        return;
    }

    if (!faults.Idle()) {
        if (const auto missed = faults.Hear(fields.full_answer, hooks.MonotonicMsecs())) {
            Miss(*missed);
            return;
        }
    }
    ShowRequestStatus(fields.read);
    const bool full = fields.full_answer;
    Send();
    // A pending event is given up after every answered request, whether the reply carried it or not.
    if (!full) {
        DropEvent(TEventDrop::ShortReply);
    } else if (!taken.event) {
        DropEvent(TEventDrop::NoRequestTime);
    }
    fields.suffix.clear();
    hooks.SwitchTimeout(false);
    fields.full_answer = false;
}

void TModuleEngine::ShowRequestStatus(const ByteString& request) {
    const auto status = static_cast<unsigned char>(request[frame::kStatusOffset]);
    const ByteString device_time = request.substr(frame::kDeviceTimeOffset, frame::kDeviceTimeSize);
    TRequestStatus shown;
    shown.gps = (status & frame::kStatusGps) != 0;
    shown.rtc = (status & frame::kStatusRtc) != 0;
    shown.device_time = BinToDateTime(device_time);
    fields.str_time.clear();
    if (shown.gps || shown.rtc) {
        fields.str_time = device_time;
    }
    hooks.StatusChanged(shown);
}

void TModuleEngine::Break() {
    fields.full_answer = true;
    fields.read.clear();
    ++counters.breaks;
    hooks.SwitchTimeout(false);
    Report(TExchangeKind::Break);
}

void TModuleEngine::Timeout() {
    hooks.SwitchTimeout(false);
    fields.full_answer = false;
    CountDiscarded(fields.read);
    fields.read.clear();
    Report(TExchangeKind::Timeout);
}

void TModuleEngine::CountDiscarded(const ByteString& buffer) {
    using namespace frame;
    if (buffer.size() < kMinFrameSize) {
        ++counters.ignored_timeout;
        return;
    }
    const std::size_t whole = LengthByte(buffer) + kFrameOverLength;
    if (buffer.size() != whole) {
        const bool request_ahead = buffer.size() > whole && CheckCRC(buffer.substr(0, whole));
        ++(request_ahead ? counters.ignored_multiple : counters.ignored_timeout);
    } else if (buffer[kFunctionOffset] != kFunctionCode) {
        ++counters.ignored_function;
    } else if (BinToInt(buffer.substr(0, kAddressSize)) != address) {
        ++counters.ignored_address;
    } else if (!CheckCRC(buffer)) {
        ++counters.ignored_crc;
    } else {
        ++counters.ignored_length;
    }
}

void TModuleEngine::Send() {
    fields.read.clear();
    reply_bytes.clear();
    for (int shift = 0; shift < static_cast<int>(frame::kAddressSize) * 8; shift += 8) {
        reply_bytes.push_back(static_cast<char>((address >> shift) & 0xFFu)); // low byte first, as IntToBin
    }
    reply_bytes.push_back(frame::kFunctionCode);
    const bool full = fields.full_answer;
    if (full) {
        reply_bytes.push_back(static_cast<char>(frame::kFullReplyLength));
        AppendData(reply_bytes);
    } else {
        reply_bytes.push_back(static_cast<char>(frame::kShortReplyLength));
    }
    AddCRC(reply_bytes);
    if (!faults.Idle() || !held.empty()) {
        SendShaped(reply_bytes, full);
        return;
    }
    try {
        hooks.WriteText(reply_bytes);
    } catch (...) {
        ++counters.failed_writes;
        if (full) {
            // The master never got these pulses: they stay to be reported by the next full reply_bytes.
            fields.tma += taken.active_whole;
            fields.tmr += taken.reactive_whole;
        }
        throw;
    }
    if (full) {
        CountFullReply();
        Deliver({taken.active, taken.reactive});
    } else {
        ++counters.short_replies;
    }
    counters.bytes_out += reply_bytes.size();
    Report(TExchangeKind::Send, reply_bytes);
}

void TModuleEngine::SendShaped(const ByteString& reply, bool full) {
    WriteAllHeld(); // a reply still held back goes before this one
    const TShapedReply shaped = faults.Shape(reply, full);
    if (full) {
        CountFullReply();
    } else {
        ++counters.short_replies;
    }
    for (const TFaultNote& note : shaped.faults) {
        NoteFault(note);
    }
    const TReplyPulses pulses{taken.active, taken.reactive};
    const bool intact = !shaped.writes.empty() && !ReplyChanged(shaped, reply.size());
    if (full && !intact) {
        Lose(pulses);
    }
    const std::int64_t now = hooks.MonotonicMsecs();
    for (const TReplyWrite& write : shaped.writes) {
        held.push_back({now + write.after_msecs, write.bytes, std::nullopt});
    }
    if (full && intact) {
        held.back().delivers = pulses;
    }
    WriteDue();
}

void TModuleEngine::WriteDue() {
    const std::int64_t now = hooks.MonotonicMsecs();
    while (!held.empty() && held.front().due_msecs <= now) {
        THeldWrite write = std::move(held.front());
        held.pop_front();
        WriteHeld(write);
    }
    if (!held.empty()) {
        hooks.WakeAt(held.front().due_msecs);
    }
}

void TModuleEngine::WriteAllHeld() {
    while (!held.empty()) {
        THeldWrite write = std::move(held.front());
        held.pop_front();
        WriteHeld(write);
    }
}

void TModuleEngine::WriteHeld(const THeldWrite& write) {
    try {
        hooks.WriteText(write.bytes);
    } catch (...) {
        ++counters.failed_writes;
        if (write.delivers) {
            Lose(*write.delivers);
        }
        DropHeld(); // the rest of a reply makes no sense without the part that could not be written
        throw;
    }
    counters.bytes_out += write.bytes.size();
    if (write.delivers) {
        Deliver(*write.delivers);
    }
    Report(TExchangeKind::Send, write.bytes);
}

void TModuleEngine::Deliver(const TReplyPulses& pulses) {
    counters.delivered_active_pulses += pulses.active;
    counters.delivered_reactive_pulses += pulses.reactive;
}

void TModuleEngine::Lose(const TReplyPulses& pulses) {
    counters.lost_active_pulses += pulses.active;
    counters.lost_reactive_pulses += pulses.reactive;
}

void TModuleEngine::DropHeld() {
    for (const THeldWrite& write : held) {
        if (write.delivers) {
            Lose(*write.delivers);
        }
    }
    held.clear();
}

void TModuleEngine::Miss(const TFaultNote& note) {
    // The request is gone as if it had never come: no reply, no status shown, and nothing taken from the pulses or
    // the pending event, unless the module restarts.
    fields.read.clear();
    fields.full_answer = false;
    hooks.SwitchTimeout(false);
    NoteFault(note);
    if (note.kind == TFaultKind::Restart) {
        RestartAsAtPowerUp(); // after the fault's line: the event it gives up is logged below it
    }
}

void TModuleEngine::RestartAsAtPowerUp() {
    fields.tma = 0;
    fields.tmr = 0;
    fields.time_start = hooks.MonotonicMsecs();
    DropEvent(TEventDrop::Restarted);
    fields.str_time.clear();
    DropHeld();
}

void TModuleEngine::NoteFault(const TFaultNote& note) {
    ++counters.faults[static_cast<std::size_t>(note.kind)];
    hooks.Exchanged(TExchangeEvent{hooks.LocalNow(), TExchangeKind::Fault, {}, note});
}

void TModuleEngine::SetFaults(const TFaultPlan& plan) {
    faults.SetPlan(plan);
}

void TModuleEngine::CountFullReply() {
    ++counters.full_replies;
    counters.active_pulses += taken.active;
    counters.reactive_pulses += taken.reactive;
    if (taken.event) {
        ++counters.events_sent;
    }
}

ByteString TModuleEngine::GetData() {
    ByteString block;
    AppendData(block);
    return block;
}

void TModuleEngine::AppendData(ByteString& out) {
    const std::size_t start = out.size();
    out += fields.prefix;

    AccruePulses();
    taken.active_whole = std::isfinite(fields.tma) ? std::trunc(fields.tma) : 0;
    taken.reactive_whole = std::isfinite(fields.tmr) ? std::trunc(fields.tmr) : 0;
    taken.active = WholePulses(fields.tma);
    taken.reactive = WholePulses(fields.tmr);
    AppendSigned(out, taken.active);
    AppendSigned(out, taken.reactive);
    fields.tma = Fraction(fields.tma);
    fields.tmr = Fraction(fields.tmr);

    out += fields.middlefix;
    taken.event = !fields.suffix.empty() && !fields.str_time.empty();
    if (taken.event) {
        out += fields.str_time;
        out += fields.suffix;
    }
    out.resize(start + data_block::kSize, '\0');
}

void TModuleEngine::AccruePulses() {
    // The interval is timed on the steady clock, not on the local wall clock: a daylight-saving change or a clock
    // adjustment between two replies would otherwise report a huge or a negative number of pulses.
    const std::int64_t now = hooks.MonotonicMsecs();
    const double dt = static_cast<double>(now - fields.time_start) / 1000.0;
    fields.tma = fields.pa * dt + fields.tma;
    fields.tmr = fields.qr * dt + fields.tmr;
    fields.time_start = now;
}

void TModuleEngine::SetPrefix(const ByteString& new_prefix) {
    fields.prefix = new_prefix;
}

void TModuleEngine::SetMiddlefix(const ByteString& new_middlefix) {
    fields.middlefix = new_middlefix;
}

void TModuleEngine::SetSuffix(const ByteString& new_suffix) {
    DropEvent(new_suffix.empty() ? TEventDrop::Apply : TEventDrop::Replaced);
    if (!new_suffix.empty()) {
        ++counters.events_armed;
    }
    fields.suffix = new_suffix;
}

void TModuleEngine::DropEvent(TEventDrop reason) {
    if (fields.suffix.empty()) {
        return;
    }
    fields.suffix.clear();
    ++counters.events_dropped[static_cast<std::size_t>(reason)];
    // The exchange log has its four kinds of line; only a restart fault, which logs its own line, also says what it
    // gave up. Every other drop is counted and nothing more.
    if (reason != TEventDrop::Restarted) {
        return;
    }
    TExchangeEvent dropped{hooks.LocalNow(), TExchangeKind::EventDropped, {}, {}};
    dropped.dropped = reason;
    hooks.Exchanged(dropped);
}

void TModuleEngine::SetTm(double new_tma, double new_tmr) {
    // The pulses of the running interval are charged at the rates that were in force while it ran, and a new
    // interval starts with the new rates. Charging the whole interval at the new rates would let an Apply just
    // before a full reply rewrite the energy of the past.
    AccruePulses();
    fields.pa = new_tma;
    fields.qr = new_tmr;
}

void TModuleEngine::Report(TExchangeKind kind, const ByteString& bytes) {
    exchange.time = hooks.LocalNow();
    exchange.kind = kind;
    exchange.bytes.assign(bytes); // into the capacity of the last event's bytes
    exchange.fault = {};
    hooks.Exchanged(exchange);
}
