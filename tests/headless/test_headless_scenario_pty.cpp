// The program without a window started with a scenario, its modules on pseudo-terminals: a master polling with full
// replies sees each step's data block from the step's time on, and the event of the event step in the next full
// reply that carries a request time.
#include <optional>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "module/codec.h"
#include "module/frame_layout.h"
#include "station/bench_control.h"
#include "tests/module/reference_frames.h"
#include "tests/support/event_pump.h"
#include "tests/support/pty_pair.h"

namespace {

using namespace reference_frames;

// The measurement segment module 1 reports for the start-up inputs with the given change.
ByteString MeasurementAfter(const TNetworkChange& change) {
    TBench bench(TBench::TThreads::Caller);
    TNetworkInputs inputs = StartUpInputs(".");
    ApplyChange(inputs, change);
    EXPECT_EQ(bench.Apply(inputs).error, "");
    return bench.ModuleState(0).prefix;
}

TNetworkChange CurrentMethodWithIa(const std::string& ia) {
    TNetworkChange change;
    change.method = TNetworkInputs::kCurrentMethod;
    change.cells = {{TInputCell::CurrentIa, ia}};
    return change;
}

// Starts the program with its settings in a folder of the test's own and the given arguments.
void StartProgram(QProcess& program, const QTemporaryDir& config_home, const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home.path());
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TALVEN_HEADLESS_PROGRAM), arguments);
}

QStringList Ports(const std::string& port_1, const std::string& port_2) {
    return {QStringLiteral("--port1"), QString::fromStdString(port_1), QStringLiteral("--port2"),
            QString::fromStdString(port_2)};
}

// One full reply as the master saw it.
struct TPoll {
    qint64 msecs = 0; // since the first reply
    ByteString block;
    std::uint32_t device_seconds = 0;
};

TEST(HeadlessScenarioPty, EachStepReachesTheMasterAtItsTime) {
    TPtyPair line_1, line_2;
    QTemporaryDir dir;
    const QString scenario_file = dir.filePath(QStringLiteral("steps.json"));
    QFile file(scenario_file);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"steps": [
        {"at": 0, "op": "network", "body": {"method": "current", "current": {"i_a": 12}}},
        {"at": 0, "op": "start"},
        {"at": 1, "op": "network", "body": {"current": {"i_a": 8}}},
        {"at": 1.5, "op": "event", "body": {"kind": "sag", "phase": "AB", "duration": 50, "extremum": 7000}},
        {"at": 2, "op": "network", "body": {"current": {"i_a": "15"}}},
        {"at": 3, "op": "exit"}]})");
    file.close();

    QProcess program;
    StartProgram(program, dir,
                 Ports(line_1.SlavePath(), line_2.SlavePath()) << QStringLiteral("--scenario") << scenario_file);
    ASSERT_TRUE(program.waitForStarted(5000));

    std::vector<TPoll> polls;
    QElapsedTimer since_first;
    std::uint32_t device_seconds = 1000;
    while (program.state() != QProcess::NotRunning) {
        ++device_seconds;
        line_1.Send(BuildFullRequest(1, frame::kStatusGps, device_seconds));
        const ByteString reply = line_1.AwaitBytes(frame::kFullReplySize, 100);
        if (reply.size() != frame::kFullReplySize) {
            line_1.TakeReceived();
            PumpFor(10); // not started yet, or gone: the request is discarded by the time-out
            continue;
        }
        if (polls.empty()) {
            since_first.start();
        }
        polls.push_back({since_first.elapsed(), reply.substr(frame::kDataOffset, data_block::kSize), device_seconds});
        PumpFor(10);
    }
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    ASSERT_GT(polls.size(), 20u);

    // The first time each measurement was reported. When the first reply came after the start step depends on
    // how the polling met the port's opening, so the steps are timed from the one at 1 s; the network set at 0,
    // before the start, is in the very first reply.
    const auto first_seen = [&polls](const ByteString& measurement) -> std::optional<qint64> {
        for (const TPoll& poll : polls) {
            if (poll.block.substr(data_block::kActivePower, data_block::kMeasurementSize) == measurement) {
                return poll.msecs;
            }
        }
        return std::nullopt;
    };
    EXPECT_EQ(polls.front().block.substr(data_block::kActivePower, data_block::kMeasurementSize),
              MeasurementAfter(CurrentMethodWithIa("12")));
    const std::optional<qint64> at_1s = first_seen(MeasurementAfter(CurrentMethodWithIa("8")));
    const std::optional<qint64> at_2s = first_seen(MeasurementAfter(CurrentMethodWithIa("15")));
    ASSERT_TRUE(at_1s.has_value());
    ASSERT_TRUE(at_2s.has_value());
    EXPECT_NEAR(static_cast<double>(*at_1s), 1000.0, 1000.0 / 2) << "the step at 1 s, not one at 0 or 2 s";
    EXPECT_NEAR(static_cast<double>(*at_2s - *at_1s), 1000.0, TALVEN_TIMING_TOLERANCE);

    // The event of the step at 1.5 s goes out once, with the time of the request it answers.
    std::vector<TPoll> with_event;
    for (const TPoll& poll : polls) {
        if (poll.block.substr(data_block::kRequestTime) != ByteString(10, '\0')) {
            with_event.push_back(poll);
        }
    }
    ASSERT_EQ(with_event.size(), 1u);
    EXPECT_EQ(with_event[0].block.substr(data_block::kRequestTime),
              IntToBin(with_event[0].device_seconds, 4) + Bytes("11 00 32 00 58 1B"));
    EXPECT_NEAR(static_cast<double>(with_event[0].msecs - *at_1s), 500.0, TALVEN_TIMING_TOLERANCE);

    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("шаг 4 из 6: событие Провал AB"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("\n1 ("))); // exchange lines of module 1
    EXPECT_TRUE(out.contains(QStringLiteral("module 1: short=0 full="))) << out.toStdString();
}

