// talven_master as a program on pseudo-terminals: against the simulator without a window (the values and the
// energy it reports are those of the network it was set to), and against a line the test answers by hand (each
// kind of bad reply lands on its counter, and a port that vanishes ends the run).
#include <cmath>
#include <csignal>
#include <functional>
#include <numbers>
#include <vector>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "module/frame_layout.h"
#include "station/bench.h"
#include "tests/master/master_frames.h"
#include "tests/master/pty_bridge.h"
#include "tests/module/reference_frames.h"
#include "tests/support/event_pump.h"
#include "tests/support/pty_pair.h"

namespace {

using namespace master_frames;
using reference_frames::Bytes;

// Generous bounds that only tell a hang from a run: the programs are never timed against them.
constexpr int kHangMsecs = 60000;
constexpr std::size_t kRequestSize = frame::kShortRequestLength + frame::kFrameOverLength;
constexpr std::size_t kMarkedRequestSize = kRequestSize + 1;

struct TRunOutput {
    int exit_code = -1;
    std::vector<QJsonObject> json_lines;
    QString out;
    QString err;
};

std::vector<QJsonObject> JsonLines(const QString& out) {
    std::vector<QJsonObject> objects;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        objects.push_back(QJsonDocument::fromJson(line.toUtf8()).object());
    }
    return objects;
}

TRunOutput Finish(QProcess& program) {
    EXPECT_TRUE(PumpUntil([&program] { return program.state() == QProcess::NotRunning; }, kHangMsecs));
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished();
    }
    TRunOutput run;
    run.exit_code = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.out = QString::fromUtf8(program.readAllStandardOutput());
    run.err = QString::fromUtf8(program.readAllStandardError());
    run.json_lines = JsonLines(run.out);
    return run;
}

void StartMaster(QProcess& program, const QStringList& arguments) {
    program.start(QStringLiteral(TALVEN_MASTER_PROGRAM), arguments);
    ASSERT_TRUE(program.waitForStarted(kHangMsecs));
}

// A chunk of a reply and the pause before it is written.
struct TTimedChunk {
    int pause_msecs = 5;
    ByteString bytes;
};

// Answers every request that arrives on the line with the chunks the script gives for it (request number from
// 1), each after its pause, until the program ends or the script says to stop (empty optional).
using TTimedScript = std::function<std::optional<std::vector<TTimedChunk>>(int request)>;

TRunOutput RunAgainstTimedScript(TPtyPair& line, const QStringList& arguments, std::size_t request_size,
                                 const TTimedScript& script) {
    QProcess program;
    StartMaster(program, arguments);
    int requests = 0;
    while (program.state() != QProcess::NotRunning) {
        PumpUntil([&] { return line.Unread() >= request_size || program.state() == QProcess::NotRunning; }, 100);
        if (line.Unread() < request_size) {
            continue;
        }
        line.AwaitBytes(request_size, 0);
        const auto reply = script(++requests);
        if (!reply) {
            break;
        }
        for (const TTimedChunk& chunk : *reply) {
            PumpFor(chunk.pause_msecs);
            line.Send(chunk.bytes);
        }
    }
    return Finish(program);
}

// The same with a short pause before each chunk.
using TScript = std::function<std::optional<std::vector<ByteString>>(int request)>;

TRunOutput RunAgainstScript(TPtyPair& line, const QStringList& arguments, std::size_t request_size,
                            const TScript& script) {
    return RunAgainstTimedScript(line, arguments, request_size,
                                 [&script](int request) -> std::optional<std::vector<TTimedChunk>> {
                                     const auto chunks = script(request);
                                     if (!chunks) {
                                         return std::nullopt;
                                     }
                                     std::vector<TTimedChunk> timed;
                                     for (const ByteString& chunk : *chunks) {
                                         timed.push_back({5, chunk});
                                     }
                                     return timed;
                                 });
}

QStringList MasterArguments(const std::string& port, const QStringList& more) {
    return QStringList{QStringLiteral("poll"), QStringLiteral("--port1"), QString::fromStdString(port),
                       QStringLiteral("--json")} +
           more;
}

