// The bench on real pseudo-terminals: Start and Stop of both modules, and what they count of a master's traffic.
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QThread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/message_language.h"
#include "module/frame_layout.h"
#include "platform/serial_comm.h"
#include "station/bench.h"
#include "station/mailbox.h"
#include "tests/module/reference_frames.h"
#include "tests/support/bench_start.h"
#include "tests/support/event_pump.h"
#include "tests/support/pty_pair.h"

namespace {

using namespace std::string_literals;
using namespace reference_frames;

// A master's side of two pseudo-terminals sends requests to a bench whose modules run on threads
// of their own, and the tests compare replies, log lines, counters and open ports with what was
// sent. Each test sets the bench up with Init, Start and, where replies matter, an Apply between
// them, and waits for the Start to end before it uses the lines. The log serves as the signal that
// a module has dealt with a frame, so CountLines is what the exchanges without a reply wait on.
QString Device(const TPtyPair& pty) {
    return QString::fromStdString(pty.SlavePath());
}

// Matches the end of a line, so the time in front does not matter: for "(12:00:00.000) Timeout",
// 22 characters, the 7 of "Timeout" are compared from position 15. The size check comes first
// because the unsigned subtraction would wrap on a line shorter than the text.
int CountLines(TBench& bench, int module, const std::string& text) {
    int count = 0;
    for (const std::string& line : bench.LogLines(module)) {
        count += line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0;
    }
    return count;
}

// One of each kind of request a module meets on the line, each left to its time-out when not answered.
TEST(BenchPty, CountersAreExactAfterAScriptedExchange) {
    TPtyPair line_1, line_2;
    TBench bench(TBench::TThreads::Own);
    bench.Init();
    ASSERT_EQ(bench.Apply(StartUpInputs(".")).error, "");
    ASSERT_TRUE(StartAndWait(bench, {Device(line_1), 1}, {Device(line_2), 2}).Ok());
    ASSERT_TRUE(bench.Running());

    const std::vector<ByteString> ignored = {
        kRequestModule2,                   // another module's address
        kWrongFunctionRequestModule1,      // function code
        kLength9RequestModule1,            // length byte
        kWrongCrcRequestModule1,           // CRC
        kRequestModule1 + kRequestModule1, // two requests back to back
        kRequestModule1.substr(0, 7),      // nothing whole before the time-out
    };
    std::uint64_t bytes_in = 0;
    int timeouts = 0;
    for (const ByteString& request : ignored) {
        line_1.Send(request);
        bytes_in += request.size();
        ++timeouts;
        ASSERT_TRUE(PumpUntil([&] { return CountLines(bench, 0, "Timeout") >= timeouts; }, 3000));
    }
    line_1.Send(kRequestModule1);
    ASSERT_EQ(line_1.AwaitBytes(frame::kShortReplySize), kShortReplyModule1);
    line_1.Send(BuildFullRequest(1, 0x03, 0));
    ASSERT_EQ(line_1.AwaitBytes(frame::kFullReplySize).size(), frame::kFullReplySize);
    bytes_in += kRequestModule1.size() + 13;
    line_2.Send(kRequestModule2);
    ASSERT_EQ(line_2.AwaitBytes(frame::kShortReplySize).size(), frame::kShortReplySize);

    TModuleCounters expected;
    expected.short_replies = 1;
    expected.full_replies = 1;
    expected.ignored_address = 1;
    expected.ignored_function = 1;
    expected.ignored_length = 1;
    expected.ignored_crc = 1;
    expected.ignored_multiple = 1;
    expected.ignored_timeout = 1;
    expected.bytes_in = bytes_in;
    expected.bytes_out = frame::kShortReplySize + frame::kFullReplySize;
    TModuleCounters counted = bench.ModuleState(0).counters;
    expected.active_pulses = counted.active_pulses; // whatever the time between Start and the reply gave
    expected.reactive_pulses = counted.reactive_pulses;
    // Without faults every pulse reported was delivered.
    expected.delivered_active_pulses = counted.active_pulses;
    expected.delivered_reactive_pulses = counted.reactive_pulses;
    EXPECT_EQ(counted, expected);
    EXPECT_EQ(bench.ModuleState(1).counters.short_replies, 1u);
    EXPECT_EQ(bench.ModuleState(1).counters.IgnoredTotal(), 0u);
    ASSERT_TRUE(bench.Stop().Ok());
    EXPECT_FALSE(bench.ModuleState(0).open);
    EXPECT_FALSE(bench.ModuleState(1).open);
}

TEST(BenchPty, WhenModuleTwoCannotOpenBothAreClosedAgain) {
    TPtyPair line_1;
    TBench bench(TBench::TThreads::Own);
    int waits = 0;
    bench.SetRetryWait(1, [&waits](int) { ++waits; });
    bench.Init();
    const TStartResult started =
        StartAndWait(bench, {Device(line_1), 1}, {QStringLiteral("/dev/talven-missing-port"), 2});
    ASSERT_FALSE(started.Ok());
    EXPECT_EQ(started.Error().kind, TErrorKind::Failed);
    EXPECT_EQ(started.FailedModule(), 1);
    EXPECT_EQ(waits, 1);
    EXPECT_FALSE(bench.Running());
    EXPECT_FALSE(bench.ModuleState(0).open);
    // Start can try both again.
    TPtyPair line_2;
    const TStartResult again = StartAndWait(bench, {Device(line_1), 1}, {Device(line_2), 2});
    ASSERT_TRUE(again.Ok());
    EXPECT_EQ(again.FailedModule(), std::nullopt);
    EXPECT_TRUE(bench.ModuleState(1).open);
}

TEST(BenchPty, HostsAnswerFromTheirOwnThreadsWhileTheCallerIsBusy) {
    TPtyPair line_1, line_2;
    TBench bench(TBench::TThreads::Own);
    EXPECT_NE(bench.ModuleThread(0), QThread::currentThread());
    EXPECT_NE(bench.ModuleThread(0), bench.ModuleThread(1));
    bench.Init();
    ASSERT_EQ(bench.Apply(StartUpInputs(".")).error, "");
    ASSERT_TRUE(StartAndWait(bench, {Device(line_1), 1}, {Device(line_2), 2}).Ok());
    line_1.Send(kRequestModule1);
    // This thread runs no event loop meanwhile: the module answers all the same.
    for (int wait = 0; wait < 300 && CountLines(bench, 0, "Send: " + BinToHex(kShortReplyModule1)) == 0; ++wait) {
        // A plain sleep, since PumpUntil would run this thread's events and hide a module that
        // depends on them. 300 rounds of 10 ms bound the wait at about 3 seconds.
        QThread::msleep(10);
    }
    EXPECT_EQ(CountLines(bench, 0, "Send: " + BinToHex(kShortReplyModule1)), 1);
    EXPECT_EQ(line_1.AwaitBytes(frame::kShortReplySize), kShortReplyModule1);

    // An Apply while running reaches the next full reply.
    TNetworkInputs inputs = StartUpInputs(".");
    inputs.method = TNetworkInputs::kCurrentMethod;
    ASSERT_EQ(bench.Apply(inputs).error, "");
    // Module 2 has had no request in this test so far, so its very first full reply must carry the
    // inputs applied just above.
    line_2.Send(BuildFullRequest(2, 0x00, 0));
    const ByteString full = line_2.AwaitBytes(frame::kFullReplySize);
    // Fatal, because the substr below throws when the reply is shorter than the data offset.
    ASSERT_EQ(full.size(), frame::kFullReplySize);
    EXPECT_EQ(full.substr(frame::kDataOffset, data_block::kMeasurementSize), kPrefixModule2);
}

TEST(BenchPty, APortGivenTwiceIsRefusedAsTheSameDeviceAsModuleOne) {
    // Two names of one device: the same path, and a symbolic link and its target. Module 2 is refused before a port
    // opens, in the message language, and module 1 is not left open.
    TPtyPair line_1;
    const QString link = QDir(QDir::tempPath()).filePath(QStringLiteral("talven-same-port-%1").arg(getpid()));
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(Device(line_1), link));
    struct Case {
        TMessageLanguage language;
        QString second;
        QString text;
    };
    const Case cases[] = {
        {TMessageLanguage::English, Device(line_1),
         QStringLiteral("The port %1 is the same device as module 1 (%1): each module needs a port of its own.")
             .arg(Device(line_1))},
        {TMessageLanguage::English, link,
         QStringLiteral("The port %1 is the same device as module 1 (%2): each module needs a port of its own.")
             .arg(link, Device(line_1))},
        {TMessageLanguage::Russian, link,
         QStringLiteral("Порт %1 — то же устройство, что и у модуля 1 (%2): каждому модулю нужен свой порт.")
             .arg(link, Device(line_1))},
    };
    TBench bench(TBench::TThreads::Own);
    bench.Init();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        SetMessageLanguage(c.language);
        const TStartResult started = StartAndWait(bench, {Device(line_1), 1}, {c.second, 2});
        SetMessageLanguage(TMessageLanguage::English);
        ASSERT_FALSE(started.Ok());
        EXPECT_EQ(started.FailedModule(), 1);
        EXPECT_EQ(QString::fromStdString(started.Error().text), c.text);
        EXPECT_FALSE(bench.Running());
        EXPECT_FALSE(bench.ModuleState(0).open);
    }
    TPtyPair line_2;
    EXPECT_TRUE(SameSerialDevice(link, Device(line_1)));
    EXPECT_FALSE(SameSerialDevice(Device(line_2), Device(line_1)));
    EXPECT_FALSE(SameSerialDevice(QStringLiteral("/dev/talven-missing-port"), Device(line_1)));
    // Each bare pty is a pair of its own; one link named twice is one line.
    EXPECT_FALSE(SameSerialDevice(QStringLiteral("pty"), QStringLiteral("pty")));
    EXPECT_TRUE(SameSerialDevice(QStringLiteral("pty:/tmp/talven-m1"), QStringLiteral("pty:/tmp/talven-m1")));
    ASSERT_TRUE(StartAndWait(bench, {Device(line_1), 1}, {Device(line_2), 2}).Ok()) << "two devices start";
    EXPECT_TRUE(bench.Stop().Ok());
    QFile::remove(link);
}

} // namespace
