#include "module/exchange_rows.h"

#include <utility>
#include <variant>

#include "module/frame_layout.h"

namespace {

// The request within what came in, or the reason why there is none. A whole request that was not answered was
// meant for another address.
void ReadRequest(const ByteString& received, TExchangeRow& row) {
    const auto decoded = DecodeFrame(received);
    if (decoded && std::holds_alternative<TDecodedRequest>(*decoded.value)) {
        row.request = std::get<TDecodedRequest>(*decoded.value);
        return;
    }
    if (decoded) {
        row.reason = "a reply, not a request";
    } else {
        row.reason = decoded.error;
    }
}

} // namespace

TExchangeRows::TExchangeRows(std::size_t row_limit) : limit(row_limit) {}

void TExchangeRows::Add(const TExchangeEvent& event) {
    switch (event.kind) {
    case TExchangeKind::Receive:
        pending += event.bytes;
        break;
    case TExchangeKind::Break:
        pending_break = true;
        break;
    case TExchangeKind::Send: {
        const bool full = event.bytes.size() == frame::kFullReplySize;
        TExchangeRow row = RowOfPending(event.time, full ? TExchangeRowKind::Full : TExchangeRowKind::Short);
        if (full) {
            row.block = DecodeDataBlock(event.bytes.substr(frame::kDataOffset, data_block::kSize));
        }
        Push(std::move(row));
        break;
    }
    case TExchangeKind::Timeout: {
        TExchangeRow row = RowOfPending(event.time, TExchangeRowKind::Ignored);
        if (row.request) {
            row.reason = "for address " + std::to_string(row.request->address);
        }
        Push(std::move(row));
        break;
    }
    }
}

TExchangeRow TExchangeRows::RowOfPending(TDateTime time, TExchangeRowKind kind) {
    TExchangeRow row;
    row.time = time;
    row.kind = kind;
    row.after_break = pending_break;
    row.received = std::exchange(pending, ByteString());
    pending_break = false;
    if (!row.received.empty()) {
        ReadRequest(row.received, row);
    } else if (kind == TExchangeRowKind::Ignored) {
        row.reason = "nothing came in";
    }
    return row;
}

void TExchangeRows::Push(TExchangeRow row) {
    rows.push_back(std::move(row));
    ++made;
    while (rows.size() > limit) {
        rows.pop_front();
    }
}

void TExchangeRows::Clear() {
    rows.clear();
    made = 0;
    pending.clear();
    pending_break = false;
}
