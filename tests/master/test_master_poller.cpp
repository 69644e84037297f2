// The poller on lines that record what it does: how a full reply is asked for (a marker byte, a break held before
// the request, or not at all) and on which requests. A pseudo-terminal cannot carry a break, so this is where the
// break is seen.
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "master/poller.h"
#include "module/frame_layout.h"
#include "tests/support/event_pump.h"

namespace {

constexpr std::uint32_t kDeviceSeconds = 852465600;

// Records every call as a line of text; answers nothing, so every request ends in its time-out.
class TRecordingLine : public IMasterLine {
public:
    QString Name() const override { return QStringLiteral("recording"); }
    void Open() override {}
    void Write(const ByteString& bytes) override { Record("write " + BinToHex(bytes)); }
    void SetBreak(bool on) override { Record(on ? "break on" : "break off"); }
    ByteString TakeReceived() override { return {}; }

    std::vector<std::string> calls;
    std::vector<qint64> call_msecs;

private:
    void Record(const std::string& call) {
        if (!clock.isValid()) {
            clock.start();
        }
        calls.push_back(call);
        call_msecs.push_back(clock.elapsed());
    }
    QElapsedTimer clock;
};

std::vector<std::string> RunRounds(TRecordingLine& line, TFullRequestMode mode, int full_every, int rounds) {
    TPollSettings settings;
    settings.request.full_mode = mode;
    settings.request.timeout_msecs = 5;
    settings.interval_msecs = 10;
    settings.full_every = full_every;
    settings.rounds = rounds;
    TPoller poller({{1, &line, 1}}, settings, [] { return kDeviceSeconds; });
    bool finished = false;
    poller.OnFinished([&finished] { finished = true; });
    poller.Start();
    EXPECT_TRUE(PumpUntil([&finished] { return finished; }, 60000));
    int requests = 0;
    for (const TModuleTally& tally : poller.Tallies()) {
        requests += tally.Requests();
        EXPECT_EQ(tally.Failures(TReplyFailure::Timeout), rounds);
    }
    EXPECT_EQ(requests, rounds);
    return line.calls;
}

const std::string kRequest = "write " + BinToHex(BuildRequest(1, 0x03, kDeviceSeconds));
const std::string kMarkedRequest = "write " + BinToHex(BuildFullRequest(1, 0x03, kDeviceSeconds));

TEST(MasterPoller, ABreakIsHeldAndReleasedBeforeTheRequest) {
    TRecordingLine line;
    EXPECT_EQ(RunRounds(line, TFullRequestMode::Break, 1, 2),
              (std::vector<std::string>{"break on", "break off", kRequest, "break on", "break off", kRequest}));
    EXPECT_GE(line.call_msecs[1] - line.call_msecs[0], TModuleChannel::kBreakHoldMsecs - 1); // held, not a blip
}

TEST(MasterPoller, OnlyEveryNthRequestAsksForAFullReply) {
    const std::vector<std::string> break_asks{"break on", "break off", kRequest};
    const struct {
        const char* name;
        TFullRequestMode mode;
        int full_every;
        std::vector<std::vector<std::string>> requests; // the calls of each request, rounds 1 to 7
    } cases[] = {
        {"marker, every 3rd",
         TFullRequestMode::Marker,
         3,
         {{kRequest}, {kRequest}, {kMarkedRequest}, {kRequest}, {kRequest}, {kMarkedRequest}, {kRequest}}},
        {"break, every 3rd",
         TFullRequestMode::Break,
         3,
         {{kRequest}, {kRequest}, break_asks, {kRequest}, {kRequest}, break_asks, {kRequest}}},
        {"marker, every one", TFullRequestMode::Marker, 1, std::vector<std::vector<std::string>>(7, {kMarkedRequest})},
        {"never", TFullRequestMode::Never, 1, std::vector<std::vector<std::string>>(7, {kRequest})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> expected;
        for (const auto& request : c.requests) {
            expected.insert(expected.end(), request.begin(), request.end());
        }
        TRecordingLine line;
        EXPECT_EQ(RunRounds(line, c.mode, c.full_every, 7), expected);
    }
}

} // namespace
