#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/byte_string.h"
#include "base/date_time.h"
#include "module/fault_kind.h"

// What happened on a module's line, as data: the exchange log and the decoded views are made from these.
enum class TExchangeKind {
    Receive,      // a chunk of bytes came in, full-reply markers included
    Send,         // a reply went out
    Break,        // a break on the line asked for a full reply
    Timeout,      // the assembly time-out discarded the buffer
    Fault,        // a fault acted on a request or its reply
    EventDropped, // a pending event was given up without a full reply carrying it
};

// Why a pending event was given up without going out.
enum class TEventDrop {
    ShortReply,    // the next answered request asked for a short reply
    NoRequestTime, // the next full reply answered a request with neither status bit set: no time to send
    Replaced,      // a newer event was armed in its place
    Apply,         // an Apply gave the module new values
    Restarted,     // a restart fault cleared it (a Stop keeps it for the next Start)
};

inline constexpr std::size_t kEventDropCount = 5;

// The word of each reason in the counters and the metrics, in the order of the values.
inline constexpr std::array<std::string_view, kEventDropCount> kEventDropWords = {"short_reply", "no_request_time",
                                                                                  "replaced", "apply", "restart"};

struct TExchangeEvent {
    TDateTime time; // local wall clock
    TExchangeKind kind = TExchangeKind::Receive;
    ByteString bytes; // the chunk or the reply (or the part of it written); empty for the others
    TFaultNote fault; // what a fault did; for a fault only
    TEventDrop dropped = TEventDrop::ShortReply; // why the event was given up; for EventDropped only

    friend bool operator==(const TExchangeEvent&, const TExchangeEvent&) = default;
};

// The status of the last accepted request: its two status bits and the master's clock it carried.
struct TRequestStatus {
    bool gps = false;
    bool rtc = false;
    TDateTime device_time;

    friend bool operator==(const TRequestStatus&, const TRequestStatus&) = default;
};

// What a module has done since its Start; plain counts, nothing timed.
struct TModuleCounters {
    std::uint64_t short_replies = 0;
    std::uint64_t full_replies = 0;
    // Buffers discarded by the time-out, by the first test they failed.
    std::uint64_t ignored_address = 0;  // another module's request
    std::uint64_t ignored_function = 0; // a function code other than 0x19
    std::uint64_t ignored_length = 0;   // a length byte other than 7 and 15
    std::uint64_t ignored_crc = 0;      // a request with a wrong CRC
    std::uint64_t ignored_multiple = 0; // a whole request with more bytes behind it (two requests back to back)
    std::uint64_t ignored_timeout = 0;  // nothing whole came within the time-out: a part, noise or a lone marker
    std::uint64_t breaks = 0;
    std::uint64_t bytes_in = 0;       // every byte received, full-reply markers included
    std::uint64_t bytes_out = 0;      // every byte of the replies written
    std::int64_t active_pulses = 0;   // signed sum of the active pulse counts sent
    std::int64_t reactive_pulses = 0; // signed sum of the reactive pulse counts sent
    std::uint64_t events_sent = 0;    // full replies that carried an event record
    // Events armed, and those given up without a full reply carrying them, by reason (the values of TEventDrop):
    // armed = sent + dropped + the one pending, if any.
    std::uint64_t events_armed = 0;
    std::array<std::uint64_t, kEventDropCount> events_dropped{};
    // The pulses above split by what became of their replies: delivered in replies that left whole and intact (a
    // split or a delay changes no byte), lost in replies a fault dropped, changed, cut or added noise to, or held
    // back and never sent (a Stop, a restart, a write that failed). A reply still held back counts in neither yet.
    std::int64_t delivered_active_pulses = 0;
    std::int64_t delivered_reactive_pulses = 0;
    std::int64_t lost_active_pulses = 0;
    std::int64_t lost_reactive_pulses = 0;
    std::uint64_t failed_writes = 0; // replies that could not be written
    // Faults injected, by kind (the values of TFaultKind). A reply a fault changed, held back or lost counts among
    // the replies above when it was made, with the pulses and the event it took; its bytes count when written.
    std::array<std::uint64_t, kFaultKindCount> faults{};

    std::uint64_t IgnoredTotal() const {
        return ignored_address + ignored_function + ignored_length + ignored_crc + ignored_multiple + ignored_timeout;
    }
    std::uint64_t Faults(TFaultKind kind) const { return faults[static_cast<std::size_t>(kind)]; }
    std::uint64_t EventsDropped(TEventDrop reason) const { return events_dropped[static_cast<std::size_t>(reason)]; }
    std::uint64_t FaultsTotal() const {
        std::uint64_t total = 0;
        for (const std::uint64_t count : faults) {
            total += count;
        }
        return total;
    }
    friend bool operator==(const TModuleCounters&, const TModuleCounters&) = default;
};
