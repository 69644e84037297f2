/*
 * Turns the bytes of an exchange into one outcome that holds either a decoded reply or a failure
 * with its detail. The assembler gathers bytes until the length byte shows that waiting is over,
 * its Frame cuts off the surplus, and CheckReply judges the result; replies that never got that
 * far go to the functions at the end. The reply time is not filled in here and stays at its
 * default of zero.
 */
#include "master/reply_check.h"

#include "module/codec.h"
#include "module/frame_layout.h"

namespace {

bool IsReplyLength(unsigned char length) {
    return length == frame::kShortReplyLength || length == frame::kFullReplyLength;
}

// The byte must have arrived already, so callers compare the size first. The cast keeps values
// above 127 from turning negative where characters are signed.
unsigned char LengthByte(const ByteString& bytes) {
    return static_cast<unsigned char>(bytes[frame::kLengthOffset]);
}

TReplyOutcome Failure(TReplyFailure failure, std::string detail) {
    return {std::nullopt, failure, std::move(detail)};
}

} // namespace

const char* FailureText(TReplyFailure failure) {
    switch (failure) {
    case TReplyFailure::Timeout:
        return "time-out";
    case TReplyFailure::Crc:
        return "CRC error";
    case TReplyFailure::Address:
        return "wrong address";
    case TReplyFailure::Length:
        return "wrong length";
    case TReplyFailure::Function:
        return "wrong function code";
    case TReplyFailure::Gap:
        return "inter-byte time-out";
    }
    return "";
}

const char* FailureKey(TReplyFailure failure) {
    switch (failure) {
    case TReplyFailure::Timeout:
        return "timeout";
    case TReplyFailure::Crc:
        return "crc_error";
    case TReplyFailure::Address:
        return "wrong_address";
    case TReplyFailure::Length:
        return "wrong_length";
    case TReplyFailure::Function:
        return "wrong_function";
    case TReplyFailure::Gap:
        return "gap";
    }
    return "";
}

bool TReplyAssembler::Complete() const {
    if (bytes.size() <= frame::kLengthOffset) {
        return false;
    }
    const unsigned char length = LengthByte(bytes);
    // A length byte that fits neither kind ends the wait at once, and CheckReply then turns the
    // frame down by that same byte.
    return !IsReplyLength(length) || bytes.size() >= length + frame::kFrameOverLength;
}

ByteString TReplyAssembler::Frame() const {
    if (bytes.size() <= frame::kLengthOffset) {
        return bytes;
    }
    return bytes.substr(0, LengthByte(bytes) + frame::kFrameOverLength);
}

// Compares the length byte with the kind asked for but not with the number of bytes present, so it
// counts on a frame that Complete has accepted. A short reply to a full request fails as a wrong
// length even if its CRC is right.
TReplyOutcome CheckReply(const ByteString& reply, std::uint32_t address, bool full_expected) {
    const unsigned char expected = full_expected ? frame::kFullReplyLength : frame::kShortReplyLength;
    if (reply.size() <= frame::kLengthOffset || LengthByte(reply) != expected) {
        return Failure(TReplyFailure::Length, "expected a " + std::string(full_expected ? "full" : "short") +
                                                  " reply, received " + BinToHex(reply));
    }
    if (!CheckCRC(reply)) {
        return Failure(TReplyFailure::Crc, "received " + BinToHex(reply));
    }
    if (reply[frame::kFunctionOffset] != frame::kFunctionCode) {
        return Failure(TReplyFailure::Function, "received " + BinToHex(reply));
    }
    // When address 1 was asked and an intact frame comes from 2, the detail reads "reply from
    // address 2, expected 1".
    const std::uint32_t from = BinToInt(reply.substr(0, frame::kAddressSize));
    if (from != address) {
        return Failure(TReplyFailure::Address,
                       "reply from address " + std::to_string(from) + ", expected " + std::to_string(address));
    }
    auto decoded = DecodeReply(reply);
    if (!decoded) {
        return Failure(TReplyFailure::Length, decoded.error); // not reached: every check above has passed
    }
    return {decoded.value, std::nullopt, {}};
}

TReplyOutcome TimedOut(const ByteString& received) {
    return Failure(TReplyFailure::Timeout, received.empty() ? "no reply" : "incomplete reply " + BinToHex(received));
}

// Has the same failure kind as TimedOut, so the two are tallied together and only the detail tells
// them apart.
TReplyOutcome StoppedWaiting(const ByteString& received) {
    return Failure(TReplyFailure::Timeout, received.empty()
                                               ? "no reply before the stop"
                                               : "incomplete reply " + BinToHex(received) + " before the stop");
}

// Five bytes followed by 50 ms of silence give "no byte for 50 ms after 5 bytes" and then those
// bytes in hex.
TReplyOutcome BrokenOff(const ByteString& received, int gap_msecs) {
    return Failure(TReplyFailure::Gap, "no byte for " + std::to_string(gap_msecs) + " ms after " +
                                           std::to_string(received.size()) + " bytes " + BinToHex(received));
}
