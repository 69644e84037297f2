/*
 * Checks the byte-level coding of the link: checksums, integers stored low byte first, device
 * times, hex text and whole request frames. Expected bytes are written as hex text and converted
 * by Bytes, and the frames shared with other tests come from reference_frames. Date arithmetic is
 * tested as well, since device times are decoded into the same millisecond count.
 */
#include <gtest/gtest.h>

#include "module/codec.h"
#include "module/frame_layout.h"
#include "reference_frames.h"

using reference_frames::Bytes;

namespace {

TEST(Codec, CrcCheckValueOfDigits) {
    // A copy, because AddCRC appends to its argument in place.
    ByteString data = reference_frames::kCrcCheckInput;
    AddCRC(data);
    // Nine digits and two checksum bytes. This stops the test before substr(9) is used on a text
    // of the wrong length.
    ASSERT_EQ(data.size(), 11u);
    // The checksum is stored low byte first, so 0x4B37 is appended as 37 4B and BinToInt restores
    // it.
    EXPECT_EQ(BinToInt(data.substr(9)), reference_frames::kCrcCheckValue);
    EXPECT_TRUE(CheckCRC(data));
}

TEST(Codec, AddCrcBuildsShortReply) {
    ByteString frame = Bytes("01 00 00 19 02");
    AddCRC(frame);
    EXPECT_EQ(frame, reference_frames::kShortReplyModule1);
}

TEST(Codec, RequestPassesAndEveryOneByteChangeFails) {
    const ByteString request = reference_frames::kRequestModule1;
    ASSERT_TRUE(CheckCRC(request));
    for (std::size_t index = 0; index < request.size(); ++index) {
        // No mask is zero, so each variant really differs from the request. The changes stay
        // within one byte, and a 16-bit CRC detects any error burst of up to 16 bits, so no
        // variant can pass by chance.
        for (int flip : {0x01, 0x80, 0xFF, 0x5A}) {
            ByteString corrupted = request;
            // The xor is done in int; the cast keeps the low eight bits.
            corrupted[index] = static_cast<char>(corrupted[index] ^ flip);
            EXPECT_FALSE(CheckCRC(corrupted)) << "byte " << index << " xor " << flip;
        }
    }
}

TEST(Codec, CheckCrcOfShortStrings) {
    struct Row {
        ByteString data;
        bool valid;
    };
    // CRC-16/MODBUS starts from 0xFFFF, so the checksum of no data is FF FF: those two bytes alone
    // are valid and 00 00 is not. Fewer than two bytes cannot hold a checksum.
    const Row rows[] = {
        {Bytes(""), false}, {Bytes("FF"), false}, {Bytes("00"), false}, {Bytes("FF FF"), true}, {Bytes("00 00"), false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CheckCRC(row.data), row.valid) << BinToHex(row.data);
    }
}

TEST(Codec, IntToBin) {
    struct Row {
        std::uint32_t value;
        int byte_count;
        ByteString expected;
    };
    // High bytes that do not fit are dropped without an error: 70000 is 0x11170, and its two low
    // bytes are 70 11.
    const Row rows[] = {
        {16777215u, 3, Bytes("FF FF FF")},
        {1u, 3, Bytes("01 00 00")},
        {0xDEADBEEFu, 0, Bytes("")},
        {0x12345678u, 2, Bytes("78 56")},
        {0x12345678u, 4, Bytes("78 56 34 12")},
        {256u, 3, Bytes("00 01 00")},
        {70000u, 2, Bytes("70 11")},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(IntToBin(row.value, row.byte_count), row.expected) << row.value << " in " << row.byte_count;
    }
}

TEST(Codec, SignedToBin) {
    struct Row {
        std::int32_t value;
        int byte_count;
        ByteString expected;
    };
    // Values are cut to the low bytes of their two's complement form and not limited to the signed
    // range: 40000 in two bytes is 40 9C, and 104858 (0x1999A) becomes 9A 99.
    const Row rows[] = {
        {-1, 2, Bytes("FF FF")},     {0, 2, Bytes("00 00")},        {-32768, 2, Bytes("00 80")},
        {40000, 2, Bytes("40 9C")},  {-1, 4, Bytes("FF FF FF FF")}, {-500000, 4, Bytes("E0 5E F8 FF")},
        {104858, 2, Bytes("9A 99")}, {-2, 2, Bytes("FE FF")},       {5, 0, Bytes("")},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SignedToBin(row.value, row.byte_count), row.expected) << row.value << " in " << row.byte_count;
    }
}

TEST(Codec, BinToInt) {
    struct Row {
        ByteString data;
        std::uint32_t expected;
    };
    // An empty text gives 0, and bytes after the fourth are ignored, so the 05 leaves no trace in
    // 0x04030201.
    const Row rows[] = {
        {Bytes("FF FF FF FF"), 4294967295u},
        {Bytes("01 00 00"), 1u},
        {Bytes(""), 0u},
        {Bytes("80 51 01 00"), 86400u},
        {Bytes("01 02 03 04 05"), 0x04030201u},
        {Bytes("00 01"), 256u},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(BinToInt(row.data), row.expected) << BinToHex(row.data);
    }
}

