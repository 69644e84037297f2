// The live feed of the simulator without a window under hostile WebSocket clients, while a master polls module 1
// every 25 ms and a control client asks GET /api/v1/state every 20 ms, each from a thread of its own so that the
// test's own clients hold neither up: each hostile socket is closed (with its close frame) or turned away, a correct
// page still gets in, the program's memory stays within 16 MB of where it began (more under the sanitizers), every
// reply to the master comes within 20 ms and every GET is answered within 50 ms.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebSocket>

#include <gtest/gtest.h>

#include "module/frame_layout.h"
#include "tests/master/hostile_probes.h"
#include "tests/master/master_frames.h"
#include "tests/support/event_pump.h"
#include "tests/support/raw_pty.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr int kHangMsecs = 60000;
constexpr qint64 kMemoryAllowance = qint64{TALVEN_MEMORY_ALLOWANCE_MB} * 1024 * 1024;
constexpr int kReplyLimitMsecs = TALVEN_REPLY_LIMIT_MSECS;
constexpr int kAnswerLimitMsecs = TALVEN_ANSWER_LIMIT_MSECS;
constexpr int kMasterEveryMsecs = 25;
constexpr int kGetEveryMsecs = 20;
// The shortest time a case is watched: enough requests of the master and GETs of the prober to judge it by.
constexpr int kLeastWatchMsecs = 1500;
// What the feed holds: 16 pages that gave their token, the proof window of one that has not.
constexpr int kPlaces = 16;
constexpr int kProofMsecs = 5000;
const QByteArray kToken = QByteArrayLiteral("k3y-of-the-bench");
// The example key of RFC 6455, section 1.3.
const QByteArray kKey = QByteArrayLiteral("dGhlIHNhbXBsZSBub25jZQ==");
// What a flooder hands the kernel at a time.
constexpr qsizetype kFloodUnit = qsizetype{64} * 1024;

qint64 MsecsSince(TClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
}

// The sockets the program holds open, listening and connected alike.
int OpenSockets(qint64 pid) {
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    int sockets = 0;
    for (const QFileInfo& entry : descriptors.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        sockets += entry.symLinkTarget().contains(QLatin1String("socket:")) ? 1 : 0;
    }
    return sockets;
}

// A frame as a client sends it: masked unless told otherwise, reserved bits as given.
QByteArray Frame(int opcode, QByteArrayView payload, bool fin = true, bool masked = true, int reserved = 0) {
    QByteArray frame;
    frame += static_cast<char>((fin ? 0x80 : 0) | (reserved << 4) | opcode);
    const auto size = static_cast<quint64>(payload.size());
    const char mask_bit = masked ? static_cast<char>(0x80) : 0;
    if (size < 126) {
        frame += static_cast<char>(mask_bit | static_cast<char>(size));
    } else if (size < 65536) {
        frame += static_cast<char>(mask_bit | 126);
        frame += static_cast<char>(size >> 8);
        frame += static_cast<char>(size & 0xFF);
    } else {
        frame += static_cast<char>(mask_bit | 127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame += static_cast<char>((size >> shift) & 0xFF);
        }
    }
    const std::array<char, 4> mask = {0x37, static_cast<char>(0xFA), 0x21, 0x3D};
    if (masked) {
        frame.append(mask.data(), 4);
    }
    for (qsizetype k = 0; k < payload.size(); ++k) {
        frame += masked ? static_cast<char>(payload[k] ^ mask[static_cast<std::size_t>(k % 4)]) : payload[k];
    }
    return frame;
}

