// Modules on network lines: a master that connects to a listening module (and goes, and comes, and is replaced), a
// master with Nagle on answered as fast as on a local line, a module that connects to its master and connects again
// by itself, a device server with RFC 2217 com-port control (a fake of the test's own), and the addresses a bench
// refuses to start on.
#include <chrono>
#include <memory>
#include <string>

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include "module/codec.h"
#include "module/frame_layout.h"
#include "station/bench.h"
#include "tests/station/network_exchange.h"
#include "tests/support/bench_start.h"
#include "tests/support/event_pump.h"
#include "tests/support/tcp_peer.h"

namespace {

constexpr std::uint32_t kAddress = 1;

const TLocalReplies& Local() {
    static const TLocalReplies replies = LocalReplies(kAddress);
    return replies;
}

// A bench with module 1 on the given line and module 2 on a pseudo-terminal of its own.
std::unique_ptr<TBench> StartedBench(const QString& line) {
    auto bench = std::make_unique<TBench>(TBench::TThreads::Own);
    bench->Init();
    EXPECT_EQ(bench->Apply(StartUpInputs(".")).error, "");
    const TStartResult started = StartAndWait(*bench, {line, kAddress}, {QStringLiteral("pty"), 2});
    EXPECT_TRUE(started.Ok()) << started.Error().text;
    return bench;
}

bool LineOpen(TBench& bench) {
    return bench.ModuleState(0).open;
}

std::uint16_t ListeningPort(TBench& bench) {
    const QString listening = bench.ModuleState(0).master_path; // "127.0.0.1:40123"
    return static_cast<std::uint16_t>(listening.section(QLatin1Char(':'), -1).toUInt());
}

std::string Poll(TTcpPeer& master, int count) {
    return PollRound(
        kAddress, count, Local(), [&](const ByteString& request) { master.Send(request); },
        [&](std::size_t size) { return master.AwaitBytes(size); });
}

TEST(BenchNetworkLine, AListeningModuleAnswersEachMasterInTurnAndANewOneReplacesTheOld) {
    const auto bench = StartedBench(QStringLiteral("listen:0"));
    EXPECT_FALSE(LineOpen(*bench)); // no master yet
    const std::uint16_t port = ListeningPort(*bench);
    ASSERT_NE(port, 0);
    {
        TTcpPeer first = TTcpPeer::Connect(port);
        EXPECT_EQ(Poll(first, 40), "");
        EXPECT_TRUE(LineOpen(*bench));
    }
    EXPECT_TRUE(PumpUntil([&] { return !LineOpen(*bench); }, 2000));
    TTcpPeer second = TTcpPeer::Connect(port);
    EXPECT_EQ(Poll(second, 40), "");
    TTcpPeer third = TTcpPeer::Connect(port);
    EXPECT_TRUE(second.AwaitClosed());
    EXPECT_EQ(Poll(third, 40), "");
    const TModuleCounters counters = bench->ModuleState(0).counters;
    EXPECT_EQ(counters.short_replies, 60u);
    EXPECT_EQ(counters.full_replies, 60u);
}

// A master that sends one byte per write with Nagle on (an emulator's UART) waits for our acknowledgement between
// its bytes: acknowledged at once, each reply is back within 5 ms, not after a delayed acknowledgement's 40 ms.
TEST(BenchNetworkLine, AMasterWithNagleOnGetsEachReplyWithinFiveMilliseconds) {
    const auto bench = StartedBench(QStringLiteral("listen:0"));
    TTcpPeer master = TTcpPeer::Connect(ListeningPort(*bench), true);
    std::chrono::steady_clock::duration slowest{};
    for (int k = 0; k < 100; ++k) {
        const ByteString request = RoundRequest(kAddress, k);
        const auto sent = std::chrono::steady_clock::now();
        master.Send(request, true);
        const std::string reply = master.AwaitBytes(RoundAsksFull(k) ? frame::kFullReplySize : frame::kShortReplySize);
        slowest = std::max(slowest, std::chrono::steady_clock::now() - sent);
        ASSERT_TRUE(AsOnALocalLine(reply, RoundAsksFull(k) ? Local().full_reply : Local().short_reply)) << k;
    }
    EXPECT_LT(slowest, std::chrono::milliseconds(5))
        << std::chrono::duration_cast<std::chrono::microseconds>(slowest).count() << " µs";
}

// Nothing listening at the start is no failure: the module connects once its master listens, and again after the
// master went, backing off meanwhile.
TEST(BenchNetworkLine, AConnectingModuleWaitsForItsMasterAndConnectsAgainByItself) {
    std::uint16_t port = 0;
    {
        const TTcpServer probe;
        port = probe.Port();
    }
    const auto bench = StartedBench(QStringLiteral("tcp:127.0.0.1:%1").arg(port));
    EXPECT_FALSE(LineOpen(*bench));
    PumpFor(300); // a few refused attempts
    TTcpServer master(port);
    {
        TTcpPeer connection = master.Accept();
        EXPECT_EQ(Poll(connection, 20), "");
        EXPECT_TRUE(LineOpen(*bench));
    }
    TTcpPeer again = master.Accept(1000); // reconnected within the first back-off steps
    EXPECT_EQ(Poll(again, 20), "");
    EXPECT_TRUE(LineOpen(*bench));
}

// Each row: module 1's or module 2's line, and what the refusal says; the module is named, and nothing runs.
TEST(BenchNetworkLine, AnAddressThatCannotBeUsedRefusesTheStartNamingTheModule) {
    const TTcpServer holder;
    const QString busy = QStringLiteral("listen:127.0.0.1:%1").arg(holder.Port());
    const struct {
        int module;
        QString line;
        std::string text;
    } cases[] = {
        {0, busy, "The line " + busy.toStdString() + " cannot listen on its address: Address already in use"},
        {1, busy, "The line " + busy.toStdString() + " cannot listen on its address: Address already in use"},
        {0, QStringLiteral("tcp:no-such-host.invalid:4001"),
         "The line tcp:no-such-host.invalid:4001 names the host no-such-host.invalid, which is not known: "},
        {1, QStringLiteral("rfc2217:localhost"),
         "The line address rfc2217:localhost has no port: write "
         "rfc2217:HOST:PORT."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        TBench bench(TBench::TThreads::Own);
        bench.SetRetryWait(c.module, [](int) {});
        bench.Init();
        const TModulePort pty{QStringLiteral("pty"), 2};
        const TModulePort line{c.line, kAddress};
        const TStartResult started = c.module == 0 ? StartAndWait(bench, line, pty) : StartAndWait(bench, pty, line);
        ASSERT_FALSE(started.Ok());
        EXPECT_EQ(started.FailedModule(), c.module);
        EXPECT_EQ(started.Error().text.rfind(c.text, 0), 0u) << started.Error().text;
        EXPECT_FALSE(bench.Running());
        EXPECT_TRUE(PumpUntil([&] { return !bench.ModuleState(0).open && !bench.ModuleState(1).open; }, 2000));
    }
}

// The fake device server (fake_com_port_server.py) driven through its standard input and output.
class TFakeComPortServer {
public:
    TFakeComPortServer() {
        process.start(QStringLiteral("python3"), {QStringLiteral(TALVEN_FAKE_COM_PORT_SERVER)});
        port = static_cast<std::uint16_t>(AwaitLine(QStringLiteral("port ")).toUInt());
    }
    ~TFakeComPortServer() {
        process.closeWriteChannel();
        if (!process.waitForFinished(2000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
    TFakeComPortServer(const TFakeComPortServer&) = delete;
    TFakeComPortServer& operator=(const TFakeComPortServer&) = delete;

    std::uint16_t Port() const { return port; }
    void Send(const ByteString& bytes) { Command("send " + BinToHex(bytes)); }
    void SendBreak() {
        Command("break");
        AwaitLine(QStringLiteral("sent"));
    }
    void Drop() {
        Command("drop");
        AwaitLine(QStringLiteral("dropped"));
    }
    // The rest of the next line that begins with the prefix; empty when none came in time.
    QString AwaitLine(const QString& prefix, int timeout_msecs = 5000) {
        QString found;
        PumpUntil(
            [&] {
                ReadLines();
                for (qsizetype k = 0; k < lines.size(); ++k) {
                    if (lines[k].startsWith(prefix)) {
                        found = lines[k].mid(prefix.size());
                        lines.remove(0, k + 1);
                        return true;
                    }
                }
                return false;
            },
            timeout_msecs);
        return found;
    }
    std::string AwaitData(std::size_t count, int timeout_msecs = 2000) {
        PumpUntil(
            [&] {
                ReadLines();
                return data.size() >= count;
            },
            timeout_msecs);
        std::string bytes = data.substr(0, count);
        data.erase(0, bytes.size());
        return bytes;
    }

private:
    void Command(const std::string& line) {
        process.write(QByteArray::fromStdString(line + '\n'));
        process.waitForBytesWritten(1000);
    }
    void ReadLines() {
        process.waitForReadyRead(1);
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            if (line.startsWith(QStringLiteral("data "))) {
                data += QByteArray::fromHex(line.mid(5).toLatin1()).toStdString();
            } else {
                lines << line;
            }
        }
    }

    QProcess process;
    std::uint16_t port = 0;
    QStringList lines;
    std::string data;
};

std::string Poll(TFakeComPortServer& server, int count) {
    return PollRound(
        kAddress, count, Local(), [&](const ByteString& request) { server.Send(request); },
        [&](std::size_t size) { return server.AwaitData(size); });
}

TEST(BenchNetworkLine, ADeviceServersBreakNoticeAsksForAFullReplyAndItsOtherNoticesDoNot) {
    TFakeComPortServer server;
    ASSERT_NE(server.Port(), 0);
    const auto bench = StartedBench(QStringLiteral("rfc2217:127.0.0.1:%1").arg(server.Port()));
    // 57600 baud, 8 data bits, no parity, 1 stop bit, no flow control, break-detect notices only.
    EXPECT_EQ(server.AwaitLine(QStringLiteral("settings ")), QStringLiteral("1:0000e100 2:08 3:01 4:01 5:01 10:10"));
    // The notice from before the session and the mask's answer, both with the break bit, asked for nothing.
    server.Send(RoundRequest(kAddress, 1));
    EXPECT_TRUE(AsOnALocalLine(server.AwaitData(frame::kShortReplySize), Local().short_reply));
    // Requests whose device times hold 0xFF bytes, and replies whose CRCs may, cross escaped.
    EXPECT_EQ(Poll(server, 60), "");

    server.SendBreak();
    server.Send(BuildRequest(kAddress, 0x03, 7));
    EXPECT_TRUE(AsOnALocalLine(server.AwaitData(frame::kFullReplySize), Local().full_reply));
    server.Send(BuildRequest(kAddress, 0x03, 8));
    EXPECT_TRUE(AsOnALocalLine(server.AwaitData(frame::kShortReplySize), Local().short_reply));
    EXPECT_EQ(bench->ModuleState(0).counters.breaks, 1u);

    // A dropped session: the module connects again and negotiates anew.
    server.Drop();
    EXPECT_FALSE(server.AwaitLine(QStringLiteral("settings ")).isEmpty());
    EXPECT_EQ(Poll(server, 10), "");
    EXPECT_EQ(bench->ModuleState(0).counters.breaks, 1u);
}

} // namespace
