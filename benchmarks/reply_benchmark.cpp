// Reply benchmark: a master on the far end of a pseudo-terminal times request-to-reply round trips through the
// module hosts as the window runs them (a TBench, each host on a thread of its own, started with the start-up
// network applied, no widget anywhere) and, taking turns with it every 100 requests, through a libmodbus RTU
// slave on another pseudo-terminal and through the floor of this machine (floor_responder, a C program that waits in
// read() and writes canned bytes back, as a process of its own). Prints one table with the ratios to the peer and
// to the floor, and the resident size of the process as the exchange log fills.
//
// Then the CPU per request at 10 Hz: the program without a window (a process of its own, both modules), the peer
// and the floor, each line polled 10 times a second as a bench polls, and the CPU time each spent per request, read
// from the scheduler's own figures (/proc/PID/task/*/schedstat).
//
// Then a line over the network beside a local one: a bench with module 1 on a pseudo-terminal and module 2
// listening on loopback (listen:0), a master on each taking turns with full requests; both are printed, and the
// ratio of the network line's round trip to the local one's.
//
// Then the busy window: a real TFormSimulator, shown on the offscreen platform, answers the master on module 1
// while an operator works it (TOperatorLoad: an Apply every 100 ms after a change of voltage, the exchange log
// box taking the whole log, scrolled and repainted, and once an error box left open for one second). Its round
// trips are set beside the idle ones: percentiles, round trips later than 5 ms, and the worst one while the
// error box was open.
//
//   reply_benchmark [--requests N] [--warmup N] [--long] [--no-pin] [--no-busy] [--busy-seconds N] [--log-dir DIR]
//                   [--page] [--rate-seconds N] [--program PATH]
//
// --long adds the soak: requests through the idle host up to 1 000 000 in all, every reply counted and checked,
// and the resident size after 1 000 000.
// --no-pin leaves the threads where the scheduler puts them (see TCpuPlacement).
// --no-busy leaves out the busy window (and Qt Widgets with it).
// --busy-seconds N runs the busy window for at least N seconds (5 unless given; the error box opens after 2).
// --log-dir DIR keeps the idle hosts' exchange logs in files in DIR (see TExchangeLogFiles), as the programs do with
// their --log-dir, so that the idle figures show what logging to disk costs a reply.
// --page has a web page follow the idle hosts all along (TPageFollower: the control server, its live feed over a
// WebSocket, and what the page fetches after each push), so that the idle figures show what a page costs a reply.
// --rate-seconds N polls at 10 Hz for N seconds (10 unless given).
// --program PATH polls another build of the program without a window at 10 Hz (an older one, to compare).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <modbus/modbus-version.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include "app/form_simulator.h"
#include "app/panel/frame_simulator.h"
#include "benchmarks/benchmark_master.h"
#include "benchmarks/child_process.h"
#include "benchmarks/cpu_placement.h"
#include "benchmarks/expected_replies.h"
#include "benchmarks/modbus_peer.h"
#include "benchmarks/operator_load.h"
#include "benchmarks/page_follower.h"
#include "benchmarks/reply_stats.h"
#include "module/codec.h"
#include "module/frame_layout.h"
#include "platform/error_guard.h"
#include "station/bench.h"
#include "station/log_files.h"
#include "station/mailbox.h"
#include "tests/support/raw_pty.h"

