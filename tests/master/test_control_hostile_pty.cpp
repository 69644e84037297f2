// The control interface of the simulator without a window under hostile clients while a master polls a module over
// a pseudo-terminal every 25 ms from a thread of its own: each client is refused or closed, the program's memory
// stays within 16 MB of where it began (more under the sanitizers), and every request of the master is answered,
// none later than 20 ms, throughout.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
#include "tests/master/hostile_probes.h"
#include "tests/master/master_frames.h"
#include "tests/support/event_pump.h"
#include "tests/support/raw_pty.h"

namespace {

using namespace std::chrono_literals;

constexpr int kHangMsecs = 60000;
constexpr qint64 kMemoryAllowance = qint64{TALVEN_MEMORY_ALLOWANCE_MB} * 1024 * 1024;
constexpr qint64 kFlood = qint64{64} * 1024 * 1024;
// The server's own time-out for a request to arrive whole is 10 s, and its idle time 30 s; a little more for the
// test to see them.
constexpr int kSlowRequestMsecs = 14000;
constexpr int kIdleMsecs = 30000;
constexpr int kSlowClients = 200;
// The places the server keeps for one client address, and in all.
constexpr int kPlacesPerAddress = 16;
constexpr int kPlaces = 64;
// How often the master asks, and how late a reply may come.
constexpr auto kPollEvery = 25ms;
constexpr auto kLatestReply = 20ms;
constexpr auto kReplyWait = 250ms;
const QByteArray kToken = "hostile-bench-token";

// A loopback address of its own for each group of clients: the server counts its places by client address.
QHostAddress Loopback(int last) {
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(last));
}

// The bytes of one reply of module 1 to a request written to the line, or fewer when the time is up.
std::string Exchange(int fd, const std::string& request, std::chrono::milliseconds wait) {
    char buffer[256];
    while (::read(fd, buffer, sizeof buffer) > 0) { // what is left from before
    }
    if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        return {};
    }
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (reply.size() < frame::kShortReplySize) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            reply.append(buffer, static_cast<std::size_t>(count));
        }
    }
    return reply;
}

// The master: asks module 1 for a short reply every 25 ms from a thread of its own, so that what the test's own
// clients do never delays it, and counts the replies lost and the longest wait for one.
class TMasterPoll {
public:
    struct TCounts {
        int asked = 0;
        int lost = 0;
        std::chrono::microseconds longest{0};
    };

    explicit TMasterPoll(int line_fd) : fd(line_fd) {}
    ~TMasterPoll() { Stop(); }

    void Start() {
        thread = std::thread([this] { Run(); });
    }
    void Stop() {
        stop = true;
        if (thread.joinable()) {
            thread.join();
        }
    }
    // The counts since the last call.
    TCounts Take() {
        const std::lock_guard lock(mutex);
        return std::exchange(counts, TCounts{});
    }

private:
    void Run() {
        const std::string request = BuildRequest(1, 0, 0);
        const std::string expected = master_frames::ShortReply(1);
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            const auto asked_at = std::chrono::steady_clock::now();
            const bool answered = Exchange(fd, request, kReplyWait) == expected;
            const auto waited =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - asked_at);
            {
                const std::lock_guard lock(mutex);
                ++counts.asked;
                counts.lost += answered ? 0 : 1;
                counts.longest = std::max(counts.longest, waited);
            }
            next += kPollEvery;
            std::this_thread::sleep_until(std::max(next, std::chrono::steady_clock::now()));
        }
    }

    int fd;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    TCounts counts;
};

// A hostile client: what it sends first, how much of a byte it then keeps sending while the server lets it, and
// whether it shuts its writing side once its bytes are out.
struct THostile {
    const char* name;
    QByteArray opening;
    char flood_byte = 0; // 0: nothing more
    int status = 0;      // the answer expected; 0: closed without one
    bool half_close = false;
};

// One connection and what came back on it.
class TClient {
public:
    TClient(quint16 port, const THostile& hostile, const QHostAddress& from = QHostAddress()) : plan(hostile) {
        if (!from.isNull()) {
            socket.bind(from);
        }
        socket.connectToHost(QHostAddress::LocalHost, port);
        QObject::connect(&socket, &QTcpSocket::connected, [this] { socket.write(plan.opening); });
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::bytesWritten, [this] {
            if (plan.half_close && socket.bytesToWrite() == 0) {
                ::shutdown(static_cast<int>(socket.socketDescriptor()), SHUT_WR);
            }
            Flood();
        });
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
    virtual QByteArray Token() const { return {}; }

