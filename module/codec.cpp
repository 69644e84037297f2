#include "module/codec.h"

#include <array>

namespace {

// The register after shifting one byte value through the reflected polynomial 0xA001 eight times;
// a table of these turns the bit loop into one lookup per byte.
constexpr std::uint16_t ShiftByte(std::uint16_t value) {
    for (int bit = 0; bit < 8; ++bit) {
        value =
            (value & 1u) ? static_cast<std::uint16_t>((value >> 1) ^ 0xA001u) : static_cast<std::uint16_t>(value >> 1);
    }
    return value;
}

constexpr auto kCrcTable = [] {
    std::array<std::uint16_t, 256> table{};
    for (std::uint16_t byte = 0; byte < 256; ++byte) {
        table[byte] = ShiftByte(byte);
    }
    return table;
}();

// CRC-16/MODBUS: register starts at 0xFFFF, no final XOR.
std::uint16_t Crc16(const char* data, std::size_t size) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t index = 0; index < size; ++index) {
        const auto byte = static_cast<unsigned char>(data[index]);
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ byte) & 0xFFu]);
    }
    return crc;
}

} // namespace

void AddCRC(ByteString& data) {
    const std::uint16_t crc = Crc16(data.data(), data.size());
    // The low order byte of the CRC goes first on the line.
    data.push_back(static_cast<char>(crc & 0xFFu));
    data.push_back(static_cast<char>(crc >> 8));
}

bool CheckCRC(const ByteString& data) {
    if (data.size() < 2) {
        return false;
    }
    const std::uint16_t crc = Crc16(data.data(), data.size() - 2);
    return static_cast<unsigned char>(data[data.size() - 2]) == (crc & 0xFFu) &&
           static_cast<unsigned char>(data[data.size() - 1]) == (crc >> 8);
}

ByteString IntToBin(std::uint32_t value, int byte_count) {
    ByteString result;
    for (int index = 0; index < byte_count && index < 4; ++index) {
        result.push_back(static_cast<char>((value >> (8 * index)) & 0xFFu));
    }
    return result;
}

ByteString SignedToBin(std::int32_t value, int byte_count) {
    // Two's complement: the low bytes of the same bit pattern taken as unsigned.
    return IntToBin(static_cast<std::uint32_t>(value), byte_count);
}

std::uint32_t BinToInt(const ByteString& data) {
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < data.size() && index < 4; ++index) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[index])) << (8 * index);
    }
    return value;
}

TDateTime BinToDateTime(const ByteString& data) {
    const TDateTime epoch = EncodeDateTime(TDateTimeParts{2000, 1, 1, 0, 0, 0, 0});
    if (data.size() != 4) {
        return epoch;
    }
    return AddSeconds(epoch, BinToInt(data));
}

std::string BinToHex(const ByteString& data) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(data.size() * 3);
    for (std::size_t index = 0; index < data.size(); ++index) {
        const auto byte = static_cast<unsigned char>(data[index]);
        if (index > 0) {
            text.push_back(' ');
        }
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0Fu]);
    }
    return text;
}