namespace {

using Clock = TBenchmarkClock;

constexpr std::uint64_t kFirstCheckpoint = 10000;
constexpr std::uint64_t kSoakRequests = 1000000;
constexpr std::size_t kRoundRequests = 100;
constexpr std::int64_t kLateNanos = 5000000; // 5 ms
constexpr double kBusyP99Ratio = 1.5;
// Requests carry both status bits and the master's clock, so that every answer also updates the status values.
constexpr unsigned char kBothStatusBits = frame::kStatusGps | frame::kStatusRtc;

struct TOptions {
    std::size_t requests = 10000;
    std::size_t warmup = 1000;
    bool soak = false;
    bool pin = true;
    bool busy = true;
    std::size_t busy_seconds = 5;
    std::string log_dir; // empty: no exchange log on disk
    bool page = false;
    std::size_t rate_seconds = 10;
    std::string program = TALVEN_HEADLESS_PROGRAM; // the program without a window polled at 10 Hz
};

// Every reply of a run, counted.
struct TTally {
    std::uint64_t sent = 0;
    std::uint64_t correct = 0;
    std::uint64_t wrong = 0;   // complete but not the expected bytes
    std::uint64_t missing = 0; // not complete within the time-out
};

// The master's clock as a device time: seconds since 2000-01-01 00:00:00.
std::uint32_t MasterClock() {
    constexpr std::time_t kDeviceEpoch = 946684800; // 2000-01-01 00:00:00 UTC
    return static_cast<std::uint32_t>(std::time(nullptr) - kDeviceEpoch);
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
        } else if (arg == "--no-busy") {
            options.busy = false;
        } else if (arg == "--page") {
            options.page = true;
        } else if (arg == "--log-dir" && i + 1 < argc && argv[i + 1][0] != '\0') {
            options.log_dir = argv[++i];
        } else if (arg == "--program" && i + 1 < argc && argv[i + 1][0] != '\0') {
            options.program = argv[++i];
        } else if ((arg == "--requests" || arg == "--warmup" || arg == "--busy-seconds" || arg == "--rate-seconds") &&
                   i + 1 < argc) {
            const auto count = ParseCount(argv[++i]);
            if (!count) {
                return false;
            }
            (arg == "--requests"       ? options.requests
             : arg == "--warmup"       ? options.warmup
             : arg == "--rate-seconds" ? options.rate_seconds
                                       : options.busy_seconds) = *count;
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

std::int64_t NanosOf(Clock::time_point moment) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(moment.time_since_epoch()).count();
}

// Takes a module's reports as a view would, reporting the errors among them.
void TakeErrors(TModuleOutbox& outbox) {
    for (const THostReport& report : outbox.TakeReports()) {
        if (report.error) {
            ReportError(nullptr, QString::fromStdString(*report.error));
        }
    }
}

// The thread a module runs on, asked from inside it.
pthread_t HostThread(TBench& bench, int module) {
    return reinterpret_cast<pthread_t>(bench.ModuleThreadId(module));
}

clockid_t CpuClock(pthread_t thread) {
    clockid_t clock = CLOCK_THREAD_CPUTIME_ID;
    pthread_getcpuclockid(thread, &clock);
    return clock;
}

// A kind of request and what its reply must be.
struct TRequestKind {
    std::function<ByteString()> request;
    TReplyCheck* check = nullptr;
};

TRequestKind ShortRequests(TModuleReplies& module) {
    const std::uint32_t address = module.Address();
    return {[address] { return BuildRequest(address, kBothStatusBits, MasterClock()); }, &module.Short()};
}

TRequestKind FullRequests(TModuleReplies& module) {
    const std::uint32_t address = module.Address();
    return {[address] { return BuildFullRequest(address, kBothStatusBits, MasterClock()); }, &module.Full()};
}

// One measured case on one line: what the master sends, how the replies are judged, and what was measured.
class TCase {
public:
    // The kinds of request are sent in turn: the n-th request is of kind n modulo their number.
    TCase(std::string case_name, int master_fd, clockid_t answering_cpu, std::vector<TRequestKind> request_kinds,
          std::function<void()> after_each = nullptr)
        : name(std::move(case_name)), master(master_fd), server_cpu(answering_cpu), kinds(std::move(request_kinds)),
          after_request(std::move(after_each)) {}