    void SetUp() override {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home.path());
        if (!Token().isEmpty()) {
            environment.insert(QStringLiteral("SIMULATOR_TALVEN_CONTROL_TOKEN"), QString::fromLatin1(Token()));
        }
        // AddressSanitizer holds freed memory back before it is used again, 256 MB of it by default: 8 MB keep the
        // resident size a measure of what the program holds. Other builds do not read the variable.
        const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           (sanitizer.isEmpty() ? QString() : sanitizer + QLatin1Char(':')) +
                               QStringLiteral("quarantine_size_mb=8"));
        simulator.setProcessEnvironment(environment);
        simulator.start(QStringLiteral(TALVEN_HEADLESS_PROGRAM),
                        {QStringLiteral("--port1"), QString::fromStdString(lines[0].SlavePath()),
                         QStringLiteral("--port2"), QString::fromStdString(lines[1].SlavePath()),
                         QStringLiteral("--control"), QStringLiteral("127.0.0.1:%1").arg(control_port)});
        ASSERT_TRUE(simulator.waitForStarted(kHangMsecs));
        std::string reply;
        for (int attempt = 0; attempt < 100 && reply != master_frames::ShortReply(1); ++attempt) {
            reply = Exchange(lines[0].MasterFd(), BuildRequest(1, 0, 0), 200ms);
            PumpFor(600); // a request that came before the port was open is gone with the module's time-out
        }
        ASSERT_EQ(reply, master_frames::ShortReply(1));
        ASSERT_TRUE(PumpUntil([this] { return State().contains(QStringLiteral("running")); }, kHangMsecs));
        master.Start();
        memory_before = ResidentBytes(simulator.processId());
        ASSERT_GT(memory_before, 0);
    }

    void TearDown() override {
        master.Stop();
        simulator.terminate();
        simulator.waitForFinished(kHangMsecs);
    }

    // Pumps the test's clients for the time given, or until done, following the program's memory.
    void PumpWhile(int msecs, const std::function<bool()>& done = {}) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < msecs && !(done && done())) {
            PumpFor(20);
            peak_memory = std::max(peak_memory, ResidentBytes(simulator.processId()));
        }
    }

    // After a case: the master's every request since the last one answered within 20 ms, and the program's memory
    // within the allowance of where it began.
    void ExpectUnharmed(const char* case_name) {
        SCOPED_TRACE(case_name);
        const TMasterPoll::TCounts counts = master.Take();
        std::printf("%s: resident before %lld KiB, at most %lld KiB; the master asked %d times, %d lost, the longest "
                    "reply %.1f ms\n",
                    case_name, static_cast<long long>(memory_before / 1024), static_cast<long long>(peak_memory / 1024),
                    counts.asked, counts.lost, static_cast<double>(counts.longest.count()) / 1000);
        EXPECT_LT(peak_memory - memory_before, kMemoryAllowance)
            << "peak " << peak_memory << ", before " << memory_before;
        EXPECT_GT(counts.asked, 20);
        EXPECT_EQ(counts.lost, 0) << "of " << counts.asked;
        EXPECT_LE(counts.longest, kLatestReply);
    }

    QJsonObject State() {
        THttpClient client(control_port);
        if (!Token().isEmpty()) {
            client.SetHeader("Authorization", "Bearer " + Token());
        }
        return client.Get(QStringLiteral("/api/v1/state")).body;
    }

    std::array<TRawPty, 2> lines{TRawPty(TPtyMasterIo::NonBlocking), TRawPty(TPtyMasterIo::NonBlocking)};
    QTemporaryDir config_home;
    QProcess simulator;
    quint16 control_port = FreePort();
    TMasterPoll master{lines[0].MasterFd()};
    qint64 memory_before = 0;
    qint64 peak_memory = 0;
};

QByteArray Head(const QByteArray& first_line, const QByteArray& fields = "Host: 127.0.0.1\r\n") {
    return first_line + "\r\n" + fields + "\r\n";
}

QByteArray Closing(const QByteArray& first_line) {
    return Head(first_line, "Host: 127.0.0.1\r\nConnection: close\r\n");
}

QByteArray PostClosing(const QByteArray& path, const QByteArray& body) {
    return Head("POST " + path + " HTTP/1.1",
                "Host: 127.0.0.1\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n") +
           body;
}

} // namespace

