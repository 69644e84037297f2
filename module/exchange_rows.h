#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "module/exchange_event.h"
#include "module/frame_decoder.h"

// One exchange of a module read back: the request that came in, and the reply that went out or the reason why
// none did; or a fault that acted on the exchange.
enum class TExchangeRowKind { Short, Full, Ignored, Fault };

struct TExchangeRow {
    TDateTime time; // when the reply went out, or when the time-out discarded the request
    TExchangeRowKind kind = TExchangeRowKind::Ignored;
    bool after_break = false;               // a break on the line came ahead of the request
    std::optional<TDecodedRequest> request; // empty when what came in was no request
    std::optional<TDecodedBlock> block;     // a full reply's values
    ByteString received;                    // the bytes that came in, full-reply markers included
    ByteString sent;                        // the reply's bytes as they went out
    std::string reason;                     // why an ignored request was not answered; what a fault did
    // The faults that shaped this reply, in the order they acted (a fault row: its own kind); empty without any.
    std::vector<TFaultKind> faults;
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
    void AddReply(const TExchangeEvent& event);
    void AddFault(const TExchangeEvent& event);
    TExchangeRow RowOfPending(TDateTime time, TExchangeRowKind kind);

    std::size_t limit;
    std::deque<TExchangeRow> rows;
    std::uint64_t made = 0;
    ByteString pending; // bytes received since the last reply or time-out
    bool pending_break = false;
    bool split_ahead = false;             // the next reply is split in two writes
    bool rest_to_come = false;            // the next write is the second part of the last row's reply
    std::vector<TFaultKind> reply_faults; // the faults noted for the reply still to come
};
