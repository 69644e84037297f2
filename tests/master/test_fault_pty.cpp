// Faults on demand end to end: the simulator without a window on two pseudo-terminals, its faults set through the
// control interface, polled by talven_master for a thousand rounds. For each kind of fault, what the master counted
// equals what the module says it injected, exactly.
#include <algorithm>
#include <array>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "module/frame_layout.h"
#include "tests/control/http_client.h"
#include "tests/master/master_frames.h"
#include "tests/master/pty_bridge.h"
#include "tests/support/event_pump.h"

namespace {

// Generous bounds that only tell a hang from a run: the programs are never timed against them.
constexpr int kHangMsecs = 180000;
constexpr int kRounds = 1000;
// How late a scheduled write may come on this build; the sanitizers slow everything down.
constexpr int kAllowance = TALVEN_DELAY_ALLOWANCE_MSECS;
// The master's reply time-out where replies go missing: short, so that a thousand rounds stay quick, and long
// enough for every reply that does come (60 ms; more under the sanitizers).
constexpr int kReplyTimeout = kAllowance * 3 / 5;

quint16 FreePort() {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

// Which exchanges of the master a count is made of: one module's, and those that asked for a full reply or not.
struct TSlot {
    int module = 1;
    bool full = false;
};

// The simulator without a window on two bridged pseudo-terminals with its control interface, answering both
// modules before the test goes on.
class TFaultBench {
public:
    TFaultBench() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home.path());
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        simulator.setProcessEnvironment(environment);
        simulator.start(QStringLiteral(TALVEN_HEADLESS_PROGRAM),
                        {QStringLiteral("--port1"), QString::fromStdString(bridges[0].SimulatorPath()),
                         QStringLiteral("--port2"), QString::fromStdString(bridges[1].SimulatorPath()),
                         QStringLiteral("--control"), QStringLiteral("127.0.0.1:%1").arg(control_port),
                         QStringLiteral("--seed"), QStringLiteral("2026")});
        started = simulator.waitForStarted(kHangMsecs) && BothAnswer();
        client = std::make_unique<THttpClient>(control_port);
    }

    ~TFaultBench() {
        simulator.terminate();
        simulator.waitForFinished(kHangMsecs);
    }

    bool Started() const { return started; }
    quint16 ControlPort() const { return control_port; }

    THttpReply SetFaults(int module, const QByteArray& body) {
        return client->Send("PUT", QStringLiteral("/api/v1/modules/%1/faults").arg(module), body);
    }

    // What the module injected, by kind.
    QJsonObject Injected(int module) {
        return client->Get(QStringLiteral("/api/v1/modules/%1/faults").arg(module))
            .body.value(QStringLiteral("injected"))
            .toObject();
    }

    // The master's exchanges, one JSON object each, after `rounds` rounds, a full reply asked every other round.
    std::vector<QJsonObject> Poll(const QStringList& options, int rounds = kRounds) {
        const bool every = options.contains(QStringLiteral("--full-every"));
        QProcess master;
        master.start(
            QStringLiteral(TALVEN_MASTER_PROGRAM),
            QStringList{
                QStringLiteral("poll"), QStringLiteral("--port1"), QString::fromStdString(bridges[0].MasterPath()),
                QStringLiteral("--port2"), QString::fromStdString(bridges[1].MasterPath()), QStringLiteral("--count"),
                QString::number(rounds), QStringLiteral("--json"), QStringLiteral("--interval"), QStringLiteral("10")} +
                (every ? QStringList{} : QStringList{QStringLiteral("--full-every"), QStringLiteral("2")}) + options);
        EXPECT_TRUE(master.waitForStarted(kHangMsecs));
        EXPECT_TRUE(PumpUntil([&master] { return master.state() == QProcess::NotRunning; }, kHangMsecs));
        if (master.state() != QProcess::NotRunning) {
            master.kill();
            master.waitForFinished();
        }
        std::vector<QJsonObject> exchanges;
        for (const QByteArray& line : master.readAllStandardOutput().split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.contains(QStringLiteral("full_asked"))) {
                exchanges.push_back(object);
            }
        }
        EXPECT_EQ(exchanges.size(), 2u * static_cast<std::size_t>(rounds));
        return exchanges;
    }

