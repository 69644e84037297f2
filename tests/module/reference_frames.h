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

} // namespace reference_frames