std::vector<ByteString> Chunks(const ByteString& bytes, std::size_t size) {
    std::vector<ByteString> chunks;
    for (std::size_t at = 0; at < bytes.size(); at += size) {
        chunks.push_back(bytes.substr(at, size));
    }
    return chunks;
}

TEST(MasterPty, EachKindOfReplyLandsOnItsCounter) {
    ByteString bad_crc = ShortReply(1);
    bad_crc[frame::kLengthOffset + 1] = static_cast<char>(bad_crc[frame::kLengthOffset + 1] ^ 0x40);
    const QStringList short_replies{QStringLiteral("--full"), QStringLiteral("never")};
    const struct {
        const char* name;
        QStringList options;
        std::vector<ByteString> reply;
        const char* counter;
        const char* kind;
    } cases[] = {
        {"short", short_replies, {ShortReply(1)}, "short_replies", "short"},
        {"full, split over many writes", {}, Chunks(FullReply(1, TypicalBlock()), 5), "full_replies", "full"},
        {"extra bytes after the reply",
         short_replies,
         {ShortReply(1) + Bytes("DE AD BE EF 00")},
         "short_replies",
         "short"},
        {"garbage", short_replies, {Bytes("FF FF FF FF FF FF FF")}, "wrong_length", "wrong_length"},
        {"a few stray bytes", short_replies, {Bytes("13 37")}, "timeout", "timeout"},
        {"full where short was asked", short_replies, {FullReply(1, TypicalBlock())}, "wrong_length", "wrong_length"},
        {"wrong CRC", short_replies, {bad_crc}, "crc_error", "crc_error"},
        {"wrong address", short_replies, {ShortReply(9)}, "wrong_address", "wrong_address"},
        {"nobody answers", short_replies, {}, "timeout", "timeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPtyPair line;
        const bool full = c.options.isEmpty();
        const TRunOutput run =
            RunAgainstScript(line,
                             MasterArguments(line.SlavePath(), {QStringLiteral("--count"), QStringLiteral("3"),
                                                                QStringLiteral("--interval"), QStringLiteral("10"),
                                                                QStringLiteral("--timeout"), QStringLiteral("1000")}) +
                                 c.options,
                             full ? kMarkedRequestSize : kRequestSize, [&c](int) { return c.reply; });
        const bool valid = std::string(c.kind) == "short" || std::string(c.kind) == "full";
        EXPECT_EQ(run.exit_code, valid ? 0 : 1) << run.err.toStdString();
        ASSERT_EQ(run.json_lines.size(), 4u) << run.out.toStdString();
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(run.json_lines[k][QStringLiteral("kind")].toString().toStdString(), c.kind);
        }
        const QJsonObject module = run.json_lines.back()[QStringLiteral("modules")].toArray()[0].toObject();
        EXPECT_EQ(module[QStringLiteral("requests")].toInt(), 3);
        EXPECT_EQ(module[QString::fromUtf8(c.counter)].toInt(), 3);
        EXPECT_EQ(module[QStringLiteral("valid_replies")].toInt(), valid ? 3 : 0);
    }
}

