// The module host on a real pseudo-terminal: the wiring between the port, the time-out, the log, the status values
// and the reports. What the module logic decides is tested on the fake clock with the engine.
#include <string>
#include <vector>

#include <QLocale>

#include <gtest/gtest.h>

#include "module/frame_layout.h"
#include "module/measurement.h"
#include "platform/serial_comm.h"
#include "station/module_host.h"
#include "tests/module/reference_frames.h"
#include "tests/support/event_pump.h"
#include "tests/support/pty_pair.h"

namespace {

using namespace std::string_literals;
using namespace reference_frames;

// The log lines without their "(hh:mm:ss.zzz) " stamps.
std::vector<std::string> Texts(const std::vector<std::string>& lines) {
    std::vector<std::string> texts;
    for (const std::string& line : lines) {
        const std::size_t close = line.find(") ");
        // Cuts after the first ") ": in "(12:34:56.789) break" it stands at 13, so the text from
        // 15 on is "break". A line without a stamp gets a "?" in front, so it fails a comparison
        // instead of passing as a stamped one.
        texts.push_back(close == std::string::npos ? "?" + line : line.substr(close + 2));
    }
    return texts;
}

// Each test gets a fresh terminal pair, outbox and started host. The order of the members matters:
// the host is built from the outbox and opens a port on the pair, so it is declared after both and
// destroyed before them.
class ModuleHostPty : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before Init, which takes the time separator from the default locale; the device time
        // in the status texts is expected in this form too.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        QObject::connect(&outbox, &TModuleOutbox::ReportsWaiting, [this] {
            for (THostReport& report : outbox.TakeReports()) {
                // The error is copied out before the report is moved into the list, since the move
                // may leave it empty.
                if (report.error) {
                    errors << QString::fromStdString(*report.error);
                }
                reports.push_back(std::move(report));
            }
        });
        host.Init();
        // A failed assertion here keeps the test body from running, so each test may take the port
        // as open.
        ASSERT_TRUE(host.Start(QString::fromStdString(pty.SlavePath()), 1).Ok());
    }

    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    std::vector<std::string> LogTexts() const { return Texts(outbox.LogLines(0).lines); }

    // Compares whole texts, so "Timeout" does not match a longer line that contains it.
    int Count(const std::string& text) const {
        int count = 0;
        for (const std::string& line : LogTexts()) {
            count += line == text ? 1 : 0;
        }
        return count;
    }

    // Counts over the whole log kept so far, so a line that came before the call counts too. Gives
    // false when 3 s pass first.
    bool AwaitLog(const std::string& text, int times = 1) {
        return PumpUntil([&] { return Count(text) >= times; }, 3000);
    }

    // Every line the views were told of since the last reset, in order.
    std::vector<std::string> ReportedLines() const {
        std::vector<std::string> lines;
        for (const THostReport& report : reports) {
            // The lines gathered so far are dropped before this report's own are added, so lines
            // that travel with a reset are kept.
            if (report.reset) {
                lines.clear();
            }
            lines.insert(lines.end(), report.lines.begin(), report.lines.end());
        }
        return lines;
    }

    TPtyPair pty;
    TModuleOutbox outbox;
    TModuleHost host{outbox};
    std::vector<THostReport> reports;
    QStringList errors;
};

// Follows one short and one full exchange to each place they show up: the line, the log, the
// reports, the counters and the status texts. The views' lines must equal the log's, stamps aside.
TEST_F(ModuleHostPty, AnswersOverTheLineAndReportsLogStatusAndCounters) {
    host.SetMeasurement(TMeasurement{{}, kPrefixModule1, kMiddlefixModule1, 0, 0, {}});
    pty.Send(BuildRequest(1, 0x02, 86400));
    EXPECT_EQ(pty.AwaitBytes(frame::kShortReplySize), kShortReplyModule1);
    pty.Send(BuildFullRequest(1, 0x00, 86400));
    const ByteString full = pty.AwaitBytes(frame::kFullReplySize);
    ASSERT_EQ(full.size(), frame::kFullReplySize);
    EXPECT_EQ(full.substr(frame::kDataOffset + data_block::kActivePower, data_block::kMeasurementSize), kPrefixModule1);
    EXPECT_EQ(full.substr(frame::kDataOffset + data_block::kVoltagePhase, data_block::kPhaseSize), kMiddlefixModule1);

    // The full reply is compared with the bytes that came over the line; its measurement blocks
    // were checked above.
    const std::vector<std::string> expected = {
        "Receive: " + BinToHex(BuildRequest(1, 0x02, 86400)), "Send: " + BinToHex(kShortReplyModule1),
        "Receive: " + BinToHex(BuildFullRequest(1, 0x00, 86400)), "Send: " + BinToHex(full)};
    // The reply can reach the master before the report of its log line is delivered, so the test
    // waits for the reports and not just for the bytes.
    ASSERT_TRUE(PumpUntil([&] { return ReportedLines().size() >= expected.size(); }, 3000));
    EXPECT_EQ(LogTexts(), expected);
    EXPECT_EQ(Texts(ReportedLines()), expected);
    // The last report carries running totals, so it holds both replies and the sum of their sizes.
    EXPECT_EQ(reports.back().counters.short_replies, 1u);
    EXPECT_EQ(reports.back().counters.full_replies, 1u);
    EXPECT_EQ(reports.back().counters.bytes_out, frame::kShortReplySize + frame::kFullReplySize);

    // The status of the last request, as the Russian locale writes its device time.
    const TModuleState state = host.State();
    // 86400 seconds are one day, which the expected text shows as midnight on 2 January 2000.
    EXPECT_EQ(state.status, (TStatusTexts{"нет", "нет", "02.01.2000 00:00:00"}));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ModuleHostPty, TheTimeoutDiscardsAPartialRequestOnce) {
    // Six bytes are an unfinished request, so the host waits for the rest until its time-out ends
    // the wait.
    pty.Send(kRequestModule1.substr(0, 6));
    ASSERT_TRUE(AwaitLog("Timeout"));
    PumpFor(700); // a second time-out would have come by now
    EXPECT_EQ(Count("Timeout"), 1);
    EXPECT_EQ(pty.TakeReceived(), "");
    EXPECT_EQ(host.State().counters.ignored_timeout, 1u);
    // A whole request is answered as usual, which shows that the six bytes were dropped and not
    // put in front of it.
    pty.Send(kRequestModule1);
    EXPECT_EQ(pty.AwaitBytes(frame::kShortReplySize), kShortReplyModule1);
}