TEST_F(THostileBench, HostileClientsAreRefusedOrClosedWhileTheModuleKeepsAnswering) {
    const QByteArray zero_loads = R"({"load": {"z_a": 0, "z_b": 0, "z_c": 0}})";
    const QByteArray own_host = "Host: 127.0.0.1:" + QByteArray::number(control_port);
    const std::vector<THostile> hostile = {
        {"body declared as 10^12 bytes, 64 MiB sent",
         Head("POST /api/v1/network HTTP/1.1", "Host: 127.0.0.1\r\nContent-Length: 1000000000000\r\n"), 'x', 413},
        {"header line that never ends, 64 MiB sent", "GET /api/v1/state HTTP/1.1\r\nX-Endless: ", 'a', 431},
        {"request line that never ends, 64 MiB sent", "GET /", 'a', 414},
        {"Connection: close", Closing("GET /api/v1/state HTTP/1.1"), 0, 200},
        {"HTTP/1.0", Head("GET /api/v1/state HTTP/1.0", ""), 0, 200},
        {"two different lengths",
         Head("POST /api/v1/stop HTTP/1.1", "Host: 127.0.0.1\r\nContent-Length: 2\r\nContent-Length: 1\r\n") + "{}", 0,
         400},
        {"no Host on HTTP/1.1", Head("GET /api/v1/state HTTP/1.1", ""), 0, 400},
        {"two Hosts", Head("GET /api/v1/state HTTP/1.1", "Host: 127.0.0.1\r\nHost: evil.example\r\n"), 0, 400},
        {"absolute URL of another host", Head("GET http://evil.example/api/v1/state HTTP/1.1"), 0, 400},
        {"a method error", PostClosing("/api/v1/network", zero_loads), 0, 422},
        {"a target naming another host by two slashes", Head("GET //evil.example/api/v1/state HTTP/1.1"), 0, 400},
        {"a Host with a fragment after it", Head("GET /api/v1/state HTTP/1.1", own_host + "/#\r\n"), 0, 400},
        {"a Host with a query after it", Head("GET /api/v1/state HTTP/1.1", own_host + "/?x\r\n"), 0, 400},
        {"two Origins",
         Head("GET /api/v1/state HTTP/1.1", own_host +
                                                "\r\nOrigin: http://127.0.0.1:" + QByteArray::number(control_port) +
                                                "\r\nOrigin: http://evil.example\r\n"),
         0, 400},
        {"a fragment in the target", Head("GET /api/v1/state#x HTTP/1.1"), 0, 400},
        {"a diagram width with a sign", Closing("GET /api/v1/diagram?width=+100 HTTP/1.1"), 0, 400},
        {"a diagram width after a blank", Closing("GET /api/v1/diagram?width=%20100 HTTP/1.1"), 0, 400},
        {"a diagram height with a line feed", Closing("GET /api/v1/diagram?height=100%0A HTTP/1.1"), 0, 400},
        {"a line number with a line feed", Closing("GET /api/v1/modules/1/log?from=5%0A HTTP/1.1"), 0, 400},
        {"a constant text with a line feed", PostClosing("/api/v1/network", R"({"constant": "999\n"})"), 0, 400},
        {"a whole frequency with a line feed", PostClosing("/api/v1/network", R"({"frequency": {"whole": "5\n"}})"), 0,
         400},
        {"an event duration with a line feed",
         PostClosing("/api/v1/event", R"({"kind": "sag", "phase": "AB", "duration": "50\n", "extremum": 7000})"), 0,
         400},
        {"HEAD of the state", Closing("HEAD /api/v1/state HTTP/1.1"), 0, 200},
        {"a method not implemented", Head("PATCH /api/v1/state HTTP/1.1"), 0, 501},
        {"100-continue to a path not found",
         Head("POST /api/v1/nothing HTTP/1.1", "Host: 127.0.0.1\r\nContent-Length: 2\r\nExpect: 100-continue\r\n"), 0,
         404},
        {"100-continue on HTTP/1.0",
         Head("POST /api/v1/nothing HTTP/1.0", "Content-Length: 2\r\nExpect: 100-continue\r\n") + "{}", 0, 404},
        {"a request, then a half-close", Head("GET /api/v1/state HTTP/1.1"), 0, 200, true},
        {"two requests, then a half-close", Head("GET /api/v1/state HTTP/1.1") + Closing("GET /metrics HTTP/1.1"), 0,
         200, true},
    };
    const THostile slow{"half a request, then nothing", "GET /api/v1/state HTTP/1.1\r\nHost: 127.", 0, 408};

    const QJsonObject state_before = State();
    std::vector<std::unique_ptr<TClient>> clients;
    clients.reserve(hostile.size() + kSlowClients);
    for (std::size_t k = 0; k < hostile.size(); ++k) {
        // A few to an address: the places of one are not all taken at once.
        clients.push_back(std::make_unique<TClient>(control_port, hostile[k], Loopback(2 + static_cast<int>(k % 8))));
    }
    PumpWhile(500); // the slow ones come after: beyond the places of their address, they would take these ones'
    for (int k = 0; k < kSlowClients; ++k) {
        clients.push_back(std::make_unique<TClient>(control_port, slow));
    }
    PumpWhile(kSlowRequestMsecs,
              [&] { return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->Closed(); }); });

    int slow_timed_out = 0;
    int slow_made_room = 0;
    for (const auto& client : clients) {
        SCOPED_TRACE(client->plan.name);
        EXPECT_TRUE(client->Closed());
        if (&client->plan == &slow) {
            slow_timed_out += client->Status() == 408 ? 1 : 0;
            slow_made_room += client->Status() == 0 ? 1 : 0;
        } else if (client->plan.flood_byte != 0) {
            // A flood is refused at once, then cut off: a client still writing when the connection closes may lose
            // the refusal it had not read yet to the reset.
            EXPECT_TRUE(client->Status() == client->plan.status || client->Status() == 0) << client->Status();
        } else {
            EXPECT_EQ(client->Status(), client->plan.status);
        }
    }
    // The places of one address hold the slow ones that came last until their time is up; each one before them
    // made room for one after it. None is turned away: there is always a place that is not answering.
    EXPECT_GT(slow_timed_out, 0);
    EXPECT_LE(slow_timed_out, kPlacesPerAddress);
    EXPECT_EQ(slow_timed_out + slow_made_room, kSlowClients);
    ExpectUnharmed("refused or closed");
    QJsonObject state_after = State();
    for (const char* moving : {"modules"}) { // the counters move with the master's polling
        state_after.remove(QLatin1String(moving));
        EXPECT_TRUE(state_before.contains(QLatin1String(moving)));
    }
    QJsonObject before = state_before;
    before.remove(QStringLiteral("modules"));
    EXPECT_EQ(state_after, before); // the method error and the refused bodies changed nothing
}

