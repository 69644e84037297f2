// The control interface of the simulator without a window under hostile clients while a master polls a module over
// a pseudo-terminal: each client is refused or closed, the program's memory stays within 16 MB of where it began
// (more under the sanitizers), and every request of the master is answered throughout.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "module/frame_layout.h"
#include "tests/control/http_client.h"
#include "tests/master/master_frames.h"
#include "tests/master/pty_bridge.h"
#include "tests/support/event_pump.h"

namespace {

constexpr int kHangMsecs = 60000;
constexpr qint64 kMemoryAllowance = qint64{TALVEN_MEMORY_ALLOWANCE_MB} * 1024 * 1024;
constexpr qint64 kFlood = qint64{64} * 1024 * 1024;
// The server's own time-out for a request to arrive whole is 10 s; a little more for the test to see it.
constexpr int kSlowRequestMsecs = 14000;
constexpr int kSlowClients = 200;

quint16 FreePort() {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

qint64 ResidentBytes(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
        }
    }
    return -1;
}

// A hostile client: what it sends first, and how much of a byte it then keeps sending while the server lets it.
struct THostile {
    const char* name;
    QByteArray opening;
    char flood_byte = 0; // 0: nothing more
    int status = 0;      // the answer expected; 0: closed without one
};

// One connection and what came back on it.
class TClient {
public:
    TClient(quint16 port, const THostile& hostile) : plan(hostile) {
        socket.connectToHost(QHostAddress::LocalHost, port);
        QObject::connect(&socket, &QTcpSocket::connected, [this] { socket.write(plan.opening); });
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::bytesWritten, [this] { Flood(); });
    }

    bool Closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
    int Status() const { return received.startsWith("HTTP/1.1 ") ? received.mid(9, 3).toInt() : 0; }
    const THostile& plan;

private:
    void Flood() {
        if (plan.flood_byte == 0 || flooded >= kFlood || socket.bytesToWrite() > 0) {
            return;
        }
        const QByteArray chunk(qsizetype{64} * 1024, plan.flood_byte);
        flooded += socket.write(chunk);
    }

    QTcpSocket socket;
    QByteArray received;
    qint64 flooded = 0;
};

// The simulator without a window, module 1 on a pseudo-terminal the test polls as its master.
class THostileBench : public ::testing::Test {
protected:
    void SetUp() override {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home.path());
        simulator.setProcessEnvironment(environment);
        simulator.start(QStringLiteral(TALVEN_HEADLESS_PROGRAM),
                        {QStringLiteral("--port1"), QString::fromStdString(lines[0].SimulatorPath()),
                         QStringLiteral("--port2"), QString::fromStdString(lines[1].SimulatorPath()),
                         QStringLiteral("--control"), QStringLiteral("127.0.0.1:%1").arg(control_port)});
        ASSERT_TRUE(simulator.waitForStarted(kHangMsecs));
        std::string reply;
        for (int attempt = 0; attempt < 100 && reply != master_frames::ShortReply(1); ++attempt) {
            reply = lines[0].Exchange(BuildRequest(1, 0, 0), frame::kShortReplySize, 200);
            PumpFor(600); // a request that came before the port was open is gone with the module's time-out
        }
        ASSERT_EQ(reply, master_frames::ShortReply(1));
    }

    void TearDown() override {
        simulator.terminate();
        simulator.waitForFinished(kHangMsecs);
    }

    // Pumps the test's clients for the time given, asking module 1 for a short reply every 50 ms; a request left
    // unanswered within 250 ms counts.
    void PollFor(int msecs, const std::function<bool()>& done = {}) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < msecs && !(done && done())) {
            ++asked;
            if (lines[0].Exchange(BuildRequest(1, 0, 0), frame::kShortReplySize, 250) != master_frames::ShortReply(1)) {
                ++unanswered;
            }
            PumpFor(50);
            peak_memory = std::max(peak_memory, ResidentBytes(simulator.processId()));
        }
    }

    QJsonObject State() { return THttpClient(control_port).Get(QStringLiteral("/api/v1/state")).body; }

    std::array<TPtyBridge, 2> lines;
    QTemporaryDir config_home;
    QProcess simulator;
    quint16 control_port = FreePort();
    int asked = 0;
    int unanswered = 0;
    qint64 peak_memory = 0;
};

QByteArray Head(const QByteArray& first_line, const QByteArray& fields = "Host: 127.0.0.1\r\n") {
    return first_line + "\r\n" + fields + "\r\n";
}

} // namespace

