#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/byte_string.h"
#include "module/frame_decoder.h"

// Why an exchange gave no valid reply. Gap: a reply that began and then stopped for longer than the inter-byte
// time-out allows.
enum class TReplyFailure { Timeout, Crc, Address, Length, Function, Gap };

// The word each failure goes by in the output ("time-out", "CRC error", "inter-byte time-out", ...), and its key in
// JSON ("timeout", "crc_error", "gap", ...).
const char* FailureText(TReplyFailure failure);
const char* FailureKey(TReplyFailure failure);

// One exchange as the master judged it: a decoded reply, or the failure with what was wrong.
struct TReplyOutcome {
    std::optional<TDecodedReply> reply;
    std::optional<TReplyFailure> failure;
    std::string detail;     // for a failure: what was received or expected
    double reply_msecs = 0; // from the request written to the reply's last byte, or to the failure
};

// Collects the bytes of one reply as they arrive, over any number of reads. The reply is complete when the count
// its length byte gives has arrived, or as soon as its length byte is one no reply has (nothing more would make a
// valid reply of it, so there is no point waiting for the time-out).
class TReplyAssembler {
public:
    void Reset() { bytes.clear(); }
    void Append(const ByteString& more) { bytes += more; }
    bool Complete() const;
    // The complete frame, without whatever came after it.
    ByteString Frame() const;
    const ByteString& Received() const { return bytes; }

private:
    ByteString bytes;
};

// Judges a complete frame against the request it answers: the length of the kind asked for (short or full), the
// CRC, the function code, the address, in that order (a corrupted frame's address means nothing).
TReplyOutcome CheckReply(const ByteString& frame, std::uint32_t address, bool full_expected);
// What a time-out leaves: the bytes that did arrive, if any.
TReplyOutcome TimedOut(const ByteString& received);
// What a stop leaves of a request whose reply was still awaited: a time-out with the bytes that did arrive.
TReplyOutcome StoppedWaiting(const ByteString& received);
// What an inter-byte time-out leaves: the bytes that arrived before the line fell silent for gap_msecs.
TReplyOutcome BrokenOff(const ByteString& received, int gap_msecs);