TEST(Codec, BinToDateTime) {
    struct Row {
        ByteString data;
        TDateTimeParts expected;
    };
    // Four bytes hold unsigned seconds since 1 January 2000. Any other tested length gives that
    // date itself: 80 51 01 would be 86400 as a number, yet no day is added.
    const Row rows[] = {
        {Bytes("80 51 01 00"), {2000, 1, 2, 0, 0, 0, 0}},
        {Bytes("00 00 00 00"), {2000, 1, 1, 0, 0, 0, 0}},
        {Bytes(""), {2000, 1, 1, 0, 0, 0, 0}},
        {Bytes("80 51 01"), {2000, 1, 1, 0, 0, 0, 0}},
        {Bytes("80 51 01 00 00"), {2000, 1, 1, 0, 0, 0, 0}},
        {Bytes("3B 00 00 00"), {2000, 1, 1, 0, 0, 59, 0}},
        // 2000 is a leap year: day 59 is 29 February.
        {Bytes("80 C8 4D 00"), {2000, 2, 29, 0, 0, 0, 0}},
        // The largest device time, 4294967295 s after the epoch.
        {Bytes("FF FF FF FF"), {2136, 2, 7, 6, 28, 15, 0}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(DecodeDateTime(BinToDateTime(row.data)), row.expected) << BinToHex(row.data);
    }
}

TEST(Codec, BinToHex) {
    struct Row {
        ByteString data;
        std::string expected;
    };
    const Row rows[] = {
        {Bytes("0A FF 00"), "0A FF 00"},
        {Bytes(""), ""},
        {Bytes("7B"), "7B"},
        {reference_frames::kShortReplyModule1, "01 00 00 19 02 93 91"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(BinToHex(row.data), row.expected);
    }
}

TEST(DateTime, DayCountsAndRoundTrip) {
    struct Row {
        TDateTimeParts parts;
        std::int64_t days;
    };
    // Day 0 is 30 December 1899 and earlier dates count negative. 1900 is not a leap year, so 1
    // March is day 2 + 31 + 28 = 61.
    const Row rows[] = {
        {{1899, 12, 30, 0, 0, 0, 0}, 0},     {{1900, 1, 1, 0, 0, 0, 0}, 2},    {{1900, 3, 1, 0, 0, 0, 0}, 61},
        {{2000, 1, 1, 0, 0, 0, 0}, 36526},   {{1899, 12, 29, 0, 0, 0, 0}, -1}, {{2024, 2, 29, 0, 0, 0, 0}, 45351},
        {{1600, 3, 1, 0, 0, 0, 0}, -109511},
    };
    for (const Row& row : rows) {
        const TDateTime value = EncodeDateTime(row.parts);
        // row.days is 64 bits wide, which the product needs: 45351 days are about 3.9e12 ms.
        EXPECT_EQ(value.msecs, row.days * 86400000) << row.parts.year << "-" << row.parts.month;
        EXPECT_EQ(DecodeDateTime(value), row.parts);
    }
}

TEST(DateTime, TimeOfDayIsTheFraction) {
    const TDateTimeParts parts{2023, 7, 14, 18, 30, 5, 250};
    const TDateTime value = EncodeDateTime(parts);
    EXPECT_EQ(DecodeDateTime(value), parts);
    // The tolerance of 1e-9 day is about 0.09 ms, fine enough to notice an error of one
    // millisecond.
    EXPECT_NEAR(value.Days(), 45121 + (18 * 3600 + 30 * 60 + 5.25) / 86400, 1e-9);
    // A time before day 0 still has a time of day within 0..24 h.
    const TDateTimeParts before{1899, 12, 29, 23, 59, 59, 999};
    EXPECT_EQ(EncodeDateTime(before).msecs, -1);
    // Needs division that rounds down: -1 ms is day -1 at 23:59:59.999. Rounding towards zero
    // would give day 0 with a negative time.
    EXPECT_EQ(DecodeDateTime(TDateTime{-1}), before);
    // 30 s + 45 s carries through minute, hour, day and month into the next year.
    EXPECT_EQ(DecodeDateTime(AddSeconds(EncodeDateTime({2000, 12, 31, 23, 59, 30, 0}), 45)),
              (TDateTimeParts{2001, 1, 1, 0, 0, 15, 0}));
}

} // namespace

TEST(Codec, RequestBuilderGivesTheFramesAMasterSends) {
    using namespace reference_frames;
    EXPECT_EQ(BuildRequest(1, 0x03, 0), kRequestModule1);
    EXPECT_EQ(BuildRequest(2, 0x03, 0), kRequestModule2);
    // The address also goes low byte first, so 256 is sent as 00 01.
    EXPECT_EQ(BuildRequest(256, 0x03, 0), kRequestModule256);
    // The last argument selects the longer request, with length byte 0F instead of 07.
    EXPECT_EQ(BuildRequest(1, 0x01, 86400, true), kLongRequestModule1);
    // The full request is the same frame behind one 00 byte. The checksum bytes are unchanged, so
    // that leading byte is not part of the sum.
    EXPECT_EQ(BuildFullRequest(1, 0x03, 0), Bytes("00") + kRequestModule1);
}