TEST(HeadlessPty, SigtermStopsBothModulesAndPrintsTheirCounters) {
    TPtyPair line_1, line_2;
    QTemporaryDir dir;
    QProcess program;
    StartProgram(program, dir,
                 Ports(line_1.SlavePath(), line_2.SlavePath())
                     << QStringLiteral("--address2") << QStringLiteral("300"));
    ASSERT_TRUE(program.waitForStarted(5000));
    ByteString reply;
    for (int attempt = 0; attempt < 50 && reply.size() != frame::kShortReplySize; ++attempt) {
        line_2.Send(BuildRequest(300, 0x00, 0));
        reply = line_2.AwaitBytes(frame::kShortReplySize, 200);
        PumpFor(600); // a request that came before the port was open is gone with the time-out
    }
    ASSERT_EQ(reply, BuildRequest(300, 0x00, 0).substr(0, 3) + Bytes("19 02") + reply.substr(5));
    program.terminate(); // SIGTERM
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("\n2 ("))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("module 2: short=1 "))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("module 1: short=0 "))) << out.toStdString();
    line_1.Send(kRequestModule1);
    EXPECT_EQ(line_1.AwaitBytes(7, 300), ""); // the ports are closed
}

TEST(HeadlessPty, APortThatCannotBeOpenedEndsTheProgramWithAClearMessage) {
    TPtyPair line_2;
    QTemporaryDir dir;
    QProcess program;
    StartProgram(program, dir, Ports("/dev/talven-missing-port", line_2.SlavePath()));
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(program.readAllStandardError()).contains(QStringLiteral("/dev/talven-missing-port")));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Orlanvik/Simulator_Talven.conf")))); // never written
}

TEST(HeadlessPty, AnInvalidScenarioIsRefusedBeforeAnythingRuns) {
    TPtyPair line_1, line_2;
    QTemporaryDir dir;
    const QString scenario_file = dir.filePath(QStringLiteral("bad.json"));
    QFile file(scenario_file);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"steps": [{"at": 0, "op": "start"}, {"at": 1, "op": "event", "body": {"kind": "sag"}}]})");
    file.close();
    QProcess program;
    StartProgram(program, dir,
                 Ports(line_1.SlavePath(), line_2.SlavePath()) << QStringLiteral("--scenario") << scenario_file);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(program.readAllStandardError()).contains(QStringLiteral("step 2 (\"event\")")));
    line_1.Send(kRequestModule1);
    EXPECT_EQ(line_1.AwaitBytes(7, 300), ""); // the modules never started
}

} // namespace
