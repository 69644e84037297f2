#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/byte_string.h"
#include "base/date_time.h"
#include "module/event_record.h"

// The frames of the link read back from the master's side: what a request asked and what a reply reported, in
// engineering units.

struct TDecodedRequest {
    std::uint32_t address = 0;
    unsigned char status = 0; // bit 0 GPS, bit 1 RTC
    std::uint32_t device_seconds = 0;
    TDateTime device_time;  // 2000-01-01 plus the seconds
    bool long_form = false; // the 20-byte form with eight further bytes
    bool Gps() const { return (status & 0x01) != 0; }
    bool Rtc() const { return (status & 0x02) != 0; }
};

// The event record of a data block, with the device time of the request it answered.
struct TDecodedEvent {
    std::uint32_t request_seconds = 0;
    TDateTime request_time;
    std::uint16_t word = 0;
    std::optional<TEventPhase> phase; // empty when the word has not exactly one phase bit
    std::optional<TEventKind> kind;   // empty when the word has not exactly one kind bit
    std::uint16_t duration_periods = 0;
    std::uint16_t extremum_volts = 0;
};

// The 36 bytes of a full reply, in engineering units.
struct TDecodedBlock {
    double p_watts = 0;
    double q_vars = 0;
    double u_volts = 0;
    double i_amperes = 0; // the field is unsigned: a current magnitude
    double f_hertz = 0;
    std::uint16_t period_ticks = 0;
    double period_hertz = 0; // the frequency the period stands for; 0 when the period is 0
    std::int16_t active_pulses = 0;
    std::int16_t reactive_pulses = 0;
    std::optional<double> voltage_degrees; // empty for FFFF, "no data"
    std::optional<double> current_degrees;
    // Below 16 Hz a period is longer than a phase field can count, so a field may stand for more than one angle:
    // every one it may stand for, the field's own reading (the one above) first; empty when it has one reading.
    std::vector<double> voltage_readings;
    std::vector<double> current_readings;
    std::optional<TDecodedEvent> event;

    // cos of the angle between the element's voltage and current, from its P and Q; empty when both are 0.
    std::optional<double> PowerFactor() const;
};

struct TDecodedReply {
    std::uint32_t address = 0;
    std::optional<TDecodedBlock> block; // empty for a short reply
};

using TDecodedFrame = std::variant<TDecodedRequest, TDecodedReply>;

// A decoding's value, or the reason why there is none.
template <typename T> struct TDecoding {
    std::optional<T> value;
    std::string error;
    explicit operator bool() const { return value.has_value(); }
};

// The clock that times the module's phases runs at 2^20 Hz.
inline constexpr double kPhaseClockHz = 1048576;

// Phase ticks into a period as an angle in degrees, above -180 up to 180; empty for FFFF or a zero period.
std::optional<double> PhaseTicksToDegrees(std::uint16_t ticks, double period_ticks);

// The period, in ticks, against which the module counted its phases: 2^20 Hz over the frequency, rounded as the
// module rounds it; 0 for a zero frequency. The block's own period field keeps only 16 bits of it, which wrap below
// 16 Hz, so the angles stand on this one. (Below 16 Hz a phase past 65535 ticks has wrapped as well.)
double PhasePeriodTicks(double f_hertz);

// Every angle that phase ticks may stand for when the period runs past 65535 ticks and the field kept only the low 16
// bits of them (ticks, ticks + 65536, ... below the period), in that order; empty when there is only one, and for
// FFFF.
std::vector<double> PhaseTicksReadings(std::uint16_t ticks, double period_ticks);

TDecodedBlock DecodeDataBlock(const ByteString& block); // shorter blocks read as if filled with zeros
TDecoding<TDecodedRequest> DecodeRequest(const ByteString& frame);
TDecoding<TDecodedReply> DecodeReply(const ByteString& frame);
// A request or a reply, told apart by the length byte. Full-reply markers (0x00) ahead of a request that make the
// whole invalid are skipped, as the exchange log shows them in front of a received request.
TDecoding<TDecodedFrame> DecodeFrame(const ByteString& frame);

// The bytes of a frame written as hex ("01 00 00 19 02 93 91" or "0100001902 9391") or as a line of the exchange
// log ("(12:00:00.123) Send: 01 00 00 19 02 93 91").
TDecoding<ByteString> ParseFrameText(std::string_view text);