// A full reply written in two parts, the second gap_msecs after the first: broken off where the inter-byte
// time-out is shorter than the gap, good where it is longer or not given. The inter-byte time-out runs only once a
// reply has begun: a reply that is late as a whole is judged by the reply time-out alone. The gap is twice the
// allowance for the programs' delays, the inter-byte time-outs a quarter of it and twice it; the reply time-out and
// the interval leave the gap plenty of room, so that what follows a broken-off reply arrives before the next request.
TEST(MasterPty, AGapInAReplyLongerThanTheInterByteTimeOutBreaksIt) {
    const int gap = 2 * TALVEN_DELAY_ALLOWANCE_MSECS;
    const QString shorter = QString::number(gap / 4);
    const QString longer = QString::number(gap * 2);
    const ByteString reply = FullReply(1, TypicalBlock());
    const std::vector<TTimedChunk> split{{5, reply.substr(0, 10)}, {gap, reply.substr(10)}};
    const std::vector<TTimedChunk> late{{gap, reply.substr(0, 10)}, {5, reply.substr(10)}};
    const struct {
        const char* name;
        QStringList options;
        std::vector<TTimedChunk> chunks;
        const char* kind;
    } cases[] = {
        {"a gap longer than the inter-byte time-out", {QStringLiteral("--inter-byte"), shorter}, split, "gap"},
        {"a gap shorter than the inter-byte time-out", {QStringLiteral("--inter-byte"), longer}, split, "full"},
        {"a gap without an inter-byte time-out", {}, split, "full"},
        {"a late reply without a gap", {QStringLiteral("--inter-byte"), shorter}, late, "full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPtyPair line;
        const TRunOutput run = RunAgainstTimedScript(
            line,
            MasterArguments(line.SlavePath(),
                            {QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--interval"),
                             QString::number(gap * 4), QStringLiteral("--timeout"), QString::number(gap * 5)}) +
                c.options,
            kMarkedRequestSize, [&c](int) { return c.chunks; });
        const bool broken = std::string(c.kind) == "gap";
        EXPECT_EQ(run.exit_code, broken ? 1 : 0) << run.err.toStdString();
        ASSERT_EQ(run.json_lines.size(), 3u) << run.out.toStdString();
        for (std::size_t k = 0; k < 2; ++k) { // the second too: what followed the first gap was no part of it
            EXPECT_EQ(run.json_lines[k][QStringLiteral("kind")].toString().toStdString(), c.kind);
        }
        if (broken) {
            EXPECT_EQ(run.json_lines[0][QStringLiteral("detail")].toString(),
                      QStringLiteral("no byte for %1 ms after 10 bytes %2")
                          .arg(shorter, QString::fromStdString(BinToHex(reply.substr(0, 10)))));
        }
        const QJsonObject module = run.json_lines.back()[QStringLiteral("modules")].toArray()[0].toObject();
        EXPECT_EQ(module[QStringLiteral("gap")].toInt(), broken ? 2 : 0);
        EXPECT_EQ(module[QStringLiteral("full_replies")].toInt(), broken ? 0 : 2);
        EXPECT_EQ(module[QStringLiteral("timeout")].toInt(), 0);
    }
}

TEST(MasterPty, APortThatVanishesEndsTheRunWithAClearMessage) {
    TPtyPair line;
    const TRunOutput run =
        RunAgainstScript(line,
                         MasterArguments(line.SlavePath(), {QStringLiteral("--full"), QStringLiteral("never"),
                                                            QStringLiteral("--interval"), QStringLiteral("50")}),
                         kRequestSize, [&line](int request) -> std::optional<std::vector<ByteString>> {
                             if (request <= 3) {
                                 return std::vector<ByteString>{ShortReply(1)};
                             }
                             line.CloseMaster(); // the adapter is pulled out
                             line.CloseSpareSlave();
                             return std::nullopt;
                         });
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.contains(QString::fromStdString(line.SlavePath()) + QStringLiteral(" of module 1 is gone")))
        << run.err.toStdString();
    ASSERT_FALSE(run.json_lines.empty());
    const QJsonObject module = run.json_lines.back()[QStringLiteral("modules")].toArray()[0].toObject();
    EXPECT_GE(module[QStringLiteral("short_replies")].toInt(), 3) << run.out.toStdString();
}

TEST(MasterPty, APortThatCannotBeOpenedEndsTheRunAtOnce) {
    QProcess program;
    StartMaster(program, {QStringLiteral("poll"), QStringLiteral("--port2"), QStringLiteral("/dev/talven-missing")});
    const TRunOutput run = Finish(program);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("module 2: cannot open /dev/talven-missing"))) << run.err.toStdString();
}

