// Modules behind Debian's ser2net, as a lab puts a master's line on the network: the master on a pseudo-terminal
// that ser2net serves, module 1 on its raw TCP port (tcp:), module 2 on its Telnet port with RFC 2217 (rfc2217:).
// Full and short requests are answered as on a local line; ser2net killed and started again, each module connects
// again by itself and answers as before.
#include <csignal>
#include <string>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "station/bench.h"
#include "tests/station/network_exchange.h"
#include "tests/support/bench_start.h"
#include "tests/support/event_pump.h"
#include "tests/support/pty_pair.h"
#include "tests/support/tcp_peer.h"

namespace {

constexpr int kRounds = 1000; // before and after the restart: 2000 requests on each line

std::uint16_t FreePort() {
    const TTcpServer probe;
    return probe.Port();
}

// ser2net with a configuration of the test's own: one raw and one RFC 2217 port on loopback, in front of the two
// pseudo-terminals, without the character delay (chardelay: false) that would pace each reply.
class TSer2net {
public:
    TSer2net(const TPtyPair& raw_line, const TPtyPair& telnet_line) : raw_port(FreePort()), telnet_port(FreePort()) {
        const QString yaml = QStringLiteral("%YAML 1.1\n---\n"
                                            "connection: &raw\n"
                                            "  accepter: tcp,127.0.0.1,%1\n"
                                            "  connector: serialdev,%2,57600n81,local\n"
                                            "  options:\n"
                                            "    chardelay: false\n"
                                            "connection: &rfc2217\n"
                                            "  accepter: telnet(rfc2217),tcp,127.0.0.1,%3\n"
                                            "  connector: serialdev,%4,57600n81,local\n"
                                            "  options:\n"
                                            "    chardelay: false\n")
                                 .arg(raw_port)
                                 .arg(QString::fromStdString(raw_line.SlavePath()))
                                 .arg(telnet_port)
                                 .arg(QString::fromStdString(telnet_line.SlavePath()));
        QFile file(folder.filePath(QStringLiteral("ser2net.yaml")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(yaml.toUtf8());
    }
    ~TSer2net() { Kill(); }
    TSer2net(const TSer2net&) = delete;
    TSer2net& operator=(const TSer2net&) = delete;

    void Start() {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(TALVEN_SER2NET),
                      {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"),
                       folder.filePath(QStringLiteral("ser2net.yaml")), QStringLiteral("-P"),
                       folder.filePath(QStringLiteral("ser2net.pid"))});
        EXPECT_TRUE(process.waitForStarted(5000));
    }
    void Kill() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    std::uint16_t RawPort() const { return raw_port; }
    std::uint16_t TelnetPort() const { return telnet_port; }

private:
    QTemporaryDir folder;
    QProcess process;
    std::uint16_t raw_port;
    std::uint16_t telnet_port;
};

std::string Poll(TPtyPair& master, std::uint32_t address, const TLocalReplies& local) {
    return PollRound(
        address, kRounds, local, [&](const ByteString& request) { master.Send(request); },
        [&](std::size_t size) { return master.AwaitBytes(size); });
}

TEST(BenchBehindSer2net, ModulesOnItsRawAndRfc2217PortsAnswerAsOnALocalLineAndComeBackAfterItsRestart) {
    if (std::string(TALVEN_SER2NET).empty()) {
        GTEST_SKIP() << "ser2net is not installed (Debian's ser2net)";
    }
    const TLocalReplies local_1 = LocalReplies(1);
    const TLocalReplies local_2 = LocalReplies(2);
    TPtyPair master_1, master_2;
    TSer2net ser2net(master_1, master_2);
    ser2net.Start();
    TBench bench(TBench::TThreads::Own);
    bench.Init();
    ASSERT_EQ(bench.Apply(StartUpInputs(".")).error, "");
    const TStartResult started = StartAndWait(bench, {QStringLiteral("tcp:127.0.0.1:%1").arg(ser2net.RawPort()), 1},
                                              {QStringLiteral("rfc2217:127.0.0.1:%1").arg(ser2net.TelnetPort()), 2});
    ASSERT_TRUE(started.Ok()) << started.Error().text;
    const auto both_open = [&] { return bench.ModuleState(0).open && bench.ModuleState(1).open; };
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first ser2net" : "after the restart");
        ASSERT_TRUE(PumpUntil(both_open, 5000));
        PumpFor(100); // ser2net opens its device as it takes the connection
        master_1.TakeReceived();
        master_2.TakeReceived();
        EXPECT_EQ(Poll(master_1, 1, local_1), "");
        EXPECT_EQ(Poll(master_2, 2, local_2), "");
        if (run == 0) {
            ser2net.Kill();
            ASSERT_TRUE(PumpUntil([&] { return !bench.ModuleState(0).open && !bench.ModuleState(1).open; }, 3000));
            ser2net.Start();
        }
    }
    for (int module = 0; module < TBench::kModules; ++module) {
        const TModuleCounters counters = bench.ModuleState(module).counters;
        EXPECT_EQ(counters.full_replies + counters.short_replies, 2u * kRounds);
        EXPECT_EQ(counters.breaks, 0u); // ser2net's notices at connect are no breaks
    }
}

} // namespace
