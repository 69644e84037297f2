/*
 * Checks the decoder that turns raw bytes from a serial line, with FF as the escape byte, into
 * data pieces and breaks. One table of inputs and expected pieces runs three ways: in a single
 * read, cut in two at each position, and byte by byte. Since a read may end inside an escape, the
 * decoder keeps state between calls, and the split results are merged before comparing. Two more
 * tests look at that kept state and at Reset dropping it.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/break_decoder.h"

namespace {

using namespace std::string_literals;

TLinePiece Data(const std::string& bytes) {
    return TLinePiece{false, bytes};
}
const TLinePiece kBreak{true, {}};

// Glues adjacent data pieces so that results of different read splits compare equal.
std::vector<TLinePiece> Merged(const std::vector<TLinePiece>& pieces) {
    std::vector<TLinePiece> merged;
    for (const TLinePiece& piece : pieces) {
        // Only data next to data is joined; a break always stays a piece of its own, so two breaks
        // in a row remain two.
        if (!piece.is_break && !merged.empty() && !merged.back().is_break) {
            merged.back().data += piece.data;
        } else {
            merged.push_back(piece);
        }
    }
    return merged;
}

struct TDecodeCase {
    const char* name;
    std::string raw;
    std::vector<TLinePiece> expected;
};

// The s suffix keeps zero bytes; a plain literal would end at the first one. FF 00 00 is a break,
// but FF 00 41 is a character received with an error, of which just the 41 is passed on.
const std::vector<TDecodeCase> kCases = {
    {"plain bytes", "\x01\x00\x00\x19\x02"s, {Data("\x01\x00\x00\x19\x02"s)}},
    {"doubled FF is one data FF", "\xFF\xFF"s, {Data("\xFF"s)}},
    {"two data FF", "\xFF\xFF\xFF\xFF"s, {Data("\xFF\xFF"s)}},
    {"break alone", "\xFF\x00\x00"s, {kBreak}},
    {"bytes before a break come first", "\x01\x02\xFF\x00\x00\x03"s, {Data("\x01\x02"s), kBreak, Data("\x03"s)}},
    {"two breaks", "\xFF\x00\x00\xFF\x00\x00"s, {kBreak, kBreak}},
    {"faulty character passed as data", "\x05\xFF\x00\x41\x06"s, {Data("\x05\x41\x06"s)}},
    {"data FF then break", "\xFF\xFF\xFF\x00\x00"s, {Data("\xFF"s), kBreak}},
    {"zero bytes and flow-control bytes pass", "\x00\x11\x13\x00"s, {Data("\x00\x11\x13\x00"s)}},
    {"unknown escape keeps both bytes", "\xFF\x41"s, {Data("\xFF\x41"s)}},
    {"request with a marker and an FF byte",
     "\x00\x01\x00\x00\x19\xFF\xFF\x07"s,
     {Data("\x00\x01\x00\x00\x19\xFF\x07"s)}},
};

class BreakDecoderTest : public ::testing::TestWithParam<TDecodeCase> {};

TEST_P(BreakDecoderTest, DecodesInOneRead) {
    TBreakDecoder decoder;
    EXPECT_EQ(decoder.Feed(GetParam().raw), GetParam().expected);
    // No input in the table ends inside an escape, so nothing may be left waiting.
    EXPECT_FALSE(decoder.Pending());
}

TEST_P(BreakDecoderTest, DecodesAlikeWhenSplitAtAnyPosition) {
    const std::string& raw = GetParam().raw;
    // Both ends are included, so one of the two reads is empty at cut 0 and at the full size, and
    // an empty read must add nothing.
    for (std::size_t cut = 0; cut <= raw.size(); ++cut) {
        TBreakDecoder decoder;
        std::vector<TLinePiece> pieces = decoder.Feed(std::string_view(raw).substr(0, cut));
        const std::vector<TLinePiece> rest = decoder.Feed(std::string_view(raw).substr(cut));
        pieces.insert(pieces.end(), rest.begin(), rest.end());
        EXPECT_EQ(Merged(pieces), GetParam().expected) << "split at " << cut;
    }
}

TEST_P(BreakDecoderTest, DecodesAlikeByteByByte) {
    TBreakDecoder decoder;
    std::vector<TLinePiece> pieces;
    // A break now spans three calls, and its first two bytes must give no piece.
    for (const char byte : GetParam().raw) {
        const std::vector<TLinePiece> part = decoder.Feed(std::string_view(&byte, 1));
        pieces.insert(pieces.end(), part.begin(), part.end());
    }
    EXPECT_EQ(Merged(pieces), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, BreakDecoderTest, ::testing::ValuesIn(kCases), [](const auto& case_info) {
    std::string name = case_info.param.name;
    for (char& c : name) {
        // Test names allow no spaces, so these become underscores; the names in the table must
        // still differ after that.
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
});

TEST(BreakDecoder, KeepsAnUnfinishedEscapeUntilTheNextRead) {
    TBreakDecoder decoder;
    // The 07 comes out at once, while FF 00 is held back because the next byte decides between a
    // break and a faulty character.
    EXPECT_EQ(decoder.Feed("\x07\xFF\x00"s), std::vector<TLinePiece>{Data("\x07"s)});
    EXPECT_TRUE(decoder.Pending());
    EXPECT_EQ(decoder.Feed("\x00\x08"s), (std::vector<TLinePiece>{kBreak, Data("\x08"s)}));
}

TEST(BreakDecoder, ResetForgetsAnUnfinishedEscape) {
    TBreakDecoder decoder;
    decoder.Feed("\xFF"s);
    decoder.Reset();
    // With the FF still remembered these two zeros would complete a break.
    EXPECT_EQ(decoder.Feed("\x00\x00"s), std::vector<TLinePiece>{Data("\x00\x00"s)});
}

} // namespace
