// Reply benchmark: a master on the far end of a pseudo-terminal times request-to-reply round trips through a
// running module panel (its serial port, its module logic, its visible exchange log, the Qt event loop on the
// offscreen platform) and, taking turns with it every 100 requests, through a libmodbus RTU slave on another
// pseudo-terminal. Prints one table with the ratios ours / peer and the resident size of the process as the
// exchange log fills.
//
//   reply_bench [--requests N] [--warmup N] [--long] [--no-pin]
//
// --long adds the soak: requests through the panel up to 1 000 000 in all, every reply counted and checked
// byte for byte, and the resident size after 1 000 000.
// --no-pin leaves the threads where the scheduler puts them (see TCpuPlacement).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QComboBox>

#include <modbus/modbus-version.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include "app/panel/error_guard.h"
#include "app/panel/frame_simulator.h"
#include "bench/bench_master.h"
#include "bench/cpu_placement.h"
#include "bench/modbus_peer.h"
#include "bench/reply_stats.h"
#include "module/codec.h"

namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kAddress = 1;
constexpr std::uint64_t kFirstCheckpoint = 10000;
constexpr std::uint64_t kSoakRequests = 1000000;
constexpr std::size_t kRoundRequests = 100;

struct TOptions {
    std::size_t requests = 10000;
    std::size_t warmup = 1000;
    bool soak = false;
    bool pin = true;
};

// Every reply of a run, counted.
struct TTally {
    std::uint64_t sent = 0;
    std::uint64_t correct = 0;
    std::uint64_t wrong = 0;   // complete but not the expected bytes
    std::uint64_t missing = 0; // not complete within the time-out
};

// The data block's measurement and phase segments: a module measuring 86.6 kW, 50 kvar, 100 V, 10 A at 50 Hz.
const ByteString kPrefix = "\xE9\x36\x0D\x00\x20\xA1\x07\x00\x10\x27\xA0\x86\x01\x00\x88\x13\xEC\x51"s;
const ByteString kMiddlefix = "\x00\x00\x18\x4B"s;

// A request with both status bits set and the master's clock, so that every answer also updates all three
// status rows.
ByteString ModuleRequest(std::uint32_t device_seconds) {
    ByteString request = IntToBin(kAddress, 3) + "\x19\x07\x03"s + IntToBin(device_seconds, 4);
    AddCRC(request);
    return request;
}

// The master's clock as a device time: seconds since 2000-01-01 00:00:00.
std::uint32_t MasterClock() {
    constexpr std::time_t kDeviceEpoch = 946684800; // 2000-01-01 00:00:00 UTC
    return static_cast<std::uint32_t>(std::time(nullptr) - kDeviceEpoch);
}

ByteString ShortReply() {
    ByteString reply = IntToBin(kAddress, 3) + "\x19\x02"s;
    AddCRC(reply);
    return reply;
}

// With both pulse rates zero the block is fixed: segments, zero pulse counts, no event record.
ByteString FullReply() {
    ByteString block = kPrefix + ByteString(4, '\0') + kMiddlefix;
    block.resize(36, '\0');
    ByteString reply = IntToBin(kAddress, 3) + "\x19\x26"s + block;
    AddCRC(reply);
    return reply;
}

std::optional<std::size_t> ParseCount(const char* text) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || value == 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(value);
}

bool ParseOptions(int argc, char** argv, TOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--long") {
            options.soak = true;
        } else if (arg == "--no-pin") {
            options.pin = false;
        } else if ((arg == "--requests" || arg == "--warmup") && i + 1 < argc) {
            const auto count = ParseCount(argv[++i]);
            if (!count) {
                return false;
            }
            (arg == "--requests" ? options.requests : options.warmup) = *count;
        } else {
            return false;
        }
    }
    return true;
}

double Megabytes(std::int64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

double ThreadCpuSeconds(clockid_t clock) {
    timespec spent{};
    clock_gettime(clock, &spent);
    return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) / 1e9;
}

// One measured case on one line: what the master sends, what it must get back, and what was measured.
class TCase {
public:
    using TMaker = std::function<ByteString(std::uint64_t)>;

    // make_request and make_expected give the n-th request and its reply.
    TCase(std::string name, int master_fd, clockid_t server_cpu, TMaker make_request, TMaker make_expected,
          std::function<void()> after_request = nullptr)
        : name(std::move(name)), master(master_fd), server_cpu(server_cpu), make_request(std::move(make_request)),
          make_expected(std::move(make_expected)), after_request(std::move(after_request)) {}

