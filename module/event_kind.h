#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The kinds of network event a module reports; a kind's value is its bit in the event word less 3.
enum class TEventKind { Outage = 0, Sag = 1, Overvoltage = 2 };

// A kind and every name it goes by: the Russian one the operator reads (the window's event list, the monitor's
// exchange table, the scenario's step texts) and the English word of the control interface and the master.
struct TEventKindNames {
    TEventKind kind;
    std::string_view operator_name; // UTF-8
    std::string_view word;
};

// Every kind, in the order of the window's event list, which is that of their values.
inline constexpr std::array<TEventKindNames, 3> kEventKinds = {{
    {TEventKind::Outage, "Отключение", "outage"},
    {TEventKind::Sag, "Провал", "sag"},
    {TEventKind::Overvoltage, "Перенапряжение", "overvoltage"},
}};

constexpr const TEventKindNames& EventKindNames(TEventKind kind) {
    return kEventKinds[static_cast<std::size_t>(kind)];
}

static_assert(EventKindNames(TEventKind::Outage).kind == TEventKind::Outage &&
                  EventKindNames(TEventKind::Sag).kind == TEventKind::Sag &&
                  EventKindNames(TEventKind::Overvoltage).kind == TEventKind::Overvoltage,
              "the table lists the kinds in the order of their values");
