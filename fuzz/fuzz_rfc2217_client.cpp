// Feeds TRfc2217Client a device server's byte stream cut into reads at places the input chooses, and checks that the
// data, the breaks and the answers are those of the whole stream fed at once: a command split across reads must read
// as if it were not. Then the stream taken as data, escaped as the client sends it, must come back unchanged through
// a client: no byte of it is taken for a command.
//
// Input: a length byte (0..31) followed by that many stream bytes, repeated; the last read may be shorter than its
// length byte says.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/rfc2217_client.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_rfc2217_client: %s\n", what);
    std::fflush(stderr);
    std::abort();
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

    TRfc2217Client split_client;
    TRfc2217Client::TReceived split;
    for (const std::string& read : reads) {
        split_client.Feed(read, split);
    }
    TRfc2217Client whole_client;
    TRfc2217Client::TReceived at_once;
    whole_client.Feed(whole, at_once);
    if (split.data != at_once.data || split.breaks_at != at_once.breaks_at || split.answer != at_once.answer) {
        Fail("a stream cut into reads reads otherwise than whole");
    }
    for (std::size_t k = 0; k < split.breaks_at.size(); ++k) {
        if (split.breaks_at[k] > split.data.size() || (k > 0 && split.breaks_at[k] < split.breaks_at[k - 1])) {
            Fail("a break outside the data or out of order");
        }
    }

    std::string escaped;
    TRfc2217Client::Escape(whole, escaped);
    TRfc2217Client carrier;
    TRfc2217Client::TReceived carried;
    carrier.Feed(escaped, carried);
    if (carried.data != whole || !carried.breaks_at.empty() || !carried.answer.empty()) {
        Fail("escaped data did not come back as it was");
    }
    return 0;
}