TEST_F(THostileBench, HostileClientsAreRefusedOrClosedWhileTheModuleKeepsAnswering) {
    const QByteArray zero_loads = R"({"load": {"z_a": 0, "z_b": 0, "z_c": 0}})";
    const std::vector<THostile> hostile = {
        {"body declared as 10^12 bytes, 64 MiB sent",
         Head("POST /api/v1/network HTTP/1.1", "Host: 127.0.0.1\r\nContent-Length: 1000000000000\r\n"), 'x', 413},
        {"header line that never ends, 64 MiB sent", "GET /api/v1/state HTTP/1.1\r\nX-Endless: ", 'a', 431},
        {"request line that never ends, 64 MiB sent", "GET /", 'a', 414},
        {"Connection: close", Head("GET /api/v1/state HTTP/1.1", "Host: 127.0.0.1\r\nConnection: close\r\n"), 0, 200},
        {"HTTP/1.0", Head("GET /api/v1/state HTTP/1.0", ""), 0, 200},
        {"two different lengths",
         Head("POST /api/v1/stop HTTP/1.1", "Host: 127.0.0.1\r\nContent-Length: 2\r\nContent-Length: 1\r\n") + "{}", 0,
         400},
        {"no Host on HTTP/1.1", Head("GET /api/v1/state HTTP/1.1", ""), 0, 400},
        {"two Hosts", Head("GET /api/v1/state HTTP/1.1", "Host: 127.0.0.1\r\nHost: evil.example\r\n"), 0, 400},
        {"absolute URL of another host", Head("GET http://evil.example/api/v1/state HTTP/1.1"), 0, 400},
        {"a method error",
         Head("POST /api/v1/network HTTP/1.1", "Host: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                                                   QByteArray::number(zero_loads.size()) + "\r\n") +
             zero_loads,
         0, 422},
    };
    const THostile slow{"half a request, then nothing", "GET /api/v1/state HTTP/1.1\r\nHost: 127.", 0, 408};

    const QJsonObject state_before = State();
    const qint64 memory_before = ResidentBytes(simulator.processId());
    ASSERT_GT(memory_before, 0);
    std::vector<std::unique_ptr<TClient>> clients;
    clients.reserve(hostile.size() + kSlowClients);
    for (const THostile& h : hostile) {
        clients.push_back(std::make_unique<TClient>(control_port, h));
    }
    PollFor(500); // the slow ones come after: beyond the cap, they would turn these away
    for (int k = 0; k < kSlowClients; ++k) {
        clients.push_back(std::make_unique<TClient>(control_port, slow));
    }
    PollFor(kSlowRequestMsecs,
            [&] { return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->Closed(); }); });

    int slow_timed_out = 0;
    int slow_turned_away = 0;
    for (const auto& client : clients) {
        SCOPED_TRACE(client->plan.name);
        EXPECT_TRUE(client->Closed());
        if (&client->plan == &slow) {
            slow_timed_out += client->Status() == 408 ? 1 : 0;
            slow_turned_away += client->Status() == 503 ? 1 : 0;
        } else if (client->plan.flood_byte != 0) {
            // A flood is refused at once, then cut off: a client still writing when the connection closes may lose
            // the refusal it had not read yet to the reset.
            EXPECT_TRUE(client->Status() == client->plan.status || client->Status() == 0) << client->Status();
        } else {
            EXPECT_EQ(client->Status(), client->plan.status);
        }
    }
    // The cap holds the slow ones to what it lets in; the rest are turned away at once.
    EXPECT_GT(slow_timed_out, 0);
    EXPECT_EQ(slow_timed_out + slow_turned_away, kSlowClients);
    std::printf("resident before %lld KiB, at most %lld KiB; the master asked %d times, %d unanswered\n",
                static_cast<long long>(memory_before / 1024), static_cast<long long>(peak_memory / 1024), asked,
                unanswered);
    EXPECT_LT(peak_memory - memory_before, kMemoryAllowance) << "peak " << peak_memory << ", before " << memory_before;
    EXPECT_GT(asked, 20);
    EXPECT_EQ(unanswered, 0) << "of " << asked;
    QJsonObject state_after = State();
    for (const char* moving : {"modules"}) { // the counters move with the master's polling
        state_after.remove(QLatin1String(moving));
        EXPECT_TRUE(state_before.contains(QLatin1String(moving)));
    }
    QJsonObject before = state_before;
    before.remove(QStringLiteral("modules"));
    EXPECT_EQ(state_after, before); // the method error changed nothing
}
