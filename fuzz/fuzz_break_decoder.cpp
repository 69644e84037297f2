// Feeds TBreakDecoder a raw receive stream cut into reads at places the input chooses, and
// checks that the decoded data bytes and breaks are those of a plain decoding of the whole
// stream at once: an escape sequence split across reads must decode as if it were not.
//
// Input: a length byte (0..31) followed by that many stream bytes, repeated; the last read
// may be shorter than its length byte says.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/break_decoder.h"

namespace {

constexpr int kBreak = -1; // an event of the decoded stream: a data byte 0..255 or a break

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_break_decoder: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// The marking undone in one pass over the whole stream: FF FF is data FF, FF 00 00 a break,
// FF 00 X a faulty character X, and an FF before any other byte is no escape (both bytes are
// data). An escape cut off by the end of the stream decodes to nothing yet.
std::vector<int> DecodeWhole(std::string_view raw, bool& pending) {
    std::vector<int> events;
    std::size_t i = 0;
    pending = false;
    while (i < raw.size()) {
        const auto byte = static_cast<unsigned char>(raw[i]);
        if (byte != 0xFF) {
            events.push_back(byte);
            i += 1;
            continue;
        }
        if (i + 1 == raw.size()) {
            pending = true;
            break;
        }
        const auto second = static_cast<unsigned char>(raw[i + 1]);
        if (second != 0x00) {
            events.push_back(0xFF);
            if (second != 0xFF) {
                events.push_back(second);
            }
            i += 2;
            continue;
        }
        if (i + 2 == raw.size()) {
            pending = true;
            break;
        }
        const auto third = static_cast<unsigned char>(raw[i + 2]);
        events.push_back(third == 0x00 ? kBreak : third);
        i += 3;
    }
    return events;
}

std::string EventsText(const std::vector<int>& events) {
    std::string text;
    for (const int event : events) {
        char item[8];
        std::snprintf(item, sizeof item, event == kBreak ? " BRK" : " %02X", event);
        text += item;
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> reads;
    std::string whole;
    for (std::size_t pos = 0; pos < size;) {
        const std::size_t length = data[pos++] % 32;
        const std::size_t taken = std::min(length, size - pos);
        reads.emplace_back(reinterpret_cast<const char*>(data + pos), taken);
        whole += reads.back();
        pos += taken;
    }

    TBreakDecoder decoder;
    std::vector<int> decoded;
    for (const std::string& read : reads) {
        const std::vector<TLinePiece> pieces = decoder.Feed(read);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const TLinePiece& piece = pieces[i];
            if (piece.is_break) {
                if (!piece.data.empty()) {
                    Fail("a break piece carries data");
                }
                decoded.push_back(kBreak);
                continue;
            }
            // One read gives each run of data bytes as one piece.
            if (piece.data.empty()) {
                Fail("an empty data piece");
            }
            if (i > 0 && !pieces[i - 1].is_break) {
                Fail("two data pieces in a row");
            }
            for (const char byte : piece.data) {
                decoded.push_back(static_cast<unsigned char>(byte));
            }
        }
    }

    bool pending = false;
    const std::vector<int> expected = DecodeWhole(whole, pending);
    if (decoded != expected) {
        Fail("decoded" + EventsText(decoded) + "\n  expected" + EventsText(expected));
    }
    if (decoder.Pending() != pending) {
        Fail(pending ? "an unfinished escape at the end is not pending" : "pending without an unfinished escape");
    }
    return 0;
}