private:
    bool BothAnswer() {
        std::uint32_t address = 1;
        for (TPtyBridge& bridge : bridges) {
            std::string reply;
            for (int attempt = 0; attempt < 100 && reply != master_frames::ShortReply(address); ++attempt) {
                reply = bridge.Exchange(BuildRequest(address, 0, 0), frame::kShortReplySize, 200);
                PumpFor(600); // a request that came before the port was open is gone with the module's time-out
            }
            if (reply != master_frames::ShortReply(address)) {
                return false;
            }
            bridge.Join();
            ++address;
        }
        return true;
    }

    std::array<TPtyBridge, 2> bridges;
    QTemporaryDir config_home;
    QProcess simulator;
    quint16 control_port = FreePort();
    std::unique_ptr<THttpClient> client;
    bool started = false;
};

// The exchanges of a slot whose outcome the predicate picks.
template <typename TPick> int Count(const std::vector<QJsonObject>& exchanges, TSlot slot, TPick pick) {
    int count = 0;
    for (const QJsonObject& exchange : exchanges) {
        if (exchange.value(QStringLiteral("module")).toInt() == slot.module &&
            exchange.value(QStringLiteral("full_asked")).toBool() == slot.full && pick(exchange)) {
            ++count;
        }
    }
    return count;
}

auto KindIs(const char* kind) {
    return [kind](const QJsonObject& exchange) {
        return exchange.value(QStringLiteral("kind")).toString() == QLatin1String(kind);
    };
}

bool Failed(const QJsonObject& exchange) {
    const QString kind = exchange.value(QStringLiteral("kind")).toString();
    return kind != QLatin1String("short") && kind != QLatin1String("full");
}

int InjectedOf(const QJsonObject& injected, const char* kind) {
    return injected.value(QLatin1String(kind)).toInt(-1);
}

// One rule on one slot: a module's short or full replies, every tenth of them.
QByteArray Rules(std::vector<std::string> rules) {
    std::string body = R"({"rules": [)";
    for (std::size_t k = 0; k < rules.size(); ++k) {
        body += (k == 0 ? "" : ", ") + rules[k];
    }
    return QByteArray::fromStdString(body + "]}");
}

} // namespace