namespace {

// The program with a control token: the interface is open to other machines, and the correct client carries it.
class THostileBenchWithToken : public THostileBench {
protected:
    QByteArray Token() const override { return kToken; }
};

// A client that keeps a connection open without a request (idle) or with half of one it adds a byte to now and
// then (slow), and opens a new one whenever the server closes it.
class TSquatter {
public:
    TSquatter(quint16 server_port, const QHostAddress& from, bool trickles)
        : port(server_port), address(from), slow(trickles) {
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { ++renewals; });
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { socket.readAll(); });
        Open();
    }

    // Once every 50 ms or so: a new connection when the last one was closed; a slow one's next byte now and then.
    void Tick(int round) {
        if (socket.state() == QAbstractSocket::UnconnectedState) {
            Open();
            return;
        }
        if (slow && socket.state() == QAbstractSocket::ConnectedState && round % 20 == 0) {
            socket.write("X");
        }
    }
    bool Connected() const { return socket.state() == QAbstractSocket::ConnectedState; }
    int renewals = 0;

private:
    void Open() {
        socket.abort();
        socket.bind(address);
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (slow) {
            socket.write("GET /api/v1/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
        }
    }

    quint16 port;
    QHostAddress address;
    bool slow;
    QTcpSocket socket;
};

} // namespace