    // Sends count requests and checks every reply; times them when timed is set.
    void Run(std::size_t count, bool timed) {
        const Clock::time_point start = Clock::now();
        const double cpu_start = ThreadCpuSeconds(server_cpu);
        for (std::size_t i = 0; i < count; ++i) {
            const ByteString request = make_request(tally.sent);
            const ByteString expected = make_expected(tally.sent);
            reply_bytes = static_cast<int>(expected.size());
            const TRoundTrip trip = master.RoundTrip(request, expected);
            ++tally.sent;
            if (trip.correct) {
                ++tally.correct;
                if (timed) {
                    nanos.push_back(trip.nanos);
                }
            } else {
                ++(trip.complete ? tally.wrong : tally.missing);
                // Let the module's assembly time-out discard what it holds before the next request.
                master.Drain(700);
            }
            if (after_request) {
                after_request();
            }
        }
        if (timed) {
            wall_seconds += std::chrono::duration<double>(Clock::now() - start).count();
            server_cpu_seconds += ThreadCpuSeconds(server_cpu) - cpu_start;
        }
    }

    TCaseStats Stats() const { return Summarize(name, reply_bytes, nanos, wall_seconds, server_cpu_seconds); }
    const TTally& Tally() const { return tally; }

private:
    std::string name;
    TBenchMaster master;
    clockid_t server_cpu;
    TMaker make_request;
    TMaker make_expected;
    std::function<void()> after_request;
    TTally tally;
    int reply_bytes = 0;
    std::vector<std::int64_t> nanos;
    double wall_seconds = 0;
    double server_cpu_seconds = 0;
};

void PrintTally(const char* what, const TTally& tally) {
    std::printf("%-34s sent %llu, replies correct %llu, wrong %llu, missing %llu\n", what,
                static_cast<unsigned long long>(tally.sent), static_cast<unsigned long long>(tally.correct),
                static_cast<unsigned long long>(tally.wrong), static_cast<unsigned long long>(tally.missing));
}

} // namespace