QByteArray CloseFrame(int code) {
    const char payload[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    return Frame(8, QByteArrayView(payload, 2));
}

QByteArray TokenMessage(const QByteArray& token, bool masked = true) {
    return Frame(1, "{\"token\": \"" + token + "\"}", true, masked);
}

// The opening handshake of the live feed; a field given empty is left out.
struct THandshake {
    QByteArray version = "HTTP/1.1";
    QByteArray key = kKey;
    QByteArray websocket_version = "13";
    QByteArray more; // further header lines, each with its CRLF

    THandshake With(QByteArray THandshake::*field, QByteArray value) const {
        THandshake changed = *this;
        changed.*field = std::move(value);
        return changed;
    }
};

QByteArray HandshakeBytes(quint16 port, const THandshake& handshake) {
    QByteArray head = "GET /api/v1/live " + handshake.version + "\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
    if (!handshake.key.isEmpty()) {
        head += "Sec-WebSocket-Key: " + handshake.key + "\r\n";
    }
    if (!handshake.websocket_version.isEmpty()) {
        head += "Sec-WebSocket-Version: " + handshake.websocket_version + "\r\n";
    }
    return head + handshake.more + "\r\n";
}

// A handshake that carries the token: the page is proven at once.
QByteArray ProvenHandshake(quint16 port) {
    return HandshakeBytes(port, THandshake().With(&THandshake::more, "Authorization: Bearer " + kToken + "\r\n"));
}

// What the server sent on one connection, read as the client sees it: the status of its answer, then its frames.
struct TServerSide {
    int status = 0;
    int texts = 0;      // text frames before the close
    int close_code = 0; // 0: no close frame; 1005: one without a code
    qsizetype size = 0; // all the bytes
};

TServerSide Judge(const QByteArray& received) {
    TServerSide seen;
    seen.size = received.size();
    if (received.startsWith("HTTP/1.1 ")) {
        seen.status = received.mid(9, 3).toInt();
    }
    const qsizetype head_end = received.indexOf("\r\n\r\n");
    if (seen.status != 101 || head_end < 0) {
        return seen;
    }
    qsizetype at = head_end + 4;
    while (at + 2 <= received.size() && seen.close_code == 0) {
        const int opcode = received[at] & 0x0F;
        quint64 length = static_cast<unsigned char>(received[at + 1]) & 0x7F;
        qsizetype header = 2;
        if (length == 126 || length == 127) {
            const int bytes = length == 126 ? 2 : 8;
            if (at + 2 + bytes > received.size()) {
                break;
            }
            length = 0;
            for (int k = 0; k < bytes; ++k) {
                length = (length << 8) | static_cast<unsigned char>(received[at + 2 + k]);
            }
            header += bytes;
        }
        const bool masked = (received[at + 1] & 0x80) != 0; // a server must not mask; read what came anyway
        const qsizetype mask_at = at + header;
        header += masked ? 4 : 0;
        if (at + header + static_cast<qsizetype>(length) > received.size()) {
            break;
        }
        QByteArray payload = received.mid(at + header, static_cast<qsizetype>(length));
        for (qsizetype k = 0; masked && k < payload.size(); ++k) {
            payload[k] = static_cast<char>(payload[k] ^ received[mask_at + k % 4]);
        }
        if (opcode == 1) {
            ++seen.texts;
        } else if (opcode == 8) {
            seen.close_code = payload.size() >= 2 ? (static_cast<unsigned char>(payload[0]) << 8) |
                                                        static_cast<unsigned char>(payload[1])
                                                  : 1005;
        }
        at += header + static_cast<qsizetype>(length);
    }
    return seen;
}

// One connection of plain sockets, for a client on a thread of its own.
class TWire {
public:
    // A receive buffer given is set before the connection is made, so that a client that does not read fills it
    // soon.
    explicit TWire(quint16 port, int receive_buffer = 0) : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (receive_buffer > 0) {
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    ~TWire() { ::close(fd); }
    TWire(const TWire&) = delete;
    TWire& operator=(const TWire&) = delete;

    // Sends all of it unless the server ends the connection first, waiting at most msecs for room.
    bool Send(QByteArrayView bytes, int msecs = 5000) {
        const TClock::time_point start = TClock::now();
        qsizetype done = 0;
        while (done < bytes.size() && !ended) {
            const ssize_t sent = ::send(fd, bytes.data() + done, static_cast<std::size_t>(bytes.size() - done),
                                        MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                done += sent;
                sent_bytes += sent;
                continue;
            }
            if (errno != EAGAIN && errno != EINTR) {
                ended = true;
                break;
            }
            if (MsecsSince(start) > msecs) {
                return false;
            }
            Wait(POLLOUT, 10);
        }
        return done == bytes.size();
    }

    // Takes what has come; false once the server has ended the connection.
    bool Take() {
        char buffer[65536];
        while (!ended) {
            const ssize_t count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (count > 0) {
                if (received.size() < kKept) {
                    received.append(buffer, count);
                }
            } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
                ended = true;
            } else {
                break;
            }
        }
        return !ended;
    }

    // Reads until done() holds, the server ends the connection or msecs have passed; gives done()'s last value.
    bool ReadUntil(const std::function<bool()>& done, int msecs) {
        const TClock::time_point start = TClock::now();
        while (Take() && !done() && MsecsSince(start) < msecs) {
            Wait(POLLIN, 5);
        }
        return done();
    }

    // Waits for the descriptor; gives the events that came.
    short Wait(short events, int msecs) {
        pollfd watched{fd, events, 0};
        return ::poll(&watched, 1, msecs) > 0 ? watched.revents : short{0};
    }

    TServerSide Seen() const { return Judge(received); }

    // Enough of what the server sends to find its answer, its first frames and its close.
    static constexpr qsizetype kKept = qsizetype{4} * 1024 * 1024;
    const int fd;
    bool connected = false;
    bool ended = false;
    QByteArray received;
    qint64 sent_bytes = 0;
};

// A hostile client: its opening (the handshake and any first frames), then what it sends over and over as fast as
// the server takes it, whether it reads what comes back meanwhile, and whether it opens a new connection each time
// the server ends one.
struct TFloodPlan {
    const char* name;
    QByteArray opening;
    QByteArray unit;
    bool reads = true;
    bool again = false;
};

// What a flooder saw over all its connections.
struct TFloodSeen {
    int sessions = 0;
    int ended_by_server = 0;
    std::vector<int> close_codes; // per connection ended, as read
    qint64 longest_msecs = 0;     // the longest a connection lasted
    qint64 sent_bytes = 0;
};

// A flooder on a thread of its own, for at most msecs.
class TFlooder {
public:
    TFlooder(quint16 port, TFloodPlan flood_plan, int msecs)
        : plan(std::move(flood_plan)), worker([this, port, msecs] { Run(port, msecs); }) {}
    ~TFlooder() { Join(); }
    TFlooder(const TFlooder&) = delete;
    TFlooder& operator=(const TFlooder&) = delete;

    const TFloodSeen& Join() {
        if (worker.joinable()) {
            worker.join();
        }
        return seen;
    }

    const TFloodPlan plan;

private:
    void Run(quint16 port, int msecs) {
        const TClock::time_point start = TClock::now();
        do {
            Session(port, msecs - static_cast<int>(MsecsSince(start)));
        } while (plan.again && MsecsSince(start) < msecs);
    }

    void Session(quint16 port, int msecs) {
        ++seen.sessions;
        TWire wire(port, plan.reads ? 0 : 4096);
        const TClock::time_point start = TClock::now();
        wire.Send(plan.opening);
        while (!wire.ended && MsecsSince(start) < msecs) {
            const short events = wire.Wait(static_cast<short>(POLLOUT | (plan.reads ? POLLIN : 0)), 10);
            if ((events & POLLIN) != 0) {
                wire.Take();
            }
            if ((events & (POLLERR | POLLHUP)) != 0) {
                wire.Take();
                wire.ended = true;
            } else if ((events & POLLOUT) != 0) {
                const ssize_t sent = ::send(wire.fd, plan.unit.constData(), static_cast<std::size_t>(plan.unit.size()),
                                            MSG_NOSIGNAL | MSG_DONTWAIT);
                if (sent > 0) {
                    wire.sent_bytes += sent;
                } else if (sent < 0 && errno != EAGAIN && errno != EINTR) {
                    wire.ended = true;
                }
            }
        }
        const bool by_server = wire.ended;
        wire.ended = false;
        wire.Take(); // a client that did not read finds what the server sent it
        seen.ended_by_server += by_server ? 1 : 0;
        if (by_server) {
            seen.close_codes.push_back(wire.Seen().close_code);
        }
        seen.longest_msecs = std::max(seen.longest_msecs, MsecsSince(start));
        seen.sent_bytes += wire.sent_bytes;
    }

    TFloodSeen seen;
    std::thread worker;
};

// The master: asks module 1 for a short reply every 25 ms from a thread of its own, and times each reply.
class TMaster {
public:
    TMaster(int line_fd, qint64 simulator_pid) : fd(line_fd), pid(simulator_pid), worker([this] { Run(); }) {}
    ~TMaster() { Stop(); }
    TMaster(const TMaster&) = delete;
    TMaster& operator=(const TMaster&) = delete;

    void Stop() {
        stop = true;
        if (worker.joinable()) {
            worker.join();
        }
    }

    int asked = 0;
    int lost = 0; // no reply, or a wrong one, within 250 ms
    qint64 worst_usecs = 0;
    qint64 peak_memory = 0;

private:
    void Run() {
        const std::string request = BuildRequest(1, 0, 0);
        const std::string expected = master_frames::ShortReply(1);
        TClock::time_point next = TClock::now();
        while (!stop) {
            next += std::chrono::milliseconds(kMasterEveryMsecs);
            std::this_thread::sleep_until(next);
            ++asked;
            const TClock::time_point sent = TClock::now();
            const std::string reply = Exchange(fd, request, expected.size(), 250);
            const qint64 took = std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - sent).count();
            worst_usecs = std::max(worst_usecs, took);
            lost += reply == expected ? 0 : 1;
            peak_memory = std::max(peak_memory, ResidentBytes(pid));
        }
    }

public:
    // Writes the request and reads until count bytes came back or the time is up; what came before is dropped.
    static std::string Exchange(int fd, const std::string& request, std::size_t count, int msecs) {
        char buffer[256];
        pollfd watched{fd, POLLIN, 0};
        while (::poll(&watched, 1, 0) > 0 && (watched.revents & POLLIN) != 0 && ::read(fd, buffer, sizeof buffer) > 0) {
        }
        if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
            return {};
        }
        std::string reply;
        const TClock::time_point start = TClock::now();
        while (reply.size() < count) {
            const int left = msecs - static_cast<int>(MsecsSince(start));
            if (left <= 0 || ::poll(&watched, 1, left) <= 0) {
                break;
            }
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            reply.append(buffer, static_cast<std::size_t>(got));
        }
        return reply;
    }

