#pragma once

#include <cstdint>

#include "module/codec.h"
#include "module/frame_layout.h"

// Replies as a module would send them, built by the tests that judge and print them.
namespace master_frames {

inline ByteString ShortReply(std::uint32_t address) {
    ByteString reply = IntToBin(address, 3) + ByteString("\x19\x02", 2);
    AddCRC(reply);
    return reply;
}

inline ByteString FullReply(std::uint32_t address, const ByteString& block) {
    ByteString reply = IntToBin(address, 3) + ByteString("\x19\x26", 2) + block;
    AddCRC(reply);
    return reply;
}

// A data block: P, Q in tenths, U in volts, I in 0.1 mA, F in hundredths of Hz, the period in ticks, the pulses,
// the phases in ticks (FFFF: no data), and the request time with the event record (10 bytes, zeros: none).
inline ByteString Block(std::int32_t p_tenths, std::int32_t q_tenths, int volts, std::int32_t current, int centihertz,
                        int period, std::int16_t active, std::int16_t reactive, int phase_u, int phase_i,
                        const ByteString& time_and_event = ByteString(10, '\0')) {
    return SignedToBin(p_tenths, 4) + SignedToBin(q_tenths, 4) + IntToBin(static_cast<std::uint32_t>(volts), 2) +
           SignedToBin(current, 4) + IntToBin(static_cast<std::uint32_t>(centihertz), 2) +
           IntToBin(static_cast<std::uint32_t>(period), 2) + SignedToBin(active, 2) + SignedToBin(reactive, 2) +
           IntToBin(static_cast<std::uint32_t>(phase_u), 2) + IntToBin(static_cast<std::uint32_t>(phase_i), 2) +
           time_and_event;
}

// 86 602.5 W, 50 000.0 var, 10 000 V, 10.0060 A, 50.00 Hz, period 20972, pulses +12/-3, φU 0, φI 30° behind.
inline ByteString TypicalBlock(const ByteString& time_and_event = ByteString(10, '\0')) {
    return Block(866025, 500000, 10000, 100060, 5000, 20972, 12, -3, 0, 20972 - 1748, time_and_event);
}

} // namespace master_frames
