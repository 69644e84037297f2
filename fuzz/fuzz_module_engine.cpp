// Drives TModuleEngine with a script of line events (chunks, breaks, time-outs, clock steps,
// operator actions) and checks every step against a small model of the module written here
// apart from the engine: request assembly, full-reply markers, replies, the pending event,
// the time-out, the status rows and the exchange log.
//
// Script: each step is one selector byte followed by the bytes that step reads. Past the end
// of the input every byte reads as 0 and the script stops.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "module/codec.h"
#include "module/exchange_text.h"
#include "module/module_engine.h"

namespace {

// Both TFakeHooks and the model add this to the current time when a timer starts, so the two
// deadlines can be compared to the millisecond.
constexpr std::int64_t kTimeoutMsecs = 500;
constexpr std::int64_t kMsecsPerDay = 86400000;
// 2000-01-01 00:00:00 counted from 1899-12-30, the device time's zero.
constexpr std::int64_t kDeviceEpochMsecs = 36526 * kMsecsPerDay;
// The fake local clock starts two seconds before a midnight so the log's clock texts roll over.
constexpr std::int64_t kLocalStartMsecs = kDeviceEpochMsecs + 9000 * kMsecsPerDay + kMsecsPerDay - 2000;

// 256, 0x1900 and 65536 go on the line with a zero byte first (256 as 00 01 00). Receive strips
// such zeros as full-reply markers, so the model expects no reply while one of these addresses is
// set. 0x19 and 0x1900 put the value of the function code inside the address.
constexpr std::uint32_t kAddresses[] = {1, 2, 256, 0x19, 0x1900, 65536, 0xFF00FF, 16777215};

// abort is what the fuzzer records as a crash, which keeps the failing input.
[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_module_engine: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// The message is built only when the check fails: the checks run after every step.
#define REQUIRE(condition, message)                                                                                    \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            Fail(message);                                                                                             \
        }                                                                                                              \
    } while (false)

// Also builds the expected log lines, so the form must match the engine's log exactly: upper-case
// pairs with single spaces between them, as in "01 00 19".
std::string Hex(const ByteString& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Without the cast a byte from 0x80 up could be negative and index before kDigits.
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (i > 0) {
            text += ' ';
        }
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

// CRC-16/MODBUS written out again here, so that the codec and the model check each other.
std::uint16_t ModelCrc(const ByteString& bytes, std::size_t count) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ static_cast<unsigned char>(bytes[i]));
        for (int bit = 0; bit < 8; ++bit) {
            // Bits leave at the low end, so the polynomial is used in its bit-reversed form,
            // 0xA001.
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}

// The CRC is taken before either of its bytes is appended, and goes on low byte first, the order
// in which ModelAccepts reads it.
void ModelAppendCrc(ByteString& frame) {
    const std::uint16_t crc = ModelCrc(frame, frame.size());
    frame += static_cast<char>(crc & 0xFF);
    frame += static_cast<char>(crc >> 8);
}

// The index is not checked; callers establish the size first.
unsigned Byte(const ByteString& bytes, std::size_t index) {
    return static_cast<unsigned char>(bytes[index]);
}

// The whole buffer must be exactly one request: a byte too many at either end refuses it just as a
// missing one does. The caller has already removed leading zero markers.
bool ModelAccepts(const ByteString& buffer, std::uint32_t address) {
    // The size test comes first so that bytes 3 and 4 exist. The length byte counts what follows
    // it, CRC included, and five bytes precede that: length 7 means 12 bytes in all, length 15
    // means 20.
    if (buffer.size() < 6 || buffer.size() != Byte(buffer, 4) + 5u || Byte(buffer, 3) != 0x19) {
        return false;
    }
    const std::uint32_t request_address = Byte(buffer, 0) | Byte(buffer, 1) << 8 | Byte(buffer, 2) << 16;
    const std::uint16_t crc = ModelCrc(buffer, buffer.size() - 2);
    const bool crc_ok =
        Byte(buffer, buffer.size() - 2) == (crc & 0xFFu) && Byte(buffer, buffer.size() - 1) == (crc >> 8);
    return request_address == address && crc_ok && (Byte(buffer, 4) == 7 || Byte(buffer, 4) == 15);
}