private:
    const int fd;
    const qint64 pid;
    std::atomic<bool> stop{false};
    std::thread worker;
};

// The control client: GET /api/v1/state every 20 ms on one kept-alive connection, from a thread of its own; an
// answer that has not come within 2 s counts as none, and the client connects anew.
class TProber {
public:
    explicit TProber(quint16 control_port) : port(control_port), worker([this] { Run(); }) {}
    ~TProber() { Stop(); }
    TProber(const TProber&) = delete;
    TProber& operator=(const TProber&) = delete;

    void Stop() {
        stop = true;
        if (worker.joinable()) {
            worker.join();
        }
    }

    int asked = 0;
    int unanswered = 0;
    int late = 0; // answered, but later than the limit
    qint64 worst_msecs = 0;

private:
    void Run() {
        const QByteArray request = "GET /api/v1/state HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                                   "\r\nAuthorization: Bearer " + kToken + "\r\n\r\n";
        std::unique_ptr<TWire> wire;
        TClock::time_point next = TClock::now();
        while (!stop) {
            next += std::chrono::milliseconds(kGetEveryMsecs);
            std::this_thread::sleep_until(std::max(next, TClock::now()));
            if (!wire || wire->ended) {
                wire = std::make_unique<TWire>(port);
            }
            ++asked;
            const TClock::time_point sent = TClock::now();
            bool answered = Ask(*wire, request);
            if (!answered && wire->received.isEmpty() && wire->ended) {
                // The server may close a connection that has been idle longest to make room for a newcomer; a
                // client then asks again on a new one, as HTTP lets it for a GET.
                wire = std::make_unique<TWire>(port);
                answered = Ask(*wire, request);
            }
            const qint64 took = MsecsSince(sent);
            if (!answered || wire->received.mid(9, 3) != "200") {
                ++unanswered;
                wire.reset();
                continue;
            }
            worst_msecs = std::max(worst_msecs, took);
            late += took > kAnswerLimitMsecs ? 1 : 0;
        }
    }