// Ctrl-C (SIGINT) at the master once the test has written `written` in answer to its first request, which asks
// for a short reply and may take a minute; the next round would come a minute later still.
TRunOutput RunInterruptedAfter(TPtyPair& line, const ByteString& written, const QStringList& more) {
    QProcess program;
    StartMaster(program, MasterArguments(line.SlavePath(), {QStringLiteral("--full"), QStringLiteral("never"),
                                                            QStringLiteral("--interval"), QStringLiteral("120000"),
                                                            QStringLiteral("--timeout"), QStringLiteral("60000")}) +
                             more);
    EXPECT_EQ(line.AwaitBytes(kRequestSize, kHangMsecs).size(), kRequestSize);
    if (!written.empty()) {
        line.Send(written);
    }
    PumpFor(300); // the master has read what was written
    EXPECT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGINT), 0);
    return Finish(program);
}

// A request still awaiting its reply at Ctrl-C is a time-out, shown and counted as any other, and the exit code is
// the summary's; a reply that came whole before it is as good as ever. --strict ends with 1 after any invalid reply.
TEST(MasterPty, CtrlCCountsTheRequestAwaitingItsReplyAsATimeOut) {
    const ByteString reply = ShortReply(1);
    const QStringList strict{QStringLiteral("--strict")};
    const struct {
        const char* name;
        ByteString written;
        QStringList options;
        const char* kind;
        std::string detail;
        int exit_code;
    } cases[] = {
        {"nothing of the reply yet", {}, {}, "timeout", "no reply before the stop", 1},
        {"nothing of the reply yet, --strict", {}, strict, "timeout", "no reply before the stop", 1},
        {"the first bytes of the reply",
         reply.substr(0, 4),
         {},
         "timeout",
         "incomplete reply " + BinToHex(reply.substr(0, 4)) + " before the stop",
         1},
        {"the reply in, the next round not begun", reply, {}, "short", "", 0},
        {"the reply in, the next round not begun, --strict", reply, strict, "short", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPtyPair line;
        const TRunOutput run = RunInterruptedAfter(line, c.written, c.options);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err.toStdString();
        ASSERT_EQ(run.json_lines.size(), 2u) << run.out.toStdString();
        EXPECT_EQ(run.json_lines[0][QStringLiteral("kind")].toString().toStdString(), c.kind);
        EXPECT_EQ(run.json_lines[0][QStringLiteral("detail")].toString().toStdString(), c.detail);
        const QJsonObject module = run.json_lines.back()[QStringLiteral("modules")].toArray()[0].toObject();
        const bool valid = std::string(c.kind) == "short";
        EXPECT_EQ(module[QStringLiteral("requests")].toInt(), 1);
        EXPECT_EQ(module[QStringLiteral("timeout")].toInt(), valid ? 0 : 1);
        EXPECT_EQ(module[QStringLiteral("valid_replies")].toInt(), valid ? 1 : 0);
    }
}

TEST(MasterPty, StrictEndsWithCode1AfterAnyInvalidReply) {
    ByteString bad_crc = ShortReply(1);
    bad_crc[frame::kLengthOffset + 1] = static_cast<char>(bad_crc[frame::kLengthOffset + 1] ^ 0x40);
    const struct {
        const char* name;
        bool strict;
        std::vector<ByteString> replies; // one per request
        int exit_code;
    } cases[] = {
        {"--strict, one wrong CRC among valid replies", true, {ShortReply(1), bad_crc, ShortReply(1)}, 1},
        {"--strict, one wrong address", true, {ShortReply(9), ShortReply(1), ShortReply(1)}, 1},
        {"--strict, every reply valid", true, {ShortReply(1), ShortReply(1), ShortReply(1)}, 0},
        {"without --strict, one wrong CRC among valid replies", false, {ShortReply(1), bad_crc, ShortReply(1)}, 1},
        {"without --strict, every reply valid", false, {ShortReply(1), ShortReply(1), ShortReply(1)}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPtyPair line;
        QStringList options{QStringLiteral("--count"), QStringLiteral("3"),         QStringLiteral("--interval"),
                            QStringLiteral("10"),      QStringLiteral("--timeout"), QStringLiteral("1000"),
                            QStringLiteral("--full"),  QStringLiteral("never")};
        if (c.strict) {
            options.append(QStringLiteral("--strict"));
        }
        const TRunOutput run = RunAgainstScript(line, MasterArguments(line.SlavePath(), options), kRequestSize,
                                                [&c](int request) -> std::optional<std::vector<ByteString>> {
                                                    return std::vector<ByteString>{c.replies.at(request - 1)};
                                                });
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err.toStdString();
        ASSERT_EQ(run.json_lines.size(), 4u) << run.out.toStdString();
        const QJsonObject module = run.json_lines.back()[QStringLiteral("modules")].toArray()[0].toObject();
        EXPECT_EQ(module[QStringLiteral("requests")].toInt(), 3);
        EXPECT_EQ(module[QStringLiteral("valid_replies")].toInt(), c.exit_code == 0 ? 3 : 2);
    }
}

// --- Against the simulator ---------------------------------------------------------------------------------------

double Degrees(const Phasor& value) {
    return PhasorToPolar(value).angle * 180 / std::numbers::pi;
}

// What the program without a window hands its modules at start-up: the window's start-up inputs, with the load
// method (no settings saved).
std::vector<TModuleValues> StartUpModules() {
    TBench bench(TBench::TThreads::Caller);
    const TApplyResult result = bench.Apply(StartUpInputs("."));
    EXPECT_EQ(result.error, "");
    return result.modules;
}

// Each field within its resolution: 0.1 W, 0.1 var, 1 V, 0.1 mA, 0.01 Hz, one tick of the period and of a phase.
// The voltage and current go by the module's own names (module 1 Uab and Ia, module 2 Ucb and Ic), and as u_v and
// i_a of earlier versions.
void ExpectReportedValues(const QJsonObject& reply, const TModuleValues& module, std::size_t number) {
    const auto value = [&reply](const char* key) { return reply[QString::fromLatin1(key)].toDouble(); };
    EXPECT_NEAR(value("p_w"), module.p, 0.05 + 1e-9);
    EXPECT_NEAR(value("q_var"), module.q, 0.05 + 1e-9);
    EXPECT_NEAR(value(number == 1 ? "u_ab_v" : "u_cb_v"), PhasorAbs(module.u), 0.5 + 1e-9);
    EXPECT_NEAR(value(number == 1 ? "i_a_a" : "i_c_a"), PhasorAbs(module.i), 0.00005 + 1e-12);
    EXPECT_EQ(value("u_v"), value(number == 1 ? "u_ab_v" : "u_cb_v"));
    EXPECT_EQ(value("i_a"), value(number == 1 ? "i_a_a" : "i_c_a"));
    EXPECT_DOUBLE_EQ(value("f_hz"), 50.0);
    EXPECT_NEAR(value("period_hz"), 50.0, 50.0 * 50.0 / 1048576);
    const double tick = 360.0 / 20972;
    EXPECT_LE(std::abs(std::remainder(value("phase_u_deg") - Degrees(module.u), 360.0)), tick);
    EXPECT_LE(std::abs(std::remainder(value("phase_i_deg") - Degrees(module.i), 360.0)), tick);
    EXPECT_NEAR(value("power_factor"), module.p / std::hypot(module.p, module.q), 1e-4);
    EXPECT_TRUE(reply[QStringLiteral("event")].isNull());
}

qint64 Msecs(const QJsonObject& reply) {
    return QDateTime::fromString(reply[QStringLiteral("time")].toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// From the first full reply to the last, the pulses add up to rate × time. The first reply's own pulses cover the
// time since the simulator started and are left out. Allowed: the fraction of a pulse the module carries over,
// and the difference of the two replies' delays on the way to the master (TALVEN_DELAY_ALLOWANCE_MSECS of pulses).
void ExpectEnergyAtRate(const std::vector<QJsonObject>& replies, double power, const char* energy_key) {
    ASSERT_GE(replies.size(), 2u);
    const double seconds = static_cast<double>(Msecs(replies.back()) - Msecs(replies.front())) / 1000;
    const double rate = 500 * power / 3600000; // pulses per second
    const double pulses = replies.back()[QString::fromLatin1(energy_key)].toDouble() -
                          replies.front()[QString::fromLatin1(energy_key)].toDouble();
    const double allowance = 1 + std::abs(rate) * TALVEN_DELAY_ALLOWANCE_MSECS / 1000.0;
    EXPECT_NEAR(pulses, rate * seconds, allowance) << energy_key << " over " << seconds << " s";
}

TEST(MasterPty, ReportsTheNetworkTheSimulatorWasSetToAndItsEnergy) {
    TPtyBridge bridge_1, bridge_2;
    QTemporaryDir config_home;
    QProcess simulator;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home.path());
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    simulator.setProcessEnvironment(environment);
    simulator.start(QStringLiteral(TALVEN_HEADLESS_PROGRAM),
                    {QStringLiteral("--port1"), QString::fromStdString(bridge_1.SimulatorPath()),
                     QStringLiteral("--port2"), QString::fromStdString(bridge_2.SimulatorPath())});
    ASSERT_TRUE(simulator.waitForStarted(kHangMsecs));
    std::uint32_t address = 1;
    for (TPtyBridge* bridge : {&bridge_1, &bridge_2}) {
        std::string reply;
        for (int attempt = 0; attempt < 100 && reply.size() != frame::kShortReplySize; ++attempt) {
            reply = bridge->Exchange(BuildRequest(address, 0, 0), frame::kShortReplySize, 200);
            PumpFor(600); // a request that came before the port was open is gone with the module's time-out
        }
        ASSERT_EQ(reply, ShortReply(address));
        bridge->Join();
        ++address;
    }

    QProcess master;
    StartMaster(master,
                {QStringLiteral("poll"), QStringLiteral("--port1"), QString::fromStdString(bridge_1.MasterPath()),
                 QStringLiteral("--port2"), QString::fromStdString(bridge_2.MasterPath()), QStringLiteral("--count"),
                 QStringLiteral("20"), QStringLiteral("--json"), QStringLiteral("--interval"), QStringLiteral("200"),
                 QStringLiteral("--timeout"), QStringLiteral("1000")});
    const TRunOutput run = Finish(master);
    simulator.terminate();
    simulator.waitForFinished(kHangMsecs);
    EXPECT_EQ(run.exit_code, 0) << run.out.toStdString() << run.err.toStdString();

    const std::vector<TModuleValues> modules = StartUpModules();
    ASSERT_EQ(modules.size(), 2u);
    std::vector<QJsonObject> replies[2];
    for (const QJsonObject& line : run.json_lines) {
        if (line[QStringLiteral("kind")].toString() == QStringLiteral("full")) {
            replies[line[QStringLiteral("module")].toInt() - 1].push_back(line);
        }
    }
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k + 1);
        ASSERT_EQ(replies[k].size(), 20u) << run.out.toStdString();
        for (const QJsonObject& reply : replies[k]) {
            ExpectReportedValues(reply, modules[k], k + 1);
            EXPECT_DOUBLE_EQ(reply[QStringLiteral("energy_kwh")].toDouble(),
                             reply[QStringLiteral("energy_active_pulses")].toDouble() / 500);
        }
        ExpectEnergyAtRate(replies[k], modules[k].p, "energy_active_pulses");
        ExpectEnergyAtRate(replies[k], modules[k].q, "energy_reactive_pulses");
    }
    const QJsonObject summary = run.json_lines.back();
    EXPECT_EQ(summary[QStringLiteral("constant")].toInteger(), 500);
    EXPECT_EQ(summary[QStringLiteral("energy_active_pulses")].toInt(),
              replies[0].back()[QStringLiteral("energy_active_pulses")].toInt() +
                  replies[1].back()[QStringLiteral("energy_active_pulses")].toInt());
}

} // namespace