// Low byte first, the inverse of the reading in ModelAccepts: 0x1900 becomes 00 19 00.
ByteString AddressBytes(std::uint32_t address) {
    return ByteString{static_cast<char>(address & 0xFF), static_cast<char>((address >> 8) & 0xFF),
                      static_cast<char>((address >> 16) & 0xFF)};
}

// Only the time of day is kept. At the start of a run this gives 23:59:58.000, and 2000 ms later
// 00:00:00.000.
std::string ClockText(std::int64_t local_msecs, const std::string& separator) {
    const std::int64_t in_day = local_msecs % kMsecsPerDay;
    char text[32];
    std::snprintf(text, sizeof text, "%02d%s%02d%s%02d.%03d", static_cast<int>(in_day / 3600000), separator.c_str(),
                  static_cast<int>(in_day / 60000 % 60), separator.c_str(), static_cast<int>(in_day / 1000 % 60),
                  static_cast<int>(in_day % 1000));
    return text;
}

class TScript {
public:
    // The input is borrowed, not copied, so it must outlive the script.
    TScript(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    bool Done() const { return pos >= size; }
    unsigned Next() { return pos < size ? data[pos++] : 0u; }
    ByteString Bytes(std::size_t count) {
        ByteString bytes;
        for (std::size_t i = 0; i < count; ++i) {
            bytes += static_cast<char>(Next());
        }
        return bytes;
    }
    // Any bit pattern may come out, NaN and infinities included. memcpy avoids reading the bytes
    // through a pointer of the wrong type or alignment.
    double Double() {
        const ByteString bytes = Bytes(sizeof(double));
        double value = 0;
        std::memcpy(&value, bytes.data(), sizeof value);
        return value;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
};

// The host's side of the engine, without a port or real clock. It records replies, log lines and
// status texts for THarness to compare. Time stands still here until THarness::AdvanceTo moves it,
// and that is also where a due timer is fired.
class TFakeHooks : public TModuleHooks {
public:
    std::int64_t now = 0; // milliseconds since the run began; both clocks follow it
    bool timer_on = false;
    // Has a meaning only while timer_on is true; switching off leaves the old value behind.
    std::int64_t deadline = 0;
    // Set by a script step and cleared by the next write, so it may stay set over many steps in
    // which no reply is due.
    bool fail_next_write = false;
    std::vector<ByteString> writes;
    std::vector<std::string> lines;
    std::string status[3];
    std::vector<TDateTime> device_times;

    void WriteText(const ByteString& frame) override {
        // Recorded before the throw, so that a reply whose write fails is still checked byte for
        // byte.
        writes.push_back(frame);
        if (fail_next_write) {
            fail_next_write = false;
            throw std::runtime_error("write failed");
        }
    }
    // A timer switched on while it runs keeps its first deadline.
    void SwitchTimeout(bool on) override {
        if (on && !timer_on) {
            deadline = now + kTimeoutMsecs;
        }
        timer_on = on;
    }
    TDateTime LocalNow() override { return TDateTime{kLocalStartMsecs + now}; }
    std::int64_t MonotonicMsecs() override { return now; }
    void WakeAt(std::int64_t) override {}
    // The line is made at once with the separator in force, so a later change of separator does
    // not alter lines already recorded.
    void Exchanged(const TExchangeEvent& event) override { lines.push_back(ExchangeLogLine(event, separator)); }
    void StatusChanged(const std::optional<TRequestStatus>& value) override {
        if (!value) {
            status[0] = status[1] = status[2] = "";
            return;
        }
        // Kept as a list, not just the last value, so that showing the same time twice still
        // counts as two.
        device_times.push_back(value->device_time);
        status[0] = StatusBitText(value->gps);
        status[1] = StatusBitText(value->rtc);
        status[2] = "device " + std::to_string(value->device_time.msecs);
    }
    std::string separator = ":"; // the log's time separator, as the host takes it from the locale
};

// What the module should hold and do, kept by the fuzzer alone.
struct TModel {
    // The harness does not set an address at the start, so this must equal the one a new engine
    // begins with.
    std::uint32_t address = 1;
    // Set by a break or by zero markers ahead of a request; cleared by a reply that went out, a
    // time-out, or Stop and Start. Init leaves it alone.
    bool full_answer = false;
    // Bytes received and not yet answered, without leading zeros. They survive Init, but not a
    // break, a time-out or Stop and Start.
    ByteString read;
    bool timer_on = false;
    std::int64_t deadline = 0;
    ByteString prefix;
    ByteString middlefix;
    ByteString suffix;
    // The four time bytes of the last accepted request, or empty if neither of the two low status
    // bits was set in it. Restarts do not clear it.
    ByteString str_time;
    // The last rates set are remembered because Restart needs them to tell whether the fresh pulse
    // counts will stay at zero.
    double pa = 0;
    double qr = 0;
    bool pulses_zero = true; // no pulse rate other than zero since the pulses were last reset
    std::string separator = ":";
    std::string status[3];
};

class THarness {
public:
    // With 18 and 4 bytes here and 4 pulse bytes between them, 26 of the block's 36 bytes are
    // taken. The other 10 hold the request time (4) and an event record of the usual 6.
    THarness() : engine(hooks) {
        // The window fills both segments before a port can be opened.
        model.prefix = "\x11\x12\x13\x14\x21\x22\x23\x24\x31\x32\x41\x42\x43\x44\x51\x52\x61\x62";
        model.middlefix = "\x71\x72\x81\x82";
        engine.SetPrefix(model.prefix);
        engine.SetMiddlefix(model.middlefix);
    }

    // The end is tested only between steps: a step that starts on the last byte still runs to its
    // end on zeros, and its result is checked too.
    void Run(TScript& script) {
        while (!script.Done()) {
            Step(script);
            CheckState();
        }
    }

private:
    // Must stay declared before the engine, which is constructed with it; members are built in
    // this order and destroyed in reverse.
    TFakeHooks hooks;
    TModuleEngine engine;
    TModel model;
    ByteString line; // bytes the master has put on the line and the module has not read yet
    // How many of hooks.lines earlier steps have already compared; newer ones belong to the
    // current step.
    std::size_t checked_lines = 0;
    std::size_t checked_device_times = 0;
    std::vector<std::string> expected_lines;

    void Step(TScript& script) {
        switch (script.Next() % 12) {
        case 0:
            // Up to 23 raw bytes straight to the module, past the queue in line, so they can land
            // in the middle of a request being delivered in parts.
            Receive(script.Bytes(script.Next() % 24));
            break;
        case 1:
            QueueRequest(script);
            break;
        case 2: {
            // The port delivers what has arrived so far: a part of the line, maybe all of it.
            const std::size_t wanted = script.Next() % 48;
            // Zero asks for everything queued. Other values cut at up to 47 bytes, so a request
            // may arrive in pieces or several may arrive together.
            const std::size_t count = wanted == 0 ? line.size() : std::min(wanted, line.size());
            const ByteString chunk = line.substr(0, count);
            line.erase(0, count);
            Receive(chunk);
            break;
        }
        case 3:
            engine.Break();
            // A break drops a half-received request together with its timer, and asks for a full
            // reply to the next one.
            model.full_answer = true;
            model.read.clear();
            model.timer_on = false;
            Expect("break");
            break;
        case 4:
            // The 500 ms run out, if the timer is running at all.
            if (hooks.timer_on) {
                AdvanceTo(hooks.deadline);
            }
            break;
        case 5:
            // Up to 1020 ms, enough to pass a whole time-out in one step or to stop short of it.
            AdvanceTo(hooks.now + static_cast<std::int64_t>(script.Next()) * 4);
            break;
        case 6: {
            // A multiple of 4 clears the event, remainders 1 and 2 give a 6-byte record, and
            // remainder 3 gives 0 to 11 bytes. Kind 47, for example, gives 11, more than the block
            // has room for with the initial segments.
            const unsigned kind = script.Next();
            ByteString record;
            if (kind % 4 == 3) {
                record = script.Bytes(kind / 4 % 12);
            } else if (kind % 4 != 0) {
                record = script.Bytes(6);
            }
            engine.SetSuffix(record);
            model.suffix = record;
            break;
        }
        case 7:
            model.address = kAddresses[script.Next() % std::size(kAddresses)];
            engine.SetAddress(model.address);
            break;
        case 8: {
            // The low bit picks the segment and the rest its length, 0 to 40, so one segment alone
            // can exceed the 36-byte block.
            const unsigned kind = script.Next();
            const ByteString segment = script.Bytes(kind / 2 % 41);
            if (kind % 2 == 0) {
                engine.SetPrefix(segment);
                model.prefix = segment;
            } else {
                engine.SetMiddlefix(segment);
                model.middlefix = segment;
            }
            break;
        }
        case 9:
            model.pa = script.Double();
            model.qr = script.Double();
            engine.SetTm(model.pa, model.qr);
            // Going back to zero rates does not set the flag again, as pulses may have been
            // counted meanwhile; only Stop and Start in Restart can. NaN compares unequal to zero
            // and so also makes the counts unknown.
            if (model.pa != 0 || model.qr != 0) {
                model.pulses_zero = false;
            }
            break;
        case 10:
            hooks.fail_next_write = true;
            break;
        case 11:
            Restart(script.Next());
            break;
        }
        // Compared after every step, so each expected line is tied to the action that caused it.
        CheckLog();
    }

    // Stop and Start of the panel, or its Init; optionally with the other time separator.
    void Restart(unsigned kind) {
        if (kind & 2) {
            model.separator = model.separator == ":" ? "." : ":";
            hooks.separator = model.separator;
        }
        if (kind & 1) {
            // Init drops the pending event but keeps the receive buffer and the full-reply flag;
            // Stop and Start below do the opposite.
            engine.Init();
            model.suffix.clear();
        } else {
            engine.Stop();
            engine.ResetExchange();
            engine.StartPulses();
            model.full_answer = false;
            model.read.clear();
            // The counts begin afresh here, so they are known again if the rates still in force
            // are zero.
            model.pulses_zero = model.pa == 0 && model.qr == 0;
        }
        model.timer_on = false;
        for (std::string& value : model.status) {
            value.clear();
        }
    }

    // A request as the master builds it, sometimes spoilt, with full-reply markers ahead of it.
    void QueueRequest(TScript& script) {
        // Bits 0-1 give the number of zero markers, bit 2 the long form, bits 3-5 the kind of
        // damage and bits 6-7 the source of the address. 0xA5, for example, means one marker,
        // length 15, damage 4 (an address bit flipped) and an address from the table.
        const unsigned flags = script.Next();
        unsigned length = (flags & 4) ? 15 : 7;
        const unsigned spoil = (flags >> 3) & 7;
        std::uint32_t address = model.address;
        if ((flags >> 6) == 2) {
            address = kAddresses[script.Next() % std::size(kAddresses)];
        } else if ((flags >> 6) == 3) {
            address = static_cast<std::uint32_t>(BinToInt(script.Bytes(3)));
        }
        if (spoil == 4) {
            address ^= 1u << (script.Next() % 24);
        }
        if (spoil == 7) {
            // The length counts the two CRC bytes, so less than 2 would make length - 2 below wrap
            // round to a huge unsigned number.
            length = std::max(2u, script.Next());
        }
        const ByteString markers(flags & 3, '\0');
        ByteString frame = AddressBytes(address);
        frame += static_cast<char>(spoil == 5 ? 0x19 ^ (1 << (script.Next() % 8)) : 0x19);
        frame += static_cast<char>(length);
        frame += script.Bytes(length - 2);
        // Damage 4, 5 and 7 is done before this, so those frames carry a valid CRC and must be
        // judged by their fields. Damage 6 comes after it and leaves the CRC not matching.
        ModelAppendCrc(frame);
        if (spoil == 6) {
            const std::size_t at = script.Next() % frame.size();
            frame[at] = static_cast<char>(frame[at] ^ (1 << (script.Next() % 8)));
        }
        line += markers + frame;
    }

    void Receive(const ByteString& chunk) {
        const std::size_t writes_before = hooks.writes.size();
        bool write_failed = false;
        // Noted beforehand because the failing write clears the hook's flag.
        const bool write_fails = hooks.fail_next_write;
        try {
            engine.ReceiveChunk(chunk);
        } catch (const std::runtime_error& error) {
            REQUIRE(write_fails && std::string(error.what()) == "write failed",
                    std::string("unexpected exception: ") + error.what());
            write_failed = true;
        }

        // Receipt is logged ahead of any reply, and for an empty chunk too, then without a space
        // after the colon.
        Expect(chunk.empty() ? "Receive:" : "Receive: " + Hex(chunk));
        model.read += chunk;
        std::size_t markers = 0;
        // Only zeros at the very front are markers: 00 00 01 00 00 19 sets the flag and leaves 01
        // 00 00 19. Zeros inside the frame stay.
        while (markers < model.read.size() && model.read[markers] == '\0') {
            ++markers;
        }
        if (markers > 0) {
            model.full_answer = true;
            model.read.erase(0, markers);
        }
        if (!ModelAccepts(model.read, model.address)) {
            REQUIRE(hooks.writes.size() == writes_before,
                    "reply " + Hex(hooks.writes.back()) +
                        " to a buffer that is not a valid request: " + Hex(model.read));
            REQUIRE(!write_failed, "write failure without a reply");
            // The first unanswered chunk starts the timer, even an empty one or one of markers
            // alone. Chunks at 0 and 300 ms therefore share the deadline of 500 ms.
            if (!model.timer_on) {
                model.timer_on = true;
                model.deadline = hooks.now + kTimeoutMsecs;
            }
            return;
        }

        REQUIRE(hooks.writes.size() == writes_before + 1, "a valid request " + Hex(model.read) + " got " +
                                                              std::to_string(hooks.writes.size() - writes_before) +
                                                              " replies");
        const ByteString request = model.read;
        const unsigned status = Byte(request, 5);
        const ByteString device_time = request.substr(6, 4);
        model.str_time = (status & 3) ? device_time : ByteString();
        model.status[0] = (status & 1) ? "да" : "нет";
        model.status[1] = (status & 2) ? "да" : "нет";
        // The time is a count of seconds from the device epoch, widened to 64 bits before the
        // multiplication so that it cannot overflow.
        const std::int64_t device_msecs = kDeviceEpochMsecs + static_cast<std::int64_t>(BinToInt(device_time)) * 1000;
        model.status[2] = "device " + std::to_string(device_msecs);
        REQUIRE(hooks.device_times.size() == checked_device_times + 1 &&
                    hooks.device_times.back().msecs == device_msecs,
                "device time of " + Hex(device_time) + " not shown as " + std::to_string(device_msecs));
        checked_device_times = hooks.device_times.size();

        // Must run before the model is updated below, since it needs the flag and the pending
        // event as they were when the reply was built.
        CheckReply(hooks.writes.back(), request);
        model.read.clear();
        if (write_failed) {
            // The failing write ends the handling: the event, the timer and the flag stay.
            REQUIRE(write_fails, "write failure not asked for");
            return;
        }
        REQUIRE(!write_fails, "the write that should fail did not happen");
        Expect("Send: " + Hex(hooks.writes.back()));
        // Any reply that went out uses up the event, even a short one or one without a request
        // time, which did not carry it.
        model.suffix.clear();
        model.timer_on = false;
        model.full_answer = false;
    }

    void CheckReply(const ByteString& reply, const ByteString& request) {
        const std::string context = "reply " + Hex(reply) + " to " + Hex(request) + ": ";
        // Five bytes of header and two of CRC make the short reply; the full one has the 36-byte
        // block between them. The length byte is then 2 or 0x26 (38).
        REQUIRE(reply.size() == 7 || reply.size() == 43, context + "length");
        REQUIRE(CheckCRC(reply), context + "CRC");
        REQUIRE(reply.compare(0, 3, request, 0, 3) == 0 && reply.compare(0, 3, AddressBytes(model.address)) == 0,
                context + "address");
        REQUIRE(Byte(reply, 3) == 0x19, context + "function code");
        REQUIRE(Byte(reply, 4) == reply.size() - 5 && (Byte(reply, 4) == 2 || Byte(reply, 4) == 0x26),
                context + "length byte");
        REQUIRE(reply.size() == (model.full_answer ? 43u : 7u),
                context + (model.full_answer ? "short reply where a full one was due" : "full reply unasked"));
        if (!model.full_answer) {
            return;
        }

        // The data block as the module should assemble it; the pulse counts are known only
        // while every pulse rate has been zero.
        const ByteString block = reply.substr(5, 36);
        ByteString expected = model.prefix + ByteString(4, '\0') + model.middlefix;
        // A record without a request time is left out altogether, and its place must be zero.
        const bool event_goes = !model.suffix.empty() && !model.str_time.empty();
        if (event_goes) {
            expected += model.str_time + model.suffix;
        }
        // Pads a short block with zeros and cuts off whatever runs past 36 bytes, the event record
        // or even the pulse counts.
        expected.resize(36, '\0');
        for (std::size_t i = 0; i < 36; ++i) {
            const bool pulse_byte = i >= model.prefix.size() && i < model.prefix.size() + 4;
            if (pulse_byte && !model.pulses_zero) {
                continue;
            }
            if (block[i] != expected[i]) {
                std::string what = "data block byte " + std::to_string(i);
                // Bytes 26 to 35 are the event's place only with segments of these lengths, so the
                // hint is given for them alone.
                if (i >= 26 && model.prefix.size() == 18 && model.middlefix.size() == 4) {
                    what += event_goes ? " (request time and event record due)"
                                       : " (no event record due: bytes 26..35 must be zero)";
                }
                Fail(context + what + " is " + Hex(block.substr(i, 1)) + ", expected " + Hex(expected.substr(i, 1)));
            }
        }
    }

    // Moves the clock on; a running timer fires on its way.
    void AdvanceTo(std::int64_t target) {
        // A deadline exactly at the target fires as well. Moving from 300 to 1320 with a deadline
        // of 500 logs the time-out at 500 and then ends at 1320. The engine itself has to switch
        // the timer off, which CheckState verifies.
        if (hooks.timer_on && hooks.deadline <= target) {
            hooks.now = std::max(hooks.now, hooks.deadline);
            engine.Timeout();
            model.timer_on = false;
            model.full_answer = false;
            model.read.clear();
            Expect("Timeout");
        }
        hooks.now = std::max(hooks.now, target);
    }

    // Stamps the line with the clock as it stands, so it must be called before time moves on.
    void Expect(const std::string& text) {
        expected_lines.push_back("(" + ClockText(kLocalStartMsecs + hooks.now, model.separator) + ") " + text);
    }

    void CheckLog() {
        // The count is compared first, which keeps the indexing below within hooks.lines.
        REQUIRE(hooks.lines.size() - checked_lines == expected_lines.size(),
                std::to_string(hooks.lines.size() - checked_lines) + " log lines where " +
                    std::to_string(expected_lines.size()) + " were due" +
                    (hooks.lines.empty() ? "" : ", last: " + hooks.lines.back()));
        for (std::size_t i = 0; i < expected_lines.size(); ++i) {
            REQUIRE(hooks.lines[checked_lines + i] == expected_lines[i],
                    "log line \"" + hooks.lines[checked_lines + i] + "\", expected \"" + expected_lines[i] + "\"");
        }
        checked_lines = hooks.lines.size();
        expected_lines.clear();
    }

    void CheckState() {
        REQUIRE(engine.full_answer() == model.full_answer, "full_answer differs from the model");
        REQUIRE(engine.read() == model.read, "buffer " + Hex(engine.read()) + ", expected " + Hex(model.read));
        REQUIRE(hooks.timer_on == model.timer_on, model.timer_on ? "time-out not running" : "time-out running");
        // Deadlines are compared only while the timer runs, because a stopped one leaves an old
        // value on each side.
        REQUIRE(!model.timer_on || hooks.deadline == model.deadline,
                "time-out restarted: deadline " + std::to_string(hooks.deadline) + ", expected " +
                    std::to_string(model.deadline));
        REQUIRE(engine.suffix() == model.suffix,
                "pending event " + Hex(engine.suffix()) + ", expected " + Hex(model.suffix));
        REQUIRE(engine.str_time() == model.str_time,
                "request time " + Hex(engine.str_time()) + ", expected " + Hex(model.str_time));
        REQUIRE(engine.Address() == model.address, "address");
        // Receive has already counted the one time due for an accepted request, so anything
        // further was shown without cause.
        REQUIRE(hooks.device_times.size() == checked_device_times, "device time shown without an answered request");
        for (int row = 0; row < 3; ++row) {
            REQUIRE(hooks.status[row] == model.status[row], "status row " + std::to_string(row) + " \"" +
                                                                hooks.status[row] + "\", expected \"" +
                                                                model.status[row] + "\"");
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TScript script(data, size);
    // A new harness for each input, so that nothing carries over and a failing input fails again
    // when run alone.
    THarness harness;
    harness.Run(script);
    return 0;
}