TEST(FaultPty, ChangedRepliesLandOnTheMastersCountersOneForOne) {
    TFaultBench bench;
    ASSERT_TRUE(bench.Started());
    ASSERT_EQ(bench
                  .SetFaults(1, Rules({R"({"kind": "crc", "every": 10, "replies": "short"})",
                                       R"({"kind": "function", "every": 10, "replies": "full"})"}))
                  .status,
              200);
    ASSERT_EQ(bench
                  .SetFaults(2, Rules({R"({"kind": "address", "every": 10, "replies": "short"})",
                                       R"({"kind": "noise", "bytes": 3, "position": "before", "every": 10,
                                            "replies": "full"})"}))
                  .status,
              200);
    const std::vector<QJsonObject> exchanges = bench.Poll({QStringLiteral("--timeout"), QStringLiteral("500")});
    const QJsonObject injected_1 = bench.Injected(1);
    const QJsonObject injected_2 = bench.Injected(2);
    EXPECT_EQ(InjectedOf(injected_1, "crc"), kRounds / 2 / 10);
    EXPECT_EQ(Count(exchanges, {1, false}, KindIs("crc_error")), InjectedOf(injected_1, "crc"));
    EXPECT_EQ(Count(exchanges, {1, true}, KindIs("wrong_function")), InjectedOf(injected_1, "function"));
    EXPECT_EQ(Count(exchanges, {2, false}, KindIs("wrong_address")), InjectedOf(injected_2, "address"));
    // Noise ahead of a reply makes of it anything but a reply: a wrong length, a wrong CRC.
    EXPECT_EQ(Count(exchanges, {2, true}, Failed), InjectedOf(injected_2, "noise"));
    EXPECT_EQ(InjectedOf(injected_2, "total"), 2 * kRounds / 2 / 10);
    for (const int module : {1, 2}) {
        for (const bool full : {false, true}) {
            EXPECT_EQ(Count(exchanges, {module, full}, Failed), kRounds / 2 / 10) << module << full;
        }
    }
}

TEST(FaultPty, UnansweredRequestsAreTheMastersTimeOuts) {
    TFaultBench bench;
    ASSERT_TRUE(bench.Started());
    ASSERT_EQ(bench
                  .SetFaults(1, Rules({R"({"kind": "drop", "every": 10, "replies": "short"})",
                                       R"({"kind": "restart", "every": 10, "replies": "full"})"}))
                  .status,
              200);
    ASSERT_EQ(bench
                  .SetFaults(2, Rules({R"({"kind": "deaf", "every": 10, "replies": "short"})",
                                       R"({"kind": "truncate", "bytes": 4, "every": 10, "replies": "full"})"}))
                  .status,
              200);
    const std::vector<QJsonObject> exchanges =
        bench.Poll({QStringLiteral("--timeout"), QString::number(kReplyTimeout)});
    const QJsonObject injected_1 = bench.Injected(1);
    const QJsonObject injected_2 = bench.Injected(2);
    EXPECT_GT(InjectedOf(injected_1, "drop"), 0);
    EXPECT_EQ(Count(exchanges, {1, false}, KindIs("timeout")), InjectedOf(injected_1, "drop"));
    EXPECT_EQ(Count(exchanges, {1, true}, KindIs("timeout")), InjectedOf(injected_1, "restart"));
    EXPECT_EQ(Count(exchanges, {2, false}, KindIs("timeout")), InjectedOf(injected_2, "deaf"));
    EXPECT_EQ(Count(exchanges, {2, true}, KindIs("timeout")), InjectedOf(injected_2, "truncate"));
    for (const int module : {1, 2}) {
        for (const bool full : {false, true}) {
            EXPECT_EQ(Count(exchanges, {module, full}, Failed), kRounds / 2 / 10) << module << full;
        }
    }
}

TEST(FaultPty, SilenceAndNoiseAfterTheReply) {
    TFaultBench bench;
    ASSERT_TRUE(bench.Started());
    // Each silence is shorter than the master's time-out: it swallows exactly the request that began it.
    ASSERT_EQ(bench.SetFaults(1, Rules({R"({"kind": "silent", "seconds": 0.03, "every": 20})"})).status, 200);
    ASSERT_EQ(bench.SetFaults(2, Rules({R"({"kind": "noise", "bytes": 5, "every": 7})"})).status, 200);
    const std::vector<QJsonObject> exchanges =
        bench.Poll({QStringLiteral("--timeout"), QString::number(kReplyTimeout)});
    const QJsonObject injected_1 = bench.Injected(1);
    EXPECT_EQ(InjectedOf(injected_1, "silent"), kRounds / 20);
    EXPECT_EQ(Count(exchanges, {1, false}, KindIs("timeout")) + Count(exchanges, {1, true}, KindIs("timeout")),
              InjectedOf(injected_1, "silent"));
    // Bytes after a whole reply are none of the reply's business: every reply of module 2 is good.
    EXPECT_EQ(InjectedOf(bench.Injected(2), "noise"), kRounds / 7);
    EXPECT_EQ(Count(exchanges, {2, false}, Failed) + Count(exchanges, {2, true}, Failed), 0);
}

TEST(FaultPty, LateAndSplitRepliesAsTheMastersTimeOutsJudgeThem) {
    TFaultBench bench;
    constexpr int delay = kAllowance / 2; // 50 ms; more under the sanitizers
    constexpr int jitter = 20;
    // 20 ms; under the sanitizers, where every timer may fire late on a loaded machine, the whole allowance.
    constexpr int margin = kAllowance <= 100 ? 20 : kAllowance;
    constexpr int inter_byte = kAllowance;
    ASSERT_TRUE(bench.Started());
    ASSERT_EQ(bench
                  .SetFaults(1, Rules({QStringLiteral(R"({"kind": "delay", "ms": %1, "jitter_ms": %2, "every": 10,
                                                           "replies": "short"})")
                                           .arg(delay)
                                           .arg(jitter)
                                           .toStdString(),
                                       R"({"kind": "split", "gap_ms": 10, "every": 10, "replies": "full"})"}))
                  .status,
              200);
    // Every ninth, so that the last full reply of the run, which no request follows, is not one of them.
    ASSERT_EQ(bench
                  .SetFaults(2, Rules({QStringLiteral(R"({"kind": "split", "gap_ms": %1, "every": 9,
                                                           "replies": "full"})")
                                           .arg(2 * inter_byte)
                                           .toStdString()}))
                  .status,
              200);
    const std::vector<QJsonObject> exchanges =
        bench.Poll({QStringLiteral("--timeout"), QString::number(4 * kAllowance + delay + jitter),
                    QStringLiteral("--inter-byte"), QString::number(inter_byte)});
    const QJsonObject injected_1 = bench.Injected(1);
    const QJsonObject injected_2 = bench.Injected(2);

    const auto late = [](const QJsonObject& exchange) {
        return exchange.value(QStringLiteral("reply_ms")).toDouble() >= delay;
    };
    const auto within = [](const QJsonObject& exchange) {
        return exchange.value(QStringLiteral("reply_ms")).toDouble() < delay + jitter + margin;
    };
    EXPECT_EQ(InjectedOf(injected_1, "delay"), kRounds / 2 / 10);
    EXPECT_EQ(Count(exchanges, {1, false}, late), InjectedOf(injected_1, "delay"));
    EXPECT_EQ(Count(exchanges, {1, false}, within), kRounds / 2);
    EXPECT_EQ(Count(exchanges, {1, false}, Failed), 0);
    // A gap shorter than the inter-byte time-out leaves the reply whole.
    EXPECT_EQ(InjectedOf(injected_1, "split"), kRounds / 2 / 10);
    EXPECT_EQ(Count(exchanges, {1, true}, Failed), 0);
    // A longer one breaks it; the module sends the rest before its next reply, which the rest spoils in turn.
    EXPECT_EQ(InjectedOf(injected_2, "split"), kRounds / 2 / 9);
    EXPECT_EQ(Count(exchanges, {2, true}, KindIs("gap")), InjectedOf(injected_2, "split"));
    EXPECT_EQ(Count(exchanges, {2, true}, Failed), InjectedOf(injected_2, "split"));
    EXPECT_EQ(Count(exchanges, {2, false}, Failed), InjectedOf(injected_2, "split"));
}