    static bool Ask(TWire& wire, const QByteArray& request) {
        wire.received.clear();
        return wire.Send(request, 2000) && wire.ReadUntil([&] { return Whole(wire); }, 2000);
    }

    static bool Whole(const TWire& wire) {
        const qsizetype end = wire.received.indexOf("\r\n\r\n");
        if (end < 0) {
            return false;
        }
        const QByteArray head = wire.received.first(end + 2).toLower();
        const qsizetype at = head.indexOf("\r\ncontent-length: ");
        const qsizetype length = at < 0 ? 0 : head.mid(at + 18, head.indexOf("\r\n", at + 2) - at - 18).toLongLong();
        return wire.received.size() >= end + 4 + length;
    }

    const quint16 port;
    std::atomic<bool> stop{false};
    std::thread worker;
};

// A correct page in the test's own event loop, as the web page does it: Origin of its server, the token as its first
// message.
struct TPage {
    explicit TPage(quint16 port) {
        QObject::connect(&socket, &QWebSocket::connected,
                         [this] { socket.sendTextMessage(QStringLiteral("{\"token\": \"%1\"}").arg(kToken)); });
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            states +=
                QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("type")) == QLatin1String("state")
                    ? 1
                    : 0;
        });
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/live").arg(port)));
        request.setRawHeader("Origin", QStringLiteral("http://127.0.0.1:%1").arg(port).toLatin1());
        socket.open(request);
    }
    bool Followed() const { return states > 0 && socket.state() == QAbstractSocket::ConnectedState; }

    QWebSocket socket;
    int states = 0;
};

