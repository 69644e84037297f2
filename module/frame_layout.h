#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_string.h"

// The frames of the link: a request of 12 (or 20) bytes, a short reply of 7 and a full reply of 43 bytes,
// each begun by the module address (3 bytes), the function code and the length byte, and ended by the CRC.
namespace frame {

inline constexpr std::size_t kAddressSize = 3;
inline constexpr std::size_t kFunctionOffset = 3;
inline constexpr std::size_t kLengthOffset = 4;
inline constexpr std::size_t kStatusOffset = 5;
inline constexpr std::size_t kDeviceTimeOffset = 6;
inline constexpr std::size_t kDeviceTimeSize = 4;
inline constexpr std::size_t kCrcSize = 2;
// A frame is its length byte plus 5 bytes long.
inline constexpr std::size_t kFrameOverLength = 5;
// The fewest bytes judged as a frame: the address, the function code, the length byte and the status byte. Fewer
// bytes are a frame cut short by the time-out.
inline constexpr std::size_t kMinFrameSize = kStatusOffset + 1; // 6

inline constexpr char kFunctionCode = 0x19;
inline constexpr unsigned char kShortRequestLength = 7;
inline constexpr unsigned char kLongRequestLength = 15;
inline constexpr unsigned char kShortReplyLength = 0x02;
inline constexpr unsigned char kFullReplyLength = 0x26;

inline constexpr unsigned char kStatusGps = 0x01;
inline constexpr unsigned char kStatusRtc = 0x02;

// A byte 0x00 ahead of a request asks for a full reply.
inline constexpr char kFullReplyMarker = '\0';

inline constexpr std::size_t kShortReplySize = kShortReplyLength + kFrameOverLength; // 7
inline constexpr std::size_t kFullReplySize = kFullReplyLength + kFrameOverLength;   // 43
inline constexpr std::size_t kDataOffset = 5;                                        // the data block in a full reply

} // namespace frame

// The 36-byte data block of a full reply: where each field lies and how long it is.
namespace data_block {

inline constexpr std::size_t kSize = 36;

inline constexpr std::size_t kActivePower = 0;   // 4 bytes, 0.1 W
inline constexpr std::size_t kReactivePower = 4; // 4 bytes, 0.1 var
inline constexpr std::size_t kVoltage = 8;       // 2 bytes, V
inline constexpr std::size_t kCurrent = 10;      // 4 bytes, 0.1 mA
inline constexpr std::size_t kFrequency = 14;    // 2 bytes, 0.01 Hz
inline constexpr std::size_t kPeriod = 16;       // 2 bytes, ticks of the 2^20 Hz clock
inline constexpr std::size_t kActivePulses = 18; // 2 bytes, signed
inline constexpr std::size_t kReactivePulses = 20;
inline constexpr std::size_t kVoltagePhase = 22; // 2 bytes, ticks into the period; FFFF: no data
inline constexpr std::size_t kCurrentPhase = 24;
inline constexpr std::size_t kRequestTime = 26; // 4 bytes, present only with the event record
inline constexpr std::size_t kEventRecord = 30; // 6 bytes

inline constexpr std::size_t kMeasurementSize = 18; // bytes 0..17, the measurement segment
inline constexpr std::size_t kPulsesSize = 4;       // bytes 18..21
inline constexpr std::size_t kPhaseSize = 4;        // bytes 22..25, the phase segment
inline constexpr std::size_t kEventRecordSize = 6;

} // namespace data_block

// A module request as a master sends it: the address, the function code, the length byte (7, or 15 with eight
// further bytes), the status byte, the device time in seconds since 2000-01-01 and the CRC.
ByteString BuildRequest(std::uint32_t address, unsigned char status, std::uint32_t device_seconds,
                        bool long_form = false);
// The same request with the full-reply marker ahead of it.
ByteString BuildFullRequest(std::uint32_t address, unsigned char status, std::uint32_t device_seconds,
                            bool long_form = false);
