#pragma once

#include <cstdint>
#include <string>

#include "base/byte_string.h"
#include "base/date_time.h"

// Appends the CRC-16/MODBUS of the whole string, low byte first.
void AddCRC(ByteString& data);
// True when the last two bytes are the CRC of the bytes before them; shorter than 2 is never valid.
bool CheckCRC(const ByteString& data);

ByteString IntToBin(std::uint32_t value, int byte_count);   // low byte_count bytes, 0..4
ByteString SignedToBin(std::int32_t value, int byte_count); // two's complement, 0..4 bytes
std::uint32_t BinToInt(const ByteString& data);             // first four bytes at most
// Device time: seconds since 2000-01-01 00:00:00 in exactly 4 bytes; any other length is the epoch.
TDateTime BinToDateTime(const ByteString& data);
// "0A FF 00": upper-case pairs with one blank between bytes.
std::string BinToHex(const ByteString& data);