// The simulator without a window with a control token, module 1 polled by the master throughout, the control
// interface by the prober.
class TLiveFeedUnderAttack : public ::testing::Test {
protected:
    void SetUp() override {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home.path());
        environment.insert(QStringLiteral("SIMULATOR_TALVEN_CONTROL_TOKEN"), QString::fromLatin1(kToken));
        // AddressSanitizer holds freed memory back before it is used again, 256 MB of it by default: 8 MB keep the
        // resident size a measure of what the program holds. Other builds do not read the variable.
        const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           (sanitizer.isEmpty() ? QString() : sanitizer + QLatin1Char(':')) +
                               QStringLiteral("quarantine_size_mb=8"));
        simulator.setProcessEnvironment(environment);
        simulator.setStandardOutputFile(QProcess::nullDevice());
        simulator.setStandardErrorFile(config_home.filePath(QStringLiteral("stderr.txt")));
        simulator.start(QStringLiteral(TALVEN_HEADLESS_PROGRAM),
                        {QStringLiteral("--port1"), QString::fromStdString(lines[0].SlavePath()),
                         QStringLiteral("--port2"), QString::fromStdString(lines[1].SlavePath()),
                         QStringLiteral("--control"), QStringLiteral("127.0.0.1:%1").arg(control_port)});
        ASSERT_TRUE(simulator.waitForStarted(kHangMsecs));
        const std::string expected = master_frames::ShortReply(1);
        std::string reply;
        for (int attempt = 0; attempt < 100 && reply != expected; ++attempt) {
            reply = TMaster::Exchange(lines[0].MasterFd(), BuildRequest(1, 0, 0), expected.size(), 200);
            if (reply != expected) {
                // a request that came before the port was open is gone with the module's time-out
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
            }
        }
        ASSERT_EQ(reply, expected);
        master = std::make_unique<TMaster>(lines[0].MasterFd(), simulator.processId());
        prober = std::make_unique<TProber>(control_port);
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the prober's connection is open
        memory_before = ResidentBytes(simulator.processId());
        sockets_before = OpenSockets(simulator.processId());
        watched_from = std::chrono::steady_clock::now();
        ASSERT_GT(memory_before, 0);
    }

    void TearDown() override {
        if (master) {
            master->Stop();
        }
        if (prober) {
            prober->Stop();
        }
        simulator.terminate();
        simulator.waitForFinished(kHangMsecs);
        // Under the sanitizers the program's leak check runs as it ends.
        QFile errors(config_home.filePath(QStringLiteral("stderr.txt")));
        ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
        const QByteArray said = errors.readAll();
        EXPECT_FALSE(said.contains("LeakSanitizer")) << said.toStdString();
        EXPECT_EQ(simulator.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(simulator.exitCode(), 0) << said.toStdString();
    }

    // The master and the prober stop: every reply came in time, every GET was answered in time, and the memory
    // stayed within the allowance.
    void ExpectUnharmed() {
        // However soon the case is over, the master and the prober have asked often enough to judge.
        std::this_thread::sleep_until(watched_from + std::chrono::milliseconds(kLeastWatchMsecs));
        master->Stop();
        prober->Stop();
        const qint64 peak = std::max(master->peak_memory, ResidentBytes(simulator.processId()));
        std::printf("resident before %lld KiB, at most %lld KiB; the master asked %d times, %d lost, the slowest reply "
                    "%lld us; %d GETs, %d unanswered, %d late, the slowest %lld ms\n",
                    static_cast<long long>(memory_before / 1024), static_cast<long long>(peak / 1024), master->asked,
                    master->lost, static_cast<long long>(master->worst_usecs), prober->asked, prober->unanswered,
                    prober->late, static_cast<long long>(prober->worst_msecs));
        EXPECT_LT(peak - memory_before, kMemoryAllowance) << "peak " << peak << ", before " << memory_before;
        EXPECT_GT(master->asked, 40);
        EXPECT_EQ(master->lost, 0) << "of " << master->asked;
        EXPECT_LE(master->worst_usecs, qint64{kReplyLimitMsecs} * 1000);
        EXPECT_GT(prober->asked, 50);
        EXPECT_EQ(prober->unanswered, 0) << "of " << prober->asked;
        EXPECT_EQ(prober->late, 0) << "of " << prober->asked << ", the slowest " << prober->worst_msecs << " ms";
    }

    // Waits, with the test's event loop running, until the program holds no more sockets than it did before the
    // test's clients came (and `more`).
    bool SocketsBackWithin(int msecs, int more = 0) {
        return PumpUntil([&] { return OpenSockets(simulator.processId()) <= sockets_before + more; }, msecs);
    }

    std::array<TRawPty, 2> lines{TRawPty(TPtyMasterIo::Blocking), TRawPty(TPtyMasterIo::Blocking)};
    QTemporaryDir config_home;
    QProcess simulator;
    quint16 control_port = FreePort();
    std::unique_ptr<TMaster> master;
    std::unique_ptr<TProber> prober;
    qint64 memory_before = 0;
    int sockets_before = 0;
    std::chrono::steady_clock::time_point watched_from;
};

