#pragma once

#include <string>

#include "module/codec.h"

// Byte patterns of the link kept in one place, written as hex text ("01 00 19").
namespace reference_frames {

inline ByteString Bytes(const std::string& hex) {
    ByteString bytes;
    std::size_t index = 0;
    while (index < hex.size()) {
        if (hex[index] == ' ') {
            ++index;
            continue;
        }
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(index, 2), nullptr, 16)));
        index += 2;
    }
    return bytes;
}

// The check value of CRC-16/MODBUS over the nine ASCII digits.
inline const std::string kCrcCheckInput = "123456789";
inline constexpr unsigned kCrcCheckValue = 0x4B37;

// Module 1's short reply.
inline const ByteString kShortReplyModule1 = Bytes("01 00 00 19 02 93 91");
// Module 1 asked with both status bits set and device time 0.
inline const ByteString kRequestModule1 = Bytes("01 00 00 19 07 03 00 00 00 00 EC B4");

// Module 1's full reply with an all-zero data block.
inline const ByteString kFullReplyZeroBlockModule1 =
    Bytes("01 00 00 19 26 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
          "00 00 00 00 00 00 E7 CD");
// Module 1 asked with length byte 15: GPS bit only, device time 86400 s, eight further bytes.
inline const ByteString kLongRequestModule1 = Bytes("01 00 00 19 0F 01 80 51 01 00 01 02 03 04 05 06 07 08 52 1E");
// Right total length and CRC, but a length byte (9) that no request has.
inline const ByteString kLength9RequestModule1 = Bytes("01 00 00 19 09 03 00 00 00 00 AA BB F3 E8");
// Function code 0x18 with a right CRC.
inline const ByteString kWrongFunctionRequestModule1 = Bytes("01 00 00 18 07 03 00 00 00 00 FC 74");
// Module 1's request with its CRC bytes swapped.
inline const ByteString kWrongCrcRequestModule1 = Bytes("01 00 00 19 07 03 00 00 00 00 B4 EC");
inline const ByteString kRequestModule2 = Bytes("02 00 00 19 07 03 00 00 00 00 1C BB");
// Address 256: its first byte is 0x00.
inline const ByteString kRequestModule256 = Bytes("00 01 00 19 07 03 00 00 00 00 B0 E1");

// Data block segments for the current method's default inputs at 50 Hz.
inline const ByteString kPrefixModule1 = Bytes("E9 36 0D 00 20 A1 07 00 10 27 A0 86 01 00 88 13 EC 51");
inline const ByteString kMiddlefixModule1 = Bytes("00 00 18 4B");
inline const ByteString kPrefixModule2 = Bytes("E9 36 0D 00 E0 5E F8 FF 10 27 A0 86 01 00 88 13 EC 51");
inline const ByteString kMiddlefixModule2 = Bytes("A7 0D 7B 14");

} // namespace reference_frames