int main(int argc, char** argv) {
    TOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--requests N] [--warmup N] [--long] [--no-pin]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    std::uint64_t panel_errors = 0;
    SetErrorSink([&panel_errors](QWidget*, const QString& text) {
        ++panel_errors;
        std::fprintf(stderr, "panel error: %s\n", text.toUtf8().constData());
    });

    char date[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    std::printf("reply_bench: %s, %ld cores, Qt %s (%s), libmodbus %s\n", date, ::sysconf(_SC_NPROCESSORS_ONLN),
                qVersion(), qgetenv("QT_QPA_PLATFORM").constData(), LIBMODBUS_VERSION_STRING);
    const TCpuPlacement placement = TCpuPlacement::Choose(options.pin);
    std::printf("%zu requests per case after %zu of warm-up%s\n%s\n\n", options.requests, options.warmup,
                options.soak ? "; soak to 1 000 000 requests through the panel" : "", placement.Describe().c_str());
    std::fflush(stdout);

    // Our module: a panel on a pseudo-terminal, shown, with its segments set and the pulse rates at zero.
    TBenchLine ours_line;
    TFrame_Simulator panel;
    panel.setWindowTitle(QStringLiteral("reply_bench"));
    panel.ComboPort->addItem(QString::fromStdString(ours_line.SlavePath()));
    panel.SetPrefix(kPrefix);
    panel.SetMiddlefix(kMiddlefix);
    panel.SetTm(0, 0);
    panel.Init();
    panel.show();
    panel.Start();
    const std::int64_t rss_started = ResidentBytes();

    std::uint64_t panel_requests = 0;
    std::int64_t rss_first = 0;
    std::int64_t rss_soak = 0;
    const auto checkpoint = [&] {
        ++panel_requests;
        if (panel_requests == kFirstCheckpoint) {
            rss_first = ResidentBytes();
        } else if (panel_requests == kSoakRequests) {
            rss_soak = ResidentBytes();
        }
    };

    const ByteString short_reply = ShortReply();
    const ByteString full_reply = FullReply();
    const auto short_request = [](std::uint64_t) { return ModuleRequest(MasterClock()); };
    const auto full_request = [](std::uint64_t) { return "\x00"s + ModuleRequest(MasterClock()); };

    // The peer: a libmodbus RTU slave on its own pseudo-terminal and thread.
    TBenchLine peer_line;
    TModbusPeer peer(peer_line.SlavePath());
    placement.PinServer(pthread_self());
    placement.PinServer(peer.ServerThread());

    clockid_t panel_cpu = CLOCK_THREAD_CPUTIME_ID;
    pthread_getcpuclockid(pthread_self(), &panel_cpu);
    const auto always = [](const ByteString& reply) { return [reply](std::uint64_t) { return reply; }; };
    TCase short_case("simulator, short reply", ours_line.MasterFd(), panel_cpu, short_request, always(short_reply),
                     checkpoint);
    TCase full_case("simulator, full reply", ours_line.MasterFd(), panel_cpu, full_request, always(full_reply),
                    checkpoint);
    TCase peer_case("libmodbus RTU, 16 registers", peer_line.MasterFd(), peer.ServerCpuClock(),
                    always(TModbusPeer::Request()), always(TModbusPeer::ExpectedReply()));
    // The soak sends short and full requests in turn.
    TCase soak_case(
        "simulator, soak", ours_line.MasterFd(), panel_cpu,
        [&](std::uint64_t n) { return (n & 1u) != 0 ? full_request(n) : short_request(n); },
        [&](std::uint64_t n) { return (n & 1u) != 0 ? full_reply : short_reply; }, checkpoint);

    // One master thread drives all three cases, in rounds, so that whatever else the machine does at the time
    // weighs on ours and on the peer alike.
    std::string master_failure;
    std::thread master_thread([&] {
        try {
            placement.PinMaster(pthread_self());
            for (TCase* c : {&short_case, &full_case, &peer_case}) {
                c->Run(options.warmup, false);
            }
            for (std::size_t done = 0; done < options.requests;) {
                const std::size_t block = std::min(kRoundRequests, options.requests - done);
                for (TCase* c : {&short_case, &full_case, &peer_case}) {
                    // The first request of a block pays for the master's change of line (another answering thread
                    // wakes, caches change over); untimed for every case alike, it would otherwise fall on
                    // whichever case follows the other line.
                    c->Run(1, false);
                    c->Run(block, true);
                }
                done += block;
            }
            if (options.soak) {
                // Short and full replies in turn until a million requests have gone through the panel.
                while (panel_requests < kSoakRequests) {
                    soak_case.Run(1, false);
                    if (panel_requests % 100000 == 0) {
                        std::fprintf(stderr, "soak: %llu requests\n", static_cast<unsigned long long>(panel_requests));
                    }
                }
            }
        } catch (const std::exception& error) {
            master_failure = error.what();
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    master_thread.join();
    peer.Stop();
    const std::int64_t rss_end = ResidentBytes();
    if (!master_failure.empty()) {
        std::fprintf(stderr, "master failed: %s\n", master_failure.c_str());
        return 1;
    }
    const auto log_lines = static_cast<int>(panel.ProtocolLines().size());
    panel.Stop();

    std::printf("%s\n", FormatTable({short_case.Stats(), full_case.Stats()}, peer_case.Stats()).c_str());
    PrintTally("simulator, short reply:", short_case.Tally());
    PrintTally("simulator, full reply:", full_case.Tally());
    if (options.soak) {
        PrintTally("simulator, soak (short and full):", soak_case.Tally());
    }
    PrintTally("libmodbus RTU:", peer_case.Tally());
    std::printf("panel errors reported: %llu; exchange log lines held: %d\n\n",
                static_cast<unsigned long long>(panel_errors), log_lines);

    std::printf("resident size: %.1f MB with the panel started\n", Megabytes(rss_started));
    if (panel_requests < kFirstCheckpoint) {
        std::printf("               %.1f MB after %llu requests through the panel\n", Megabytes(rss_end),
                    static_cast<unsigned long long>(panel_requests));
    } else {
        std::printf("               %.1f MB after %llu requests through the panel\n", Megabytes(rss_first),
                    static_cast<unsigned long long>(kFirstCheckpoint));
    }
    if (panel_requests > kFirstCheckpoint) {
        const std::uint64_t last = options.soak ? kSoakRequests : panel_requests;
        const std::int64_t rss_last = options.soak ? rss_soak : rss_end;
        std::printf("               %.1f MB after %llu requests through the panel (growth %+.1f MB)\n",
                    Megabytes(rss_last), static_cast<unsigned long long>(last), Megabytes(rss_last - rss_first));
    }

    bool all_correct = true;
    for (const TCase* c : {&short_case, &full_case, &soak_case, &peer_case}) {
        all_correct = all_correct && c->Tally().correct == c->Tally().sent;
    }
    return all_correct && panel_errors == 0 ? 0 : 1;
}