QByteArray Repeated(const QByteArray& frame, qsizetype bytes) {
    QByteArray unit;
    unit.reserve(bytes + frame.size());
    while (unit.size() < bytes) {
        unit += frame;
    }
    return unit;
}

} // namespace

// A socket that floods pings, proven or not, and reads nothing is closed at once (more than ten control frames in a
// second), one connection after the other for 3 s, and no pong piles up in the program.
TEST_F(TLiveFeedUnderAttack, APingFloodIsCutOffWhetherItsSocketProvedItselfOrNot) {
    const QByteArray pings = Repeated(Frame(9, QByteArray(125, 'p')), kFloodUnit);
    const std::vector<TFloodPlan> plans = {
        {"proven by its handshake", ProvenHandshake(control_port), pings, false, true},
        {"unproven", HandshakeBytes(control_port, THandshake()), pings, false, true},
    };
    std::vector<std::unique_ptr<TFlooder>> flooders;
    flooders.reserve(plans.size());
    for (const TFloodPlan& plan : plans) {
        flooders.push_back(std::make_unique<TFlooder>(control_port, plan, 3000));
    }
    for (const auto& flooder : flooders) {
        SCOPED_TRACE(flooder->plan.name);
        const TFloodSeen& seen = flooder->Join();
        std::printf("%s: %d connections, %d ended by the program, the longest %lld ms, %lld bytes of pings sent\n",
                    flooder->plan.name, seen.sessions, seen.ended_by_server, static_cast<long long>(seen.longest_msecs),
                    static_cast<long long>(seen.sent_bytes));
        EXPECT_GE(seen.ended_by_server, seen.sessions - 1); // the last may be cut short by the test's own end
        EXPECT_LT(seen.longest_msecs, 2000);
    }
    EXPECT_TRUE(SocketsBackWithin(3000));
    ExpectUnharmed();
}

