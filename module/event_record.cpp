/*
 * Packs a network event into its fixed record and decides from the operator's texts whether one
 * may be sent.
 */
#include "module/event_record.h"

#include "model/number_text.h"

ByteString MakeEventRecord(TEventPhase phase, TEventKind kind, std::int32_t duration, std::int32_t extremum) {
    // BC with Sag gives 2 + 16 = 18, sent as bytes 12 00.
    const std::uint32_t word = (1u << static_cast<int>(phase)) + (1u << (static_cast<int>(kind) + 3));
    return IntToBin(word, 2) + IntToBin(static_cast<std::uint32_t>(duration), 2) +
           IntToBin(static_cast<std::uint32_t>(extremum), 2);
}

bool EventButtonEnabled(bool running, std::string_view duration_text, std::string_view extremum_text) {
    if (!running) {
        return false;
    }
    if (TextToInt(duration_text).value_or(0) <= 0) {
        return false;
    }
    // The fallback is -1 because 0 is a valid extremum.
    return TextToInt(extremum_text).value_or(-1) >= 0;
}
