/*
 * Sorts the raw receive bytes into runs of data and breaks, one byte at a time. The state outlives
 * the call, so an escape cut off by the end of one read is finished by the next.
 */
#include "platform/break_decoder.h"

namespace {

constexpr char kMark = '\xFF';

// A break carries no data, so the byte after one opens a new piece. The list starts empty in each
// Feed, so a run spanning two reads comes out as two pieces.
void AppendData(std::vector<TLinePiece>& pieces, char byte) {
    if (pieces.empty() || pieces.back().is_break) {
        pieces.push_back(TLinePiece{});
    }
    pieces.back().data.push_back(byte);
}

} // namespace

std::vector<TLinePiece> TBreakDecoder::Feed(std::string_view raw) {
    std::vector<TLinePiece> pieces;
    for (const char byte : raw) {
        switch (state) {
        case TState::Plain:
            if (byte == kMark) {
                state = TState::AfterFF;
            } else {
                AppendData(pieces, byte);
            }
            break;
        case TState::AfterFF:
            if (byte == '\0') {
                state = TState::AfterFF00;
            } else if (byte == kMark) {
                AppendData(pieces, kMark);
                state = TState::Plain;
            } else {
                // Not an escape the driver makes; keep both bytes rather than lose one.
                AppendData(pieces, kMark);
                AppendData(pieces, byte);
                state = TState::Plain;
            }
            break;
        case TState::AfterFF00:
            if (byte == '\0') {
                // 41 FF 00 00 42 gives three pieces: data 41, a break, data 42.
                pieces.push_back(TLinePiece{true, {}});
            } else {
                AppendData(pieces, byte); // a faulty character: passed on unchanged
            }
            state = TState::Plain;
            break;
        }
    }
    return pieces;
}
