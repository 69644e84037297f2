#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The faults a module can be told to show, in the order they act on a request and its reply: first whether the
// request is heard at all (silent, restart, deaf), then whether the reply is lost (drop), then what its bytes are
// (address, function, crc, truncate, noise), last when they leave (split, delay).
enum class TFaultKind { Silent, Restart, Deaf, Drop, Address, Function, Crc, Truncate, Noise, Split, Delay };

inline constexpr std::size_t kFaultKindCount = 11;

// A kind and every name it goes by: the word of the control interface, the scenario files and the counters, and the
// operator's name (the fault window, the monitor).
struct TFaultKindNames {
    TFaultKind kind;
    std::string_view word;
    std::string_view operator_name; // UTF-8
};

inline constexpr std::array<TFaultKindNames, kFaultKindCount> kFaultKinds = {{
    {TFaultKind::Silent, "silent", "Молчание"},
    {TFaultKind::Restart, "restart", "Перезапуск"},
    {TFaultKind::Deaf, "deaf", "Запрос не услышан"},
    {TFaultKind::Drop, "drop", "Ответ потерян"},
    {TFaultKind::Address, "address", "Чужой адрес"},
    {TFaultKind::Function, "function", "Чужой код функции"},
    {TFaultKind::Crc, "crc", "Неверная CRC"},
    {TFaultKind::Truncate, "truncate", "Ответ обрезан"},
    {TFaultKind::Noise, "noise", "Шум"},
    {TFaultKind::Split, "split", "Ответ в две части"},
    {TFaultKind::Delay, "delay", "Задержка"},
}};

constexpr const TFaultKindNames& FaultKindNames(TFaultKind kind) {
    return kFaultKinds[static_cast<std::size_t>(kind)];
}

constexpr bool FaultKindsInOrder() {
    for (std::size_t i = 0; i < kFaultKinds.size(); ++i) {
        if (static_cast<std::size_t>(kFaultKinds[i].kind) != i) {
            return false;
        }
    }
    return true;
}
static_assert(FaultKindsInOrder(), "the table lists the kinds in the order of their values");

// True when the fault leaves the request unanswered: the reply, if any was made, never reaches the line.
constexpr bool FaultEndsExchange(TFaultKind kind) {
    return kind == TFaultKind::Silent || kind == TFaultKind::Restart || kind == TFaultKind::Deaf ||
           kind == TFaultKind::Drop;
}

// A fault as it acted on one request: its kind and the number its log line names (the milliseconds of a delay, a
// gap or the silence left, the bytes kept or added), and for noise whether it came before the reply.
struct TFaultNote {
    TFaultKind kind = TFaultKind::Drop;
    std::int64_t value = 0;
    bool before = false;

    friend bool operator==(const TFaultNote&, const TFaultNote&) = default;
};