    // Sends count requests and checks every reply; times them when timed is set.
    void Run(std::size_t count, bool timed) {
        const Clock::time_point start = Clock::now();
        const double cpu_start = ThreadCpuSeconds(server_cpu);
        for (std::size_t i = 0; i < count; ++i) {
            const TRequestKind& kind = kinds[tally.sent % kinds.size()];
            const ByteString request = kind.request();
            reply_bytes = static_cast<int>(kind.check->ReplySize());
            const TRoundTrip trip = master.RoundTrip(request, kind.check->ReplySize());
            const bool correct = kind.check->Check(request, trip);
            ++tally.sent;
            if (keep_trips) {
                trips.push_back({NanosOf(trip.sent), trip.nanos});
            }
            if (correct) {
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

    // From now on every round trip, timed or not, is kept with the moment it began.
    void KeepTrips() { keep_trips = true; }

    TCaseStats Stats() const { return Summarize(name, reply_bytes, nanos, wall_seconds, server_cpu_seconds); }
    TLateFigures Late(std::int64_t span_from, std::int64_t span_to) const {
        return CountLate(trips, kLateNanos, span_from, span_to);
    }
    const TTally& Tally() const { return tally; }
    const std::string& Name() const { return name; }

private:
    std::string name;
    TBenchmarkMaster master;
    clockid_t server_cpu;
    std::vector<TRequestKind> kinds;
    std::function<void()> after_request;
    TTally tally;
    int reply_bytes = 0;
    std::vector<std::int64_t> nanos;
    bool keep_trips = false;
    std::vector<TTrip> trips;
    double wall_seconds = 0;
    double server_cpu_seconds = 0;
};

void PrintTally(const TCase& c) {
    const TTally& tally = c.Tally();
    std::printf("%-44s sent %llu, replies correct %llu, wrong %llu, missing %llu\n", (c.Name() + ":").c_str(),
                static_cast<unsigned long long>(tally.sent), static_cast<unsigned long long>(tally.correct),
                static_cast<unsigned long long>(tally.wrong), static_cast<unsigned long long>(tally.missing));
}

// Whether the host's counters agree with what the master sent and got; prints the differences when not.
bool PrintCounters(const char* what, const TModuleReplies& replies, const TModuleCounters& counted) {
    const std::string differences = replies.CompareCounters(counted);
    std::printf("%s: %s\n", what,
                differences.empty() ? "the host's counters agree with every request sent and every reply received"
                                    : ("counters differ: " + differences).c_str());
    return differences.empty();
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

std::string KernelRelease() {
    utsname name{};
    return ::uname(&name) == 0 ? name.release : "?";
}

// Runs the master on a thread of its own while the calling thread runs the Qt event loop; the loop ends when the
// master is done. Gives the master's failure, empty when none.
std::string RunMaster(QCoreApplication& app, const TCpuPlacement& placement, const std::function<void()>& work) {
    std::string failure;
    std::thread master_thread([&] {
        try {
            placement.PinMaster(pthread_self());
            work();
        } catch (const std::exception& error) {
            failure = error.what();
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    master_thread.join();
    return failure;
}

// Runs the given cases in turn, in blocks of kRoundRequests timed requests, as long as more(timed requests per
// case so far) holds.
void RunRounds(const std::vector<TCase*>& cases, std::size_t requests, const std::function<bool(std::size_t)>& more) {
    for (std::size_t done = 0; more(done);) {
        const std::size_t block = done < requests ? std::min(kRoundRequests, requests - done) : kRoundRequests;
        for (TCase* c : cases) {
            // The first request of a block pays for the master's change of line (another answering thread
            // wakes, caches change over); untimed for every case alike, it would otherwise fall on whichever
            // case follows the other line.
            c->Run(1, false);
            c->Run(block, true);
        }
        done += block;
    }
}

// The floor's reply: a full reply of module 1 with an empty data block, made once; the floor writes it unchanged.
std::string FloorReply() {
    ByteString reply = IntToBin(1, static_cast<int>(frame::kAddressSize));
    reply.push_back(frame::kFunctionCode);
    reply.push_back(static_cast<char>(frame::kFullReplyLength));
    reply.append(data_block::kSize, '\0');
    AddCRC(reply);
    return reply;
}

std::string Hex(const std::string& bytes) {
    std::string text;
    for (const char byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(byte));
        text += pair;
    }
    return text;
}

// Sends a request until a responder that is still starting answers it; false when none came within 10 s.
bool AwaitAnswer(int master_fd, const std::string& request, std::size_t reply_size) {
    TBenchmarkMaster master(master_fd);
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (master.RoundTrip(request, reply_size, 200).complete) {
            return true;
        }
        master.Drain(600);
    }
    return false;
}

// One line polled at 10 Hz: what is sent, what must come back, and the round trips.
struct TRateLine {
    int fd = -1;
    std::function<std::string()> request;
    std::function<bool(const std::string& reply)> correct;
    std::size_t reply_size = 0;
    std::vector<std::int64_t> nanos;
    std::uint64_t wrong = 0;
};

// A responder polled at 10 Hz on one or more lines, and how to read the CPU time it has run so far.
struct TRateResponder {
    std::string name;
    std::vector<TRateLine*> lines;
    std::function<std::int64_t()> run_nanos;
};

// Polls every line of every responder 10 times a second for the given time, the requests spread evenly over each
// 100 ms, and gives each responder's round trips and CPU time per request.
std::vector<TRateStats> RunAtRate(const std::vector<TRateResponder>& responders, std::size_t seconds) {
    std::vector<TRateLine*> lines;
    for (const TRateResponder& responder : responders) {
        lines.insert(lines.end(), responder.lines.begin(), responder.lines.end());
    }
    std::vector<std::int64_t> before;
    before.reserve(responders.size());
    for (const TRateResponder& responder : responders) {
        before.push_back(responder.run_nanos());
    }
    const auto start = Clock::now();
    const std::size_t turns = seconds * 10 * lines.size();
    for (std::size_t turn = 0; turn < turns; ++turn) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<std::int64_t>(turn) * 100000 /
                                                                        static_cast<std::int64_t>(lines.size())));
        TRateLine& line = *lines[turn % lines.size()];
        TBenchmarkMaster master(line.fd);
        const TRoundTrip trip = master.RoundTrip(line.request(), line.reply_size);
        if (trip.complete && line.correct(trip.reply)) {
            line.nanos.push_back(trip.nanos);
        } else {
            ++line.wrong;
            master.Drain(600);
        }
    }
    std::vector<TRateStats> rows;
    for (std::size_t k = 0; k < responders.size(); ++k) {
        std::vector<std::int64_t> nanos;
        std::uint64_t requests = 0;
        for (const TRateLine* line : responders[k].lines) {
            nanos.insert(nanos.end(), line->nanos.begin(), line->nanos.end());
            requests += line->nanos.size() + line->wrong;
        }
        const TCaseStats stats = Summarize(responders[k].name, 0, nanos, 0, 0);
        const double cpu_nanos = static_cast<double>(responders[k].run_nanos() - before[k]);
        rows.push_back({responders[k].name, stats.requests, stats.p50_us, stats.p99_us, stats.max_us,
                        requests > 0 ? cpu_nanos / 1000.0 / static_cast<double>(requests) : 0});
    }
    return rows;
}

} // namespace

// A master's socket connected to the port on loopback, Nagle off as a master that knows its line would have it; -1
// when the connection fails.
int ConnectToLoopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    const int no_delay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
    return fd;
}

// The round trips of full replies on a local line and on a listening network line of one bench, in rounds; none
// when the bench or the master failed (said on the error output).
std::optional<std::array<TCaseStats, 2>> MeasureListenLine(QCoreApplication& app, const TCpuPlacement& placement,
                                                           const TOptions& options) {
    TRawPty local_line(TPtyMasterIo::Blocking);
    int master_fd = -1;
    TBench bench(TBench::TThreads::Own);
    bench.Init();
    static_cast<void>(bench.Apply(StartUpInputs(".")));
    const Clock::time_point pulses_since = Clock::now();
    std::optional<TResult<void>> started;
    bench.Start({QString::fromStdString(local_line.SlavePath()), 1}, {QStringLiteral("listen:0"), 2},
                [&started](const TResult<void>& outcome) { started = outcome; });
    while (!started) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    if (!started->Ok()) {
        std::fprintf(stderr, "the bench on a listening line did not start: %s\n", started->Error().text.c_str());
        return std::nullopt;
    }
    const QString listening = bench.ModuleState(1).master_path;
    master_fd = ConnectToLoopback(static_cast<std::uint16_t>(listening.section(QLatin1Char(':'), -1).toUInt()));
    if (master_fd < 0) {
        std::fprintf(stderr, "no connection to the listening line %s\n", listening.toUtf8().constData());
        return std::nullopt;
    }
    TModuleReplies local_replies({bench.ModuleState(0)}, pulses_since);
    TModuleReplies network_replies({bench.ModuleState(1)}, pulses_since);
    std::array<pthread_t, 2> threads{HostThread(bench, 0), HostThread(bench, 1)};
    for (const pthread_t thread : threads) {
        placement.PinServer(thread);
    }
    TCase local_case("host on a pseudo-terminal, full reply", local_line.MasterFd(), CpuClock(threads[0]),
                     {FullRequests(local_replies)});
    TCase network_case("host on listen:, full reply", master_fd, CpuClock(threads[1]), {FullRequests(network_replies)});
    const std::string failure = RunMaster(app, placement, [&] {
        local_case.Run(options.warmup, false);
        network_case.Run(options.warmup, false);
        RunRounds({&local_case, &network_case}, options.requests,
                  [&](std::size_t done) { return done < options.requests; });
    });
    const bool correct = local_case.Tally().correct == local_case.Tally().sent &&
                         network_case.Tally().correct == network_case.Tally().sent;
    if (!failure.empty() || !correct) {
        PrintTally(local_case);
        PrintTally(network_case);
        std::fprintf(stderr, "the listening line's stage failed%s%s\n", failure.empty() ? "" : ": ", failure.c_str());
        ::close(master_fd);
        return std::nullopt;
    }
    ::close(master_fd); // the module tells of its master's going to no one: nothing takes this bench's reports
    return std::array<TCaseStats, 2>{local_case.Stats(), network_case.Stats()};
}

void PrintListenLine(const std::array<TCaseStats, 2>& stats) {
    const TCaseStats& local = stats[0];
    const TCaseStats& network = stats[1];
    std::printf("a line over the network beside a local one (one bench, full replies in turn)\n\n"
                "| line | p50 µs | p99 µs | max µs | requests/s | module CPU µs/request |\n"
                "|---|---|---|---|---|---|\n");
    for (const TCaseStats* row : {&local, &network}) {
        std::printf("| %s | %.1f | %.1f | %.1f | %.0f | %.1f |\n", row->name.c_str(), row->p50_us, row->p99_us,
                    row->max_us, row->per_second, row->server_cpu_us);
    }
    std::printf("\nlisten: / pseudo-terminal: p50 %.2f ×, p99 %.2f ×\n\n", network.p50_us / local.p50_us,
                network.p99_us / local.p99_us);
}

int main(int argc, char** argv) {
    TOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--requests N] [--warmup N] [--long] [--no-pin] [--no-busy] [--busy-seconds N] "
                     "[--log-dir DIR] [--page] [--rate-seconds N] [--program PATH]\n",
                     argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The busy window reads and saves the per-user settings: give it a store of its own, so that the operator's
    // settings stay as they are. QSettings reads XDG_CONFIG_HOME once per process, before any window is made.
    QTemporaryDir config_home;
    if (options.busy) {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_home.path()));
    }
    std::unique_ptr<QCoreApplication> app;
    if (options.busy) {
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    std::atomic<std::uint64_t> host_errors{0};
    SetErrorSink([&host_errors](QObject*, const QString& text) {
        ++host_errors;
        std::fprintf(stderr, "error reported: %s\n", text.toUtf8().constData());
    });

    char date[64];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc); // not gmtime: its result lies in a buffer shared by every thread
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", &utc);
    std::printf("reply_benchmark: %s, %ld cores, Linux %s, Qt %s (%s), libmodbus %s\n", date,
                ::sysconf(_SC_NPROCESSORS_ONLN), KernelRelease().c_str(), qVersion(),
                qgetenv("QT_QPA_PLATFORM").constData(), LIBMODBUS_VERSION_STRING);
    const TCpuPlacement placement = TCpuPlacement::Choose(options.pin);
    std::printf("%zu requests per case after %zu of warm-up%s%s%s%s\n%s\n\n", options.requests, options.warmup,
                options.soak ? "; soak to 1 000 000 requests through the idle host" : "",
                options.busy ? "; then the busy window" : "",
                options.log_dir.empty() ? "" : "; the idle hosts' exchange logs kept in ", options.log_dir.c_str(),
                placement.Describe().c_str());
    std::fflush(stdout);
    // The window's thread (this one) answers nothing itself but shares the answering threads' CPU: an operator's
    // load weighs on the module's side of the line, not on the master's. Threads made from here on start there.
    placement.PinServer(pthread_self());

    // Our modules, as the window runs them: a bench whose hosts run on threads of their own, started on two
    // pseudo-terminals with the start-up network applied. Nothing shows them.
    TRawPty ours_line(TPtyMasterIo::Blocking);
    TRawPty ours_line_2(TPtyMasterIo::Blocking); // module 2 listens too, on a line no one drives
    TBench bench(TBench::TThreads::Own);
    for (int k = 0; k < TBench::kModules; ++k) {
        // No view shows these hosts: their reports are taken here, as a view would take them, and their errors
        // reported.
        TModuleOutbox* outbox = &bench.Outbox(k);
        QObject::connect(
            outbox, &TModuleOutbox::ReportsWaiting, app.get(), [outbox] { TakeErrors(*outbox); }, Qt::QueuedConnection);
    }
    if (!options.log_dir.empty()) {
        if (const TResult<void> kept = bench.SetLogFolder(QString::fromLocal8Bit(options.log_dir.c_str())); !kept) {
            std::fprintf(stderr, "%s\n", kept.Error().text.c_str());
            return 2;
        }
    }
    bench.Init();
    const TApplyResult applied = bench.Apply(StartUpInputs("."));
    if (!applied.error.empty()) {
        std::fprintf(stderr, "the start-up network does not compute: %s\n", applied.error.c_str());
        return 1;
    }
    const Clock::time_point idle_pulses_since = Clock::now();
    std::optional<TResult<void>> started;
    bench.Start({QString::fromStdString(ours_line.SlavePath()), 1},
                {QString::fromStdString(ours_line_2.SlavePath()), 2},
                [&started](const TResult<void>& outcome) { started = outcome; });
    while (!started) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    if (!started->Ok()) {
        std::fprintf(stderr, "our modules did not start: %s\n", started->Error().text.c_str());
        return 1;
    }
    TModuleReplies idle_replies({bench.ModuleState(0)}, idle_pulses_since);
    std::unique_ptr<TPageFollower> page;
    if (options.page) {
        page = std::make_unique<TPageFollower>(
            bench, std::array<QString, TBench::kModules>{QString::fromStdString(ours_line.SlavePath()),
                                                         QString::fromStdString(ours_line_2.SlavePath())});
    }
    const pthread_t idle_host_thread = HostThread(bench, 0);
    placement.PinServer(idle_host_thread);
    placement.PinServer(HostThread(bench, 1));
    const clockid_t idle_host_cpu = CpuClock(idle_host_thread);
    const std::int64_t rss_started = ResidentBytes();

    std::uint64_t host_requests = 0;
    std::int64_t rss_first = 0;
    std::int64_t rss_soak = 0;
    const auto checkpoint = [&] {
        ++host_requests;
        if (host_requests == kFirstCheckpoint) {
            rss_first = ResidentBytes();
        } else if (host_requests == kSoakRequests) {
            rss_soak = ResidentBytes();
        }
    };

    // The peer: a libmodbus RTU slave on its own pseudo-terminal and thread.
    TRawPty peer_line(TPtyMasterIo::Blocking);
    TModbusPeer peer(peer_line.SlavePath());
    placement.PinServer(peer.ServerThread());
    TExactReply peer_reply(TModbusPeer::ExpectedReply());
    const TRequestKind peer_requests{[] { return TModbusPeer::Request(); }, &peer_reply};

    // The floor: a C program on its own pseudo-terminal, in a process of its own, answering a full request with 43
    // canned bytes.
    TRawPty floor_line(TPtyMasterIo::Blocking);
    const std::string floor_request = BuildFullRequest(1, kBothStatusBits, 0);
    TExactReply floor_reply(FloorReply());
    TChildProcess floor(
        {TALVEN_FLOOR_PROGRAM, floor_line.SlavePath(), std::to_string(floor_request.size()), Hex(FloorReply())}, {},
        placement.pinned ? placement.server_cpu : -1);
    if (!AwaitAnswer(floor_line.MasterFd(), floor_request, floor_reply.ReplySize())) {
        std::fprintf(stderr, "the floor program did not answer\n");
        return 1;
    }
    clockid_t floor_cpu = CLOCK_PROCESS_CPUTIME_ID;
    clock_getcpuclockid(floor.Pid(), &floor_cpu);
    const TRequestKind floor_requests{[&floor_request] { return ByteString(floor_request); }, &floor_reply};

    TCase short_case("host, short reply", ours_line.MasterFd(), idle_host_cpu, {ShortRequests(idle_replies)},
                     checkpoint);
    TCase full_case("host, full reply", ours_line.MasterFd(), idle_host_cpu, {FullRequests(idle_replies)}, checkpoint);
    TCase peer_case("libmodbus RTU, 16 registers", peer_line.MasterFd(), peer.ServerCpuClock(), {peer_requests});
    TCase floor_case("floor: C program in read()", floor_line.MasterFd(), floor_cpu, {floor_requests});
    // The soak sends short and full requests in turn.
    TCase soak_case("host, soak (short and full)", ours_line.MasterFd(), idle_host_cpu,
                    {ShortRequests(idle_replies), FullRequests(idle_replies)}, checkpoint);

    // One master thread drives all three cases, in rounds, so that whatever else the machine does at the time
    // weighs on ours and on the peer alike.
    std::string master_failure = RunMaster(*app, placement, [&] {
        for (TCase* c : {&short_case, &full_case, &peer_case, &floor_case}) {
            c->Run(options.warmup, false);
        }
        RunRounds({&short_case, &full_case, &peer_case, &floor_case}, options.requests,
                  [&](std::size_t done) { return done < options.requests; });
        if (options.soak) {
            // Short and full replies in turn until a million requests have gone through the host.
            while (host_requests < kSoakRequests) {
                soak_case.Run(1, false);
                if (host_requests % 100000 == 0) {
                    std::fprintf(stderr, "soak: %llu requests\n", static_cast<unsigned long long>(host_requests));
                }
            }
        }
    });
    const std::int64_t rss_idle_end = ResidentBytes();
    if (page) {
        std::printf("a web page followed the idle hosts: %llu pushes over its WebSocket, %llu requests after them%s\n",
                    static_cast<unsigned long long>(page->Pushes()), static_cast<unsigned long long>(page->Fetches()),
                    page->Following() ? "" : " (the WebSocket had closed)");
    }
    const std::uint64_t idle_requests = host_requests;
    if (!master_failure.empty()) {
        std::fprintf(stderr, "master failed: %s\n", master_failure.c_str());
        return 1;
    }
    const std::optional<std::array<TCaseStats, 2>> listen_line = MeasureListenLine(*app, placement, options);
    if (!listen_line) {
        return 1;
    }

    // At a bench's pace: the program without a window (both modules), the peer and the floor, 10 Hz on each line.
    std::vector<TRateStats> rate_rows;
    {
        TRawPty program_lines[2] = {TRawPty(TPtyMasterIo::Blocking), TRawPty(TPtyMasterIo::Blocking)};
        TChildProcess program(
            {options.program, "--port1", program_lines[0].SlavePath(), "--port2", program_lines[1].SlavePath()},
            config_home.path().toStdString(), placement.pinned ? placement.server_cpu : -1);
        std::uint32_t device_seconds = 1;
        TRateLine program_line[2];
        for (std::uint32_t module = 1; module <= 2; ++module) {
            TRateLine& line = program_line[module - 1];
            line.fd = program_lines[module - 1].MasterFd();
            line.request = [module, &device_seconds] {
                return BuildFullRequest(module, kBothStatusBits, ++device_seconds);
            };
            line.correct = [](const std::string& reply) { return CheckCRC(reply); };
            line.reply_size = frame::kFullReplySize;
            if (!AwaitAnswer(line.fd, line.request(), line.reply_size)) {
                std::fprintf(stderr, "the program without a window did not answer on %s\n",
                             program_lines[module - 1].SlavePath().c_str());
                return 1;
            }
        }
        TRateLine peer_rate{peer_line.MasterFd(),
                            [] { return TModbusPeer::Request(); },
                            [](const std::string& reply) { return reply == TModbusPeer::ExpectedReply(); },
                            TModbusPeer::ExpectedReply().size(),
                            {},
                            0};
        TRateLine floor_rate{floor_line.MasterFd(),
                             [&floor_request] { return ByteString(floor_request); },
                             [](const std::string& reply) { return reply == FloorReply(); },
                             FloorReply().size(),
                             {},
                             0};
        const pid_t program_pid = program.Pid();
        const pid_t floor_pid = floor.Pid();
        const pid_t peer_tid = peer.ServerTid();
        // The lines take turns 25 ms apart: ours module 1, ours module 2, the peer, the floor.
        const std::vector<TRateResponder> responders = {
            {"ours: the program without a window",
             {&program_line[0], &program_line[1]},
             [program_pid] { return ProcessRunNanos(program_pid); }},
            {"peer: libmodbus RTU (its thread)",
             {&peer_rate},
             [peer_tid] { return ThreadRunNanos(::getpid(), peer_tid); }},
            {"floor: C program in read()", {&floor_rate}, [floor_pid] { return ProcessRunNanos(floor_pid); }},
        };
        master_failure = RunMaster(*app, placement, [&] { rate_rows = RunAtRate(responders, options.rate_seconds); });
        if (!master_failure.empty()) {
            std::fprintf(stderr, "master failed: %s\n", master_failure.c_str());
            return 1;
        }
        for (const TRateLine* line : {&program_line[0], &program_line[1], &peer_rate, &floor_rate}) {
            if (line->wrong > 0) {
                std::fprintf(stderr, "%llu replies at 10 Hz were missing or wrong\n",
                             static_cast<unsigned long long>(line->wrong));
                return 1;
            }
        }
    }

    // The busy window: the program's own window, shown, its bench answering on two more pseudo-terminals.
    std::unique_ptr<TFormSimulator> form;
    std::unique_ptr<TOperatorLoad> load;
    std::unique_ptr<TModuleReplies> busy_replies;
    TRawPty busy_line(TPtyMasterIo::Blocking);
    TRawPty busy_line_2(TPtyMasterIo::Blocking);
    std::vector<std::unique_ptr<TCase>> busy_cases;
    std::int64_t rss_busy_end = 0;
    if (options.busy) {
        form = std::make_unique<TFormSimulator>();
        form->show();
        form->Widgets().Frame_Simulator_1->RestorePort(QString::fromStdString(busy_line.SlavePath()));
        form->Widgets().Frame_Simulator_2->RestorePort(QString::fromStdString(busy_line_2.SlavePath()));
        const Clock::time_point busy_pulses_since = Clock::now();
        form->Widgets().BtnStart->click();
        if (!form->Bench().Running()) {
            std::fprintf(stderr, "the window's modules did not start\n");
            return 1;
        }
        for (int k = 0; k < TBench::kModules; ++k) {
            placement.PinServer(HostThread(form->Bench(), k));
        }
        // The two states the operator switches module 1 between, as the module holds them after each Apply.
        load = std::make_unique<TOperatorLoad>(*form);
        load->SetVoltage(true);
        load->Apply();
        const TModuleState second_state = form->Bench().ModuleState(0);
        load->SetVoltage(false);
        load->Apply();
        const TModuleState first_state = form->Bench().ModuleState(0);
        if (first_state.prefix == second_state.prefix) {
            std::fprintf(stderr, "the two voltages give module 1 the same measurement\n");
            return 1;
        }
        busy_replies =
            std::make_unique<TModuleReplies>(std::vector<TModuleState>{first_state, second_state}, busy_pulses_since);

        const clockid_t busy_host_cpu = CpuClock(HostThread(form->Bench(), 0));
        busy_cases.push_back(std::make_unique<TCase>("busy window, short reply", busy_line.MasterFd(), busy_host_cpu,
                                                     std::vector<TRequestKind>{ShortRequests(*busy_replies)}));
        busy_cases.push_back(std::make_unique<TCase>("busy window, full reply", busy_line.MasterFd(), busy_host_cpu,
                                                     std::vector<TRequestKind>{FullRequests(*busy_replies)}));
        // Beside it, in the same rounds: the host without any window, and the peer, under the same load.
        busy_cases.push_back(std::make_unique<TCase>("beside it: host, short reply", ours_line.MasterFd(),
                                                     idle_host_cpu,
                                                     std::vector<TRequestKind>{ShortRequests(idle_replies)}));
        busy_cases.push_back(std::make_unique<TCase>("beside it: libmodbus RTU", peer_line.MasterFd(),
                                                     peer.ServerCpuClock(), std::vector<TRequestKind>{peer_requests}));
        std::vector<TCase*> cases;
        cases.reserve(busy_cases.size());
        for (const auto& c : busy_cases) {
            cases.push_back(c.get());
        }

        master_failure = RunMaster(*app, placement, [&] {
            for (TCase* c : cases) {
                c->Run(options.warmup, false);
                c->KeepTrips();
            }
            load->Start();
            const Clock::time_point load_start = Clock::now();
            const auto busy_for = std::chrono::seconds(options.busy_seconds);
            RunRounds(cases, options.requests, [&](std::size_t done) {
                const auto elapsed = Clock::now() - load_start;
                if (elapsed > busy_for + std::chrono::seconds(60)) {
                    return false; // the error box never came and went: report what there is
                }
                return done < options.requests || elapsed < busy_for || !load->BoxDone();
            });
            load->Stop();
        });
        rss_busy_end = ResidentBytes();
        if (!master_failure.empty()) {
            std::fprintf(stderr, "master failed: %s\n", master_failure.c_str());
            return 1;
        }
    }
    peer.Stop();

    std::printf("%s\n",
                FormatTable({short_case.Stats(), full_case.Stats()}, peer_case.Stats(), floor_case.Stats()).c_str());
    std::printf("CPU per request at 10 Hz, %zu s (every line polled 10 times a second with full requests; CPU from "
                "/proc/PID/task/*/schedstat)\n\n%s\n",
                options.rate_seconds, FormatRateTable(rate_rows).c_str());
    PrintListenLine(*listen_line);
    std::vector<const TCase*> all_cases = {&short_case, &full_case};
    if (options.soak) {
        all_cases.push_back(&soak_case);
    }
    all_cases.push_back(&peer_case);
    all_cases.push_back(&floor_case);
    for (const auto& c : busy_cases) {
        all_cases.push_back(c.get());
    }
    bool all_correct = true;
    for (const TCase* c : all_cases) {
        PrintTally(*c);
        all_correct = all_correct && c->Tally().correct == c->Tally().sent;
    }
    const TModuleState idle_state = bench.ModuleState(0);
    bool counters_agree = PrintCounters("host", idle_replies, idle_state.counters);
    if (busy_replies) {
        counters_agree =
            PrintCounters("busy window", *busy_replies, form->Bench().ModuleState(0).counters) && counters_agree;
    }
    std::printf(
        "errors reported: %llu; exchange log lines held by the host: %llu\n\n",
        static_cast<unsigned long long>(host_errors.load()),
        static_cast<unsigned long long>(std::min<std::uint64_t>(idle_state.line_count, TModuleOutbox::kLogLineLimit)));

    std::printf("resident size: %.1f MB with the hosts started\n", Megabytes(rss_started));
    if (idle_requests < kFirstCheckpoint) {
        std::printf("               %.1f MB after %llu requests through the host\n", Megabytes(rss_idle_end),
                    static_cast<unsigned long long>(idle_requests));
    } else {
        std::printf("               %.1f MB after %llu requests through the host\n", Megabytes(rss_first),
                    static_cast<unsigned long long>(kFirstCheckpoint));
    }
    if (idle_requests > kFirstCheckpoint) {
        const std::uint64_t last = options.soak ? kSoakRequests : idle_requests;
        const std::int64_t rss_last = options.soak ? rss_soak : rss_idle_end;
        std::printf("               %.1f MB after %llu requests through the host (growth %+.1f MB)\n",
                    Megabytes(rss_last), static_cast<unsigned long long>(last), Megabytes(rss_last - rss_first));
    }
    if (options.busy) {
        std::printf("               %.1f MB after the busy window\n", Megabytes(rss_busy_end));
    }

    if (options.busy) {
        const TOperatorLoad::TFigures& figures = load->Figures();
        const std::int64_t box_from = load->BoxOpenedNanos();
        const std::int64_t box_to = load->BoxClosedNanos();
        const TCaseStats idle_short = short_case.Stats();
        const TCaseStats idle_full = full_case.Stats();
        const TCaseStats idle_peer = peer_case.Stats();
        const TCaseStats* idle_of[] = {&idle_short, &idle_full, &idle_short, &idle_peer};
        std::vector<TBusyRow> rows;
        for (std::size_t k = 0; k < busy_cases.size(); ++k) {
            rows.push_back({busy_cases[k]->Stats(), busy_cases[k]->Late(box_from, box_to), *idle_of[k]});
        }
        std::printf("\nbusy window, %.1f s: ratios to the idle host above (to the peer above for the peer)\n\n%s\n",
                    figures.seconds, FormatBusyTable(rows, static_cast<double>(kLateNanos) / 1e6).c_str());
        std::printf("operator: %d ticks, %zu of them timed: %.1f ms median, %.1f ms at most; the log box held the "
                    "whole log at %d ticks (up to %d lines); %d Apply failures; the window's thread busy %.0f %% "
                    "of the run\n",
                    figures.ticks, figures.tick_msecs.size(), Percentile(figures.tick_msecs, 0.5),
                    Percentile(figures.tick_msecs, 1.0), figures.whole_log_shows, figures.most_lines,
                    figures.apply_failures, figures.seconds > 0 ? 100.0 * figures.ui_cpu_seconds / figures.seconds : 0);
        if (load->BoxDone()) {
            std::printf("error box open for %.3f s\n", static_cast<double>(box_to - box_from) / 1e9);
        } else {
            std::printf("error box: not opened within the run\n");
        }
        // The figures we aim at, set beside what was measured; the run's outcome does not depend on them.
        std::printf("\naims:\n");
        for (std::size_t k = 0; k < 2; ++k) {
            const TBusyRow& row = rows[k];
            const double ratio = row.busy.p99_us / row.idle.p99_us;
            std::printf("  %s: p99 %.2f × idle (aim ≤ %.1f: %s); max %.1f µs (aim < %.0f µs: %s); while the box was "
                        "open %zu round trips, %zu later than %.0f ms, worst %.1f µs (aim none later: %s)\n",
                        row.busy.name.c_str(), ratio, kBusyP99Ratio, ratio <= kBusyP99Ratio ? "met" : "missed",
                        row.busy.max_us, kLateNanos / 1e3, row.busy.max_us < kLateNanos / 1e3 ? "met" : "missed",
                        row.late.in_span, row.late.late_in_span, kLateNanos / 1e6, row.late.worst_in_span_us,
                        row.late.late_in_span == 0 && load->BoxDone() ? "met" : "missed");
        }
        std::printf("\n");
    }
    load.reset();
    form.reset();
    return all_correct && counters_agree && host_errors == 0 ? 0 : 1;
}
