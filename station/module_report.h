#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "base/byte_string.h"
#include "module/exchange_event.h"
#include "module/module_engine.h"

// A request not complete this long after its first chunk is discarded ("Timeout" in the log).
inline constexpr int kRequestTimeoutMsecs = 500;

// The three values of the status list: GPS bit, RTC bit, device time; empty strings when nothing was answered.
using TStatusTexts = std::array<std::string, 3>;

// What a view of a module needs since the last report; handed over at most 25 times a second, never ahead of a
// reply.
struct THostReport {
    bool reset = false;           // the log and the status values were emptied before what follows
    std::uint64_t first_line = 0; // the number of the first of the lines below, counted from the last reset
    // The log lines; a host's report carries none when published, and TModuleOutbox::TakeReports makes them from
    // the events below with the time separator the log was written with.
    std::vector<std::string> lines;
    std::vector<TExchangeEvent> events; // what happened, one per line, in the same order
    std::string time_separator = ":";
    std::optional<TStatusTexts> status; // present when the status values changed
    TModuleCounters counters;
    // A failure outside any caller's action: a reply that could not be written, a device that vanished.
    std::optional<std::string> error;
};

// A copy of a module's state at one moment.
struct TModuleState {
    // The line can carry bytes: its device open, or a network line's connection standing (a module on a network
    // line runs on while it waits for one).
    bool open = false;
    QString device;
    // Of a line on a pseudo-terminal the bench made (a "pty" entry): the master's end, the entry's link when it
    // names one, else the terminal device (/dev/pts/3); of a "listen:" line the address it listens on
    // ("127.0.0.1:40123"). Empty unless such a line is open.
    QString master_path;
    std::uint32_t address = 1;
    bool full_answer = false;
    ByteString read, prefix, middlefix, suffix, str_time;
    double tma = 0, tmr = 0, pa = 0, qr = 0;
    TStatusTexts status;
    std::optional<TRequestStatus> request; // the status bits and device time the texts show; none before a request
    TModuleCounters counters;
    std::uint64_t line_count = 0; // lines logged since the last reset
};

// Lines of a module's exchange log from a number on, and the number of lines logged, read in one go.
struct TLogSlice {
    std::vector<std::string> lines;
    std::uint64_t count = 0; // lines logged since the last reset; the first line given is count - lines.size()
};

// The exchanges of a module's log from a line number on, numbered as the lines, read in one go.
struct TEventSlice {
    std::vector<TExchangeEvent> events;
    std::uint64_t count = 0;  // lines logged since the last reset; the first event given is count - events.size()
    std::uint64_t resets = 0; // times the log began anew (Init, every Start); a change means the numbers restarted
};
