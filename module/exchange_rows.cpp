#include "module/exchange_rows.h"

#include <utility>
#include <variant>

#include "module/exchange_text.h"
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

// A reply is full by its length byte; its values are read once the whole of it went out.
void DecodeReply(TExchangeRow& row) {
    // The size is tested first, so a reply cut short of its length byte is never indexed and
    // counts as Short.
    const bool full = row.sent.size() > frame::kLengthOffset &&
                      static_cast<unsigned char>(row.sent[frame::kLengthOffset]) == frame::kFullReplyLength;
    row.kind = full ? TExchangeRowKind::Full : TExchangeRowKind::Short;
    if (full && row.sent.size() == frame::kFullReplySize) {
        row.block = DecodeDataBlock(row.sent.substr(frame::kDataOffset, data_block::kSize));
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
    case TExchangeKind::Send:
        AddReply(event);
        break;
    case TExchangeKind::Fault:
        AddFault(event);
        break;
    case TExchangeKind::EventDropped:
        break; // no exchange of its own: the log says it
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

void TExchangeRows::AddReply(const TExchangeEvent& event) {
    if (std::exchange(rest_to_come, false) && !rows.empty()) {
        TExchangeRow& row = rows.back();
        row.sent += event.bytes;
        DecodeReply(row);
        return;
    }
    TExchangeRow row = RowOfPending(event.time, TExchangeRowKind::Short);
    row.sent = event.bytes;
    row.faults = std::exchange(reply_faults, {});
    DecodeReply(row);
    Push(std::move(row));
    rest_to_come = std::exchange(split_ahead, false);
}

// A fault that ends the exchange takes the request with it; one that changes the reply comes before the reply's row.
void TExchangeRows::AddFault(const TExchangeEvent& event) {
    TExchangeRow row;
    if (FaultEndsExchange(event.fault.kind)) {
        row = RowOfPending(event.time, TExchangeRowKind::Fault);
    } else {
        row.time = event.time;
        row.kind = TExchangeRowKind::Fault;
    }
    row.reason = FaultText(event.fault);
    row.faults = {event.fault.kind};
    if (!FaultEndsExchange(event.fault.kind)) {
        reply_faults.push_back(event.fault.kind); // the reply's own row names it too
    }
    split_ahead = split_ahead || event.fault.kind == TFaultKind::Split;
    Push(std::move(row));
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
    // With a limit of 0 the new row goes too, and only the count in made shows it.
    while (rows.size() > limit) {
        rows.pop_front();
    }
}

void TExchangeRows::Clear() {
    rows.clear();
    made = 0;
    pending.clear();
    pending_break = false;
    rest_to_come = false;
    split_ahead = false;
    reply_faults.clear();
}
