#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "module/exchange_event.h"
#include "module/frame_decoder.h"

// One exchange of a module read back: the request that came in, and the reply that went out or the reason why
// none did.
enum class TExchangeRowKind { Short, Full, Ignored };

struct TExchangeRow {
    TDateTime time; // when the reply went out, or when the time-out discarded the request
    TExchangeRowKind kind = TExchangeRowKind::Ignored;
    bool after_break = false;               // a break on the line came ahead of the request
    std::optional<TDecodedRequest> request; // empty when what came in was no request
    std::optional<TDecodedBlock> block;     // a full reply's values
    ByteString received;                    // the bytes that came in, full-reply markers included
    std::string reason;                     // why an ignored request was not answered
};

// Turns a module's exchange events into rows, keeping the newest `limit` of them.
class TExchangeRows {
public:
    explicit TExchangeRows(std::size_t limit);

    void Add(const TExchangeEvent& event);
    void Clear();

    const std::deque<TExchangeRow>& Rows() const { return rows; }
    // Rows made since the last Clear, the ones dropped for the limit included.
    std::uint64_t Made() const { return made; }

private:
    void Push(TExchangeRow row);
    TExchangeRow RowOfPending(TDateTime time, TExchangeRowKind kind);

    std::size_t limit;
    std::deque<TExchangeRow> rows;
    std::uint64_t made = 0;
    ByteString pending; // bytes received since the last reply or time-out
    bool pending_break = false;
};
