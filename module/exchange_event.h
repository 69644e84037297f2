#pragma once

#include <cstdint>

#include "base/byte_string.h"
#include "base/date_time.h"

// What happened on a module's line, as data: the exchange log and the decoded views are made from these.
enum class TExchangeKind {
    Receive, // a chunk of bytes came in, full-reply markers included
    Send,    // a reply went out
    Break,   // a break on the line asked for a full reply
    Timeout, // the assembly time-out discarded the buffer
};

struct TExchangeEvent {
    TDateTime time; // local wall clock
    TExchangeKind kind = TExchangeKind::Receive;
    ByteString bytes; // the chunk or the reply; empty for a break and a time-out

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
    std::uint64_t failed_writes = 0;  // replies that could not be written

    std::uint64_t IgnoredTotal() const {
        return ignored_address + ignored_function + ignored_length + ignored_crc + ignored_multiple + ignored_timeout;
    }
    friend bool operator==(const TModuleCounters&, const TModuleCounters&) = default;
};