// Sixty-four idle connections from four addresses and two hundred slow ones from two more, each renewed as soon as
// the server closes it, against a correct client with the token: every one of its requests is answered, while the
// attackers stay connected.
TEST_F(THostileBenchWithToken, IdleAndSlowConnectionsDoNotShutOutACorrectClient) {
    std::vector<std::unique_ptr<TSquatter>> squatters;
    squatters.reserve(kPlaces + kSlowClients);
    for (int k = 0; k < kPlaces; ++k) {
        squatters.push_back(std::make_unique<TSquatter>(control_port, Loopback(2 + k % 4), false));
    }
    for (int k = 0; k < kSlowClients; ++k) {
        squatters.push_back(std::make_unique<TSquatter>(control_port, Loopback(6 + k % 2), true));
    }
    int round = 0;
    const auto squat = [&](int msecs) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < msecs) {
            for (const auto& squatter : squatters) {
                squatter->Tick(round);
            }
            ++round;
            PumpWhile(50);
        }
    };
    squat(2000);

    THttpClient correct(control_port);
    correct.SetHeader("Authorization", "Bearer " + kToken);
    THttpClient without_token(control_port);
    int answered = 0;
    constexpr int kProbes = 70;
    for (int probe = 0; probe < kProbes; ++probe) {
        const THttpReply reply = correct.Get(QStringLiteral("/api/v1/modules/1/counters"));
        answered += reply.status == 200 ? 1 : 0;
        EXPECT_EQ(reply.status, 200) << probe << ": " << reply.raw.toStdString();
        if (probe % 10 == 0) {
            EXPECT_EQ(without_token.Get(QStringLiteral("/api/v1/state")).status, 401); // the token is still needed
        }
        squat(100);
    }
    const auto connected =
        std::count_if(squatters.begin(), squatters.end(), [](const auto& s) { return s->Connected(); });
    int renewals = 0;
    for (const auto& squatter : squatters) {
        renewals += squatter->renewals;
    }
    std::printf("%d of %d probes answered; %lld attackers connected at the end, %d connections renewed\n", answered,
                kProbes, static_cast<long long>(connected), renewals);
    EXPECT_EQ(answered, kProbes);
    EXPECT_GE(connected, kPlaces - 8); // the attackers hold nearly every place
    ExpectUnharmed("idle and slow connections");
}

namespace {

// A client that sends its requests at once and then reads nothing (a reader of 0 bytes a round) or a kibibyte a
// round, through a receive buffer kept small; from the given round on it reads everything that comes.
class TLaggard {
public:
    TLaggard(quint16 port, const QHostAddress& from, const QByteArray& requests, int per_round)
        : bytes_per_round(per_round) {
        socket.bind(from);
        socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        socket.setReadBufferSize(4096);
        socket.connectToHost(QHostAddress::LocalHost, port);
        QObject::connect(&socket, &QTcpSocket::connected, [this, requests] { socket.write(requests); });
    }

    void Read(bool everything) {
        if (everything) {
            socket.setReadBufferSize(0);
            socket.readAll();
        } else if (bytes_per_round > 0) {
            socket.read(bytes_per_round);
        }
    }
    bool Closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
    bool SentAll() const { return socket.state() == QAbstractSocket::ConnectedState && socket.bytesToWrite() == 0; }

private:
    int bytes_per_round;
    QTcpSocket socket;
};

} // namespace

// Sixty clients from four addresses that leave their answers unread, half of them reading a trickle: each holds at
// most its budget of answers in the program, and each is closed once it has sent nothing for the idle time, however
// much of its answers is still to go.
TEST_F(THostileBench, ClientsThatDoNotReadHoldLittleAndGoWithinTheIdleTime) {
    QByteArray requests;
    while (requests.size() < qsizetype{30} * 1024) {
        requests += Head("GET /api/v1/state HTTP/1.1");
    }
    constexpr int kLaggards = 60;
    std::vector<std::unique_ptr<TLaggard>> laggards;
    laggards.reserve(kLaggards);
    for (int k = 0; k < kLaggards; ++k) {
        laggards.push_back(
            std::make_unique<TLaggard>(control_port, Loopback(2 + k % 4), requests, k % 2 == 0 ? 0 : 1024));
    }
    ASSERT_TRUE(PumpUntil(
        [&] { return std::all_of(laggards.begin(), laggards.end(), [](const auto& l) { return l->SentAll(); }); },
        10000));
    QElapsedTimer since_sent;
    since_sent.start();
    // Until shortly before the idle time is up, they read a trickle or nothing; then everything that comes, so that
    // the end of a connection the server has closed reaches them.
    while (since_sent.elapsed() < kIdleMsecs - 2000) {
        for (const auto& laggard : laggards) {
            laggard->Read(false);
        }
        PumpWhile(100);
    }
    const auto all_closed = [&] {
        for (const auto& laggard : laggards) {
            laggard->Read(true);
        }
        return std::all_of(laggards.begin(), laggards.end(), [](const auto& l) { return l->Closed(); });
    };
    EXPECT_TRUE(PumpUntil(all_closed, kIdleMsecs + 4000 - static_cast<int>(since_sent.elapsed())));
    const auto open = std::count_if(laggards.begin(), laggards.end(), [](const auto& l) { return !l->Closed(); });
    std::printf("%lld of %d still open %lld ms after their last byte\n", static_cast<long long>(open), kLaggards,
                static_cast<long long>(since_sent.elapsed()));
    ExpectUnharmed("clients that do not read");
}