// Sockets that never give their token and never read hold no place of a page: eight that burst 8 MiB of pings, then
// sixteen that ping five times a second, under the frame limits (a page would have a pong for each). A correct page
// gets in at once, and each of them is gone within its 5 s of proof and 1 s for its close.
TEST_F(TLiveFeedUnderAttack, SocketsThatNeverProveThemselvesLeaveAndAPageGetsIn) {
    constexpr int kBursting = kPlaces / 2;
    const QByteArray ping = Frame(9, QByteArray(125, 'p'));
    const QByteArray burst = Repeated(ping, qsizetype{8} * 1024 * 1024);
    std::vector<std::unique_ptr<TWire>> silent;
    for (int k = 0; k < kBursting + kPlaces; ++k) {
        silent.push_back(std::make_unique<TWire>(control_port, 4096));
        ASSERT_TRUE(silent.back()->Send(HandshakeBytes(control_port, THandshake())));
    }
    const TClock::time_point opened = TClock::now();
    std::atomic<bool> burst_sent{false};
    std::atomic<bool> stop{false};
    std::thread pinger([&] {
        for (int k = 0; k < kBursting; ++k) {
            silent[static_cast<std::size_t>(k)]->Send(burst, 2000);
        }
        burst_sent = true;
        while (!stop) {
            for (const auto& wire : silent) {
                wire->Send(ping, 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    PumpUntil([&] { return burst_sent.load(); }, kHangMsecs);
    TPage page(control_port);
    EXPECT_TRUE(PumpUntil([&] { return page.Followed(); }, 2000)) << page.socket.closeCode();
    EXPECT_TRUE(SocketsBackWithin(kProofMsecs + 1000 + 1500 - static_cast<int>(MsecsSince(opened)), 1))
        << OpenSockets(simulator.processId()) << " sockets, " << sockets_before << " before";
    std::printf("the silent sockets were gone %lld ms after they opened\n", static_cast<long long>(MsecsSince(opened)));
    stop = true;
    pinger.join();
    PumpFor(500);
    EXPECT_TRUE(page.Followed());
    for (const auto& wire : silent) {
        wire->Take();
        EXPECT_TRUE(wire->ended); // the program let it go
        EXPECT_EQ(wire->Seen().texts, 0);
    }
    ExpectUnharmed();
}

// Sixteen pages follow; each one more gets its 101 and the close 1013 and is gone at once, and nothing of it stays
// behind: the leak check of the sanitizer build judges it as the program ends, the memory here.
TEST_F(TLiveFeedUnderAttack, PagesTurnedAwayGetTheirCloseAndLeaveNothingBehind) {
    constexpr int kTurnedAway = 5000;
    std::vector<std::unique_ptr<TPage>> pages;
    pages.reserve(kPlaces);
    for (int k = 0; k < kPlaces; ++k) {
        pages.push_back(std::make_unique<TPage>(control_port));
    }
    ASSERT_TRUE(PumpUntil(
        [&] { return std::all_of(pages.begin(), pages.end(), [](const auto& page) { return page->Followed(); }); },
        5000));
    int with_close = 0;
    std::vector<int> other_codes;
    std::atomic<bool> done{false};
    // The pages follow in this thread's event loop while the ones turned away are refused on another.
    std::thread turned_away([&] {
        for (int k = 0; k < kTurnedAway && other_codes.size() < 10; ++k) {
            TWire wire(control_port);
            wire.Send(ProvenHandshake(control_port));
            wire.ReadUntil([&] { return wire.Seen().close_code != 0 || wire.ended; }, 2000);
            const int code = wire.Seen().close_code;
            if (code != 1013) {
                other_codes.push_back(code);
                continue;
            }
            ++with_close;
            wire.Send(CloseFrame(1013), 0);
            wire.ReadUntil([&] { return wire.ended; }, 2000); // the program ends the connection
        }
        done = true;
    });
    PumpUntil([&] { return done.load(); }, kHangMsecs);
    turned_away.join();
    PumpFor(1000); // the pages go on following
    EXPECT_EQ(with_close, kTurnedAway) << (other_codes.empty() ? 0 : other_codes.front());
    EXPECT_TRUE(std::all_of(pages.begin(), pages.end(), [](const auto& page) { return page->Followed(); }));
    EXPECT_TRUE(SocketsBackWithin(2000, kPlaces));
    ExpectUnharmed();
}

// Floods of frames, one connection after the other for 3 s: each connection is closed with 1008 within a second,
// and the control interface goes on answering within 50 ms.
TEST_F(TLiveFeedUnderAttack, FloodsOfFramesDoNotHoldUpTheControlInterface) {
    const QByteArray opening = ProvenHandshake(control_port);
    const std::vector<TFloodPlan> plans = {
        {"zero-length continuation frames", opening + Frame(1, "", false), Repeated(Frame(0, "", false), kFloodUnit),
         true, true},
        {"pings", opening, Repeated(Frame(9, ""), kFloodUnit), true, true},
    };
    for (const TFloodPlan& plan : plans) {
        SCOPED_TRACE(plan.name);
        TFlooder flooder(control_port, plan, 3000);
        const TFloodSeen& seen = flooder.Join();
        std::printf("%s: %d connections, %d ended by the program, the longest %lld ms, %lld bytes sent\n", plan.name,
                    seen.sessions, seen.ended_by_server, static_cast<long long>(seen.longest_msecs),
                    static_cast<long long>(seen.sent_bytes));
        EXPECT_GT(seen.sessions, 2);
        EXPECT_GE(seen.ended_by_server, seen.sessions - 1); // the last may be cut short by the test's own end
        EXPECT_LT(seen.longest_msecs, 1500);
        for (const int code : seen.close_codes) {
            EXPECT_EQ(code, 1008);
        }
    }
    EXPECT_TRUE(SocketsBackWithin(3000));
    ExpectUnharmed();
}

// What the protocol says of a wrong handshake or frame: a status line for a handshake refused, the close code for a
// frame.
TEST_F(TLiveFeedUnderAttack, WrongHandshakesAndFramesAreAnsweredByTheProtocol) {
    const QByteArray proven = ProvenHandshake(control_port);
    struct TCase {
        const char* name;
        QByteArray bytes;
        int status;
        int close_code; // when the status is 101
        bool pushed;    // the state came before the close
    };
    const std::vector<TCase> cases = {
        {"the token message unmasked", HandshakeBytes(control_port, THandshake()) + TokenMessage(kToken, false), 101,
         1002, false},
        {"an unmasked ping after the proof", proven + Frame(9, "", true, false), 101, 1002, true},
        {"a reserved bit", proven + Frame(1, "{}", true, true, 4), 101, 1002, true},
        {"a message over 4 KiB", proven + Frame(1, QByteArray(5000, ' ')), 101, 1009, true},
        {"a text that is not UTF-8", HandshakeBytes(control_port, THandshake()) + Frame(1, "\xff\xfe"), 101, 1007,
         false},
        {"a wrong token", HandshakeBytes(control_port, THandshake()) + TokenMessage("guess"), 101, 4401, false},
        {"a page that closes", proven + CloseFrame(1001), 101, 1001, true},
        {"a malformed key", HandshakeBytes(control_port, THandshake().With(&THandshake::key, "not a key")), 400, 0,
         false},
        {"a key of 15 bytes", HandshakeBytes(control_port, THandshake().With(&THandshake::key, "MTIzNDU2Nzg5MDEyMzQ1")),
         400, 0, false},
        {"no key", HandshakeBytes(control_port, THandshake().With(&THandshake::key, "")), 400, 0, false},
        {"no version", HandshakeBytes(control_port, THandshake().With(&THandshake::websocket_version, "")), 400, 0,
         false},
        {"version 8", HandshakeBytes(control_port, THandshake().With(&THandshake::websocket_version, "8")), 400, 0,
         false},
        {"HTTP/1.0", HandshakeBytes(control_port, THandshake().With(&THandshake::version, "HTTP/1.0")), 400, 0, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TWire wire(control_port);
        ASSERT_TRUE(wire.connected);
        wire.Send(c.bytes);
        // The program ends the connection after its answer, or after its close and the client's.
        wire.ReadUntil([&] { return wire.Seen().close_code != 0 || wire.ended; }, 3000);
        if (!wire.ended && wire.Seen().close_code != 0) {
            wire.Send(CloseFrame(wire.Seen().close_code), 0);
        }
        EXPECT_TRUE(wire.ReadUntil([&] { return wire.ended; }, 3000));
        const TServerSide seen = wire.Seen();
        EXPECT_EQ(seen.status, c.status) << wire.received.left(200).toStdString();
        EXPECT_EQ(seen.close_code, c.close_code);
        if (c.status == 101) {
            EXPECT_EQ(seen.texts > 0, c.pushed);
        } else {
            EXPECT_TRUE(wire.received.contains("\r\nConnection: close\r\n"));
        }
    }
    EXPECT_TRUE(SocketsBackWithin(3000));
    ExpectUnharmed();
}
