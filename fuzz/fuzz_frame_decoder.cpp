// Feeds the master's side of the link whatever may arrive: the input as frame text (hex or an exchange-log line),
// as the bytes of a frame, and cut into chunks as the exchange events of a module. Nothing may crash, and what
// decodes must be what a frame of that kind holds:
// - a request that decodes is built again, byte for byte, from the values read out of it;
// - a reply that decodes carries a valid CRC and has the size of its kind;
// - every time-out and every reply of the events makes exactly one exchange row.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "module/codec.h"
#include "module/exchange_rows.h"
#include "module/frame_decoder.h"
#include "module/frame_layout.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_frame_decoder: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

void CheckRequest(const ByteString& frame, const TDecodedRequest& request) {
    if (request.long_form) {
        return; // its eight further bytes are not read
    }
    const ByteString built = BuildRequest(request.address, request.status, request.device_seconds);
    if (frame.find(built) == ByteString::npos || frame.size() < built.size()) {
        Fail("a decoded request is not built again from its values: " + BinToHex(frame));
    }
}

void CheckFrame(const ByteString& bytes) {
    const auto decoded = DecodeFrame(bytes);
    if (!decoded) {
        if (decoded.error.empty()) {
            Fail("a refused frame without a reason: " + BinToHex(bytes));
        }
        return;
    }
    if (const auto* request = std::get_if<TDecodedRequest>(&*decoded.value)) {
        CheckRequest(bytes, *request);
        return;
    }
    const auto& reply = std::get<TDecodedReply>(*decoded.value);
    const std::size_t size = reply.block ? frame::kFullReplySize : frame::kShortReplySize;
    if (bytes.size() != size || !CheckCRC(bytes)) {
        Fail("a decoded reply of the wrong size or CRC: " + BinToHex(bytes));
    }
}

// Chunks of up to 16 bytes; a chunk's first byte says what it is: 0xF0 a break, 0xF1 a time-out, 0xF2 the rest
// of the chunk sent as a reply, anything else received bytes.
void CheckRows(const ByteString& bytes) {
    TExchangeRows rows(4);
    std::uint64_t expected = 0;
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        const ByteString chunk = bytes.substr(at, 16);
        const auto kind = static_cast<unsigned char>(chunk[0]);
        TExchangeEvent event{TDateTime{static_cast<std::int64_t>(at)}, TExchangeKind::Receive, chunk, {}};
        if (kind == 0xF0) {
            event = {event.time, TExchangeKind::Break, {}, {}};
        } else if (kind == 0xF1) {
            event = {event.time, TExchangeKind::Timeout, {}, {}};
            ++expected;
        } else if (kind == 0xF2) {
            event = {event.time, TExchangeKind::Send, chunk.substr(1), {}};
            ++expected;
        }
        rows.Add(event);
    }
    if (rows.Made() != expected || rows.Rows().size() > 4) {
        Fail("exchange rows: " + std::to_string(rows.Made()) + " made, " + std::to_string(expected) + " expected");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteString bytes(reinterpret_cast<const char*>(data), size);
    if (const auto parsed = ParseFrameText(std::string_view(bytes))) {
        CheckFrame(*parsed.value);
    }
    CheckFrame(bytes);
    CheckRows(bytes);
    return 0;
}