// The same request is sent twice: the first gets the full reply the break asked for, the second
// the short one, so the break is used up by one answer.
TEST_F(ModuleHostPty, ABreakFromThePortAsksForOneFullReply) {
    host.SimulateBreak();
    pty.Send(kRequestModule1);
    EXPECT_EQ(pty.AwaitBytes(frame::kFullReplySize).size(), frame::kFullReplySize);
    pty.Send(kRequestModule1);
    EXPECT_EQ(pty.AwaitBytes(frame::kShortReplySize), kShortReplyModule1);
    EXPECT_EQ(LogTexts().front(), "break");
}

TEST_F(ModuleHostPty, StopThenStartEmptiesLogStatusCountersAndPulses) {
    // Values other than zero and 100 ms of running give tma and tmr a chance to move before the
    // second Start is expected to bring them to 0.0.
    host.SetMeasurement(TMeasurement{{}, kPrefixModule1, kMiddlefixModule1, 50.0, 20.0, {}});
    PumpFor(100);
    pty.Send(BuildFullRequest(1, 0x03, 0));
    ASSERT_EQ(pty.AwaitBytes(frame::kFullReplySize).size(), frame::kFullReplySize);
    host.Stop();
    EXPECT_FALSE(host.State().open);
    EXPECT_FALSE(outbox.LogLines(0).lines.empty()); // Stop keeps the log and the status
    EXPECT_NE(host.State().status[0], "");

    // Emptied so that the front report below is the first one that the second Start causes.
    reports.clear();
    ASSERT_TRUE(host.Start(QString::fromStdString(pty.SlavePath()), 1).Ok());
    const TModuleState state = host.State();
    EXPECT_TRUE(state.open);
    EXPECT_TRUE(outbox.LogLines(0).lines.empty());
    EXPECT_EQ(state.status, TStatusTexts{});
    EXPECT_EQ(state.counters, TModuleCounters{});
    EXPECT_EQ(state.tma, 0.0);
    EXPECT_EQ(state.tmr, 0.0);
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.front().reset); // the views empty their log and status too
    pty.Send(kRequestModule1);
    EXPECT_EQ(pty.AwaitBytes(frame::kShortReplySize), kShortReplyModule1);
}

TEST_F(ModuleHostPty, StartOnAnOpenPortFailsAfterResettingTheExchange) {
    // The s suffix keeps the zero byte: as a plain C string this would be empty and nothing would
    // be sent.
    pty.Send("\x00"s);
    ASSERT_TRUE(PumpUntil([&] { return !outbox.LogLines(0).lines.empty(); }, 3000));
    // The refused Start still has an effect: the log is emptied and full_answer is off, while the
    // port opened first stays in use.
    const TResult<void> again = host.Start(QString::fromStdString(pty.SlavePath()), 1);
    ASSERT_FALSE(again.Ok());
    EXPECT_EQ(again.Error().kind, TErrorKind::Failed);
    EXPECT_TRUE(outbox.LogLines(0).lines.empty());
    EXPECT_FALSE(host.State().full_answer);
    pty.Send(kRequestModule1); // still open and answering
    EXPECT_EQ(pty.AwaitBytes(frame::kShortReplySize), kShortReplyModule1);
}

TEST_F(ModuleHostPty, AVanishedDeviceIsReportedOnceAndClosesThePort) {
    pty.Send(kRequestModule1.substr(0, 3)); // a time-out running when the device goes
    ASSERT_TRUE(PumpUntil([&] { return !outbox.LogLines(0).lines.empty(); }, 3000));
    pty.CloseMaster();
    ASSERT_TRUE(PumpUntil([&] { return !errors.isEmpty(); }, 3000));
    // Longer than the half-second time-out, so both a late "Timeout" line and a second error would
    // show by now.
    PumpFor(700);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.front().contains(QString::fromStdString(pty.SlavePath()))) << errors.front().toStdString();
    EXPECT_FALSE(host.State().open);
    EXPECT_EQ(Count("Timeout"), 0); // the time-out went with the port
}

} // namespace