TEST(FaultPty, TheSameSeedGivesTheSameFaultsOnTheSameRequests) {
    const QByteArray rules = R"({"seed": 99, "rules": [{"kind": "crc", "probability": 0.2},
                                                       {"kind": "drop", "probability": 0.1}]})";
    std::array<std::vector<QString>, 2> outcomes;
    for (std::vector<QString>& run : outcomes) {
        TFaultBench bench;
        ASSERT_TRUE(bench.Started());
        ASSERT_EQ(bench.SetFaults(1, rules).status, 200);
        for (const QJsonObject& exchange :
             bench.Poll({QStringLiteral("--timeout"), QString::number(kReplyTimeout)}, kRounds / 5)) {
            if (exchange.value(QStringLiteral("module")).toInt() == 1) {
                run.push_back(exchange.value(QStringLiteral("kind")).toString());
            }
        }
    }
    EXPECT_EQ(outcomes[0], outcomes[1]);
    EXPECT_GT(std::count(outcomes[0].begin(), outcomes[0].end(), QStringLiteral("crc_error")), 10);
    EXPECT_GT(std::count(outcomes[0].begin(), outcomes[0].end(), QStringLiteral("timeout")), 5);
}

// The energy a meter must show under faults: the pulses of the valid replies it got. A thousand full replies, a
// fifth of them with a bad CRC, a seventh lost, an eleventh cut short: the master's sum of the valid replies' pulses
// is what the module counts as delivered, read at once after the last reply; delivered and lost make up the
// pulses of every full reply made.
TEST(FaultPty, TheMastersEnergyOfValidRepliesIsWhatTheModuleDelivered) {
    TFaultBench bench;
    ASSERT_TRUE(bench.Started());
    const QByteArray rules = Rules({R"({"kind": "crc", "every": 5})", R"({"kind": "drop", "every": 7})",
                                    R"({"kind": "truncate", "bytes": 20, "every": 11})"});
    ASSERT_EQ(bench.SetFaults(1, rules).status, 200);
    ASSERT_EQ(bench.SetFaults(2, rules).status, 200);
    const std::vector<QJsonObject> exchanges = bench.Poll({QStringLiteral("--timeout"), QString::number(kReplyTimeout),
                                                           QStringLiteral("--full-every"), QStringLiteral("1")});
    // Read before anything else: the module's last report may be up to a second old.
    THttpClient client(bench.ControlPort());
    const QJsonObject energy = client.Get(QStringLiteral("/api/v1/energy")).body;
    for (const int module : {1, 2}) {
        SCOPED_TRACE(module);
        qint64 master_active = 0, master_reactive = 0;
        int valid = 0;
        for (const QJsonObject& exchange : exchanges) {
            if (exchange.value(QStringLiteral("module")).toInt() == module &&
                exchange.value(QStringLiteral("kind")).toString() == QLatin1String("full")) {
                master_active += exchange.value(QStringLiteral("active_pulses")).toInteger();
                master_reactive += exchange.value(QStringLiteral("reactive_pulses")).toInteger();
                ++valid;
            }
        }
        const QJsonObject of_module = energy.value(QStringLiteral("modules")).toArray().at(module - 1).toObject();
        const QJsonObject delivered = of_module.value(QStringLiteral("delivered")).toObject();
        const QJsonObject lost = of_module.value(QStringLiteral("lost_to_faults")).toObject();
        EXPECT_GT(master_active, 0);
        EXPECT_LT(valid, kRounds);
        EXPECT_EQ(delivered.value(QStringLiteral("active_pulses")).toInteger(), master_active);
        EXPECT_EQ(delivered.value(QStringLiteral("reactive_pulses")).toInteger(), master_reactive);
        EXPECT_NE(lost.value(QStringLiteral("active_pulses")).toInteger(), 0);

        const QJsonObject counters = client.Get(QStringLiteral("/api/v1/modules/%1/counters").arg(module)).body;
        const auto pulses = [&counters](const char* share, const char* kind) {
            return counters.value(QLatin1String(share)).toObject().value(QLatin1String(kind)).toInteger();
        };
        EXPECT_EQ(counters.value(QStringLiteral("full_replies")).toInt(), kRounds);
        EXPECT_EQ(pulses("delivered", "active_pulses"), master_active);
        EXPECT_EQ(pulses("delivered", "active_pulses") + pulses("lost_to_faults", "active_pulses"),
                  counters.value(QStringLiteral("active_pulses")).toInteger());
        EXPECT_EQ(pulses("delivered", "reactive_pulses") + pulses("lost_to_faults", "reactive_pulses"),
                  counters.value(QStringLiteral("reactive_pulses")).toInteger());
        EXPECT_EQ(of_module.value(QStringLiteral("active_pulses")).toInteger(),
                  counters.value(QStringLiteral("active_pulses")).toInteger());
        std::cout << "module " << module << ": valid full replies " << valid << ", master's active pulses "
                  << master_active << ", delivered " << pulses("delivered", "active_pulses") << ", lost "
                  << pulses("lost_to_faults", "active_pulses") << ", reported "
                  << counters.value(QStringLiteral("active_pulses")).toInteger() << '\n';
    }
}
