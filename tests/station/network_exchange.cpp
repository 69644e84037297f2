/*
 * Records what a module answers on a local line, then holds the replies from another line against
 * that record. LocalReplies comes first, because PollRound needs its result for every comparison.
 * RoundAsksFull decides both which request is built and which recorded reply is expected, so the
 * two stay in step.
 */
#include "tests/station/network_exchange.h"

#include <gtest/gtest.h>

#include "module/codec.h"
#include "module/frame_layout.h"
#include "station/bench.h"
#include "tests/support/bench_start.h"
#include "tests/support/master_end.h"

TLocalReplies LocalReplies(std::uint32_t address) {
    TBench bench(TBench::TThreads::Own);
    bench.Init();
    EXPECT_EQ(bench.Apply(StartUpInputs(".")).error, "");
    EXPECT_TRUE(StartAndWait(bench, {QStringLiteral("pty"), 1}, {QStringLiteral("pty"), 2}).Ok());
    // Addresses count from 1 and the bench's modules from 0.
    TMasterEnd master(bench.ModuleState(static_cast<int>(address) - 1).master_path);
    TLocalReplies replies;
    master.Send(BuildRequest(address, 0x03, 0));
    // The short reply is taken completely before the next request goes out, so the two replies
    // cannot mix.
    replies.short_reply = master.AwaitBytes(frame::kShortReplySize);
    master.Send(BuildFullRequest(address, 0x03, 0));
    replies.full_reply = master.AwaitBytes(frame::kFullReplySize);
    return replies;
}

bool RoundAsksFull(int k) {
    return k % 2 == 0;
}

ByteString RoundRequest(std::uint32_t address, int k) {
    // For k = 0 this is 0xFFFFFF00 in a full request, for k = 3 0xFFFFFF03 in a short one; k = 1
    // gives 1001.
    const std::uint32_t seconds = k % 3 == 0 ? 0xFFFFFF00u + static_cast<std::uint32_t>(k % 256) : 1000u + k;
    return RoundAsksFull(k) ? BuildFullRequest(address, 0x03, seconds) : BuildRequest(address, 0x03, seconds);
}

bool AsOnALocalLine(const std::string& reply, const ByteString& local) {
    // Equal sizes also keep the offsets below within both texts.
    if (reply.size() != local.size()) {
        return false;
    }
    if (reply.size() != frame::kFullReplySize) {
        return reply == local;
    }
    const std::size_t pulses = frame::kDataOffset + data_block::kActivePulses;
    const std::size_t crc = reply.size() - frame::kCrcSize;
    // Compares the bytes before and after the pulse counts; the CRC check still covers the skipped
    // ones.
    return reply.compare(0, pulses, local, 0, pulses) == 0 &&
           reply.compare(pulses + data_block::kPulsesSize, crc - pulses - data_block::kPulsesSize, local,
                         pulses + data_block::kPulsesSize, crc - pulses - data_block::kPulsesSize) == 0 &&
           CheckCRC(reply);
}

std::string PollRound(std::uint32_t address, int count, const TLocalReplies& local,
                      const std::function<void(const ByteString&)>& send,
                      const std::function<std::string(std::size_t)>& await) {
    for (int k = 0; k < count; ++k) {
        const ByteString& expected = RoundAsksFull(k) ? local.full_reply : local.short_reply;
        send(RoundRequest(address, k));
        const std::string reply = await(expected.size());
        if (!AsOnALocalLine(reply, expected)) {
            return "request " + std::to_string(k) + ": " + BinToHex(reply);
        }
    }
    return {};
}
