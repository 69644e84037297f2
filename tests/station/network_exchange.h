#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/byte_string.h"

// What the tests of network lines judge replies by: the replies a module gives on a local line (a pseudo-terminal
// of the bench's own), with the same inputs, and a round of requests that the master of each test sends.

struct TLocalReplies {
    ByteString short_reply;
    ByteString full_reply;
};

// Module 1's or module 2's replies (address 1 or 2) on a local line, on a bench of its own with the start-up inputs.
TLocalReplies LocalReplies(std::uint32_t address);

// The k-th request of a round: a full one (marker first) for even k, a short one for odd k; every third carries a
// device time with 0xFF bytes in it, which Telnet must carry escaped.
ByteString RoundRequest(std::uint32_t address, int k);
bool RoundAsksFull(int k);

// Whether a reply is the local line's: the same bytes but for the pulse counts of a full reply (the time since the
// previous full reply makes them) and its CRC, which must hold.
bool AsOnALocalLine(const std::string& reply, const ByteString& local);

// Sends count requests of a round through send, awaits each reply through await (with the number of bytes it must
// have), and gives the first that differs from the local line's, empty when none does.
std::string PollRound(std::uint32_t address, int count, const TLocalReplies& local,
                      const std::function<void(const ByteString&)>& send,
                      const std::function<std::string(std::size_t)>& await);
