// Rack benchmark: N programs without a window, as on a rack PC that runs many benches, each with its two modules on
// pseudo-terminals; one master polls every module every 100 ms with full replies. Prints the total CPU time all the
// programs spend per second of wall time and per request (from the scheduler's own figures,
// /proc/PID/task/*/schedstat), the resident size of one, and the round trips' p50, p99 and max.
//
//   rack_benchmark [--benches N] [--seconds S] [--program PATH]      (N = 16, S = 30 unless given)
//
// --program runs another build of the program without a window (an older one, to compare) in place of this tree's.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "benchmarks/benchmark_master.h"
#include "benchmarks/child_process.h"
#include "module/codec.h"
#include "module/frame_layout.h"
#include "tests/support/raw_pty.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollMsecs = 100;

struct TOptions {
    int benches = 16;
    int seconds = 30;
    std::string program = TALVEN_HEADLESS_PROGRAM;
};

// The options, or nothing after the usage went to the error output.
std::optional<TOptions> ReadOptions(int argc, char* argv[]) {
    TOptions options;
    for (int k = 1; k + 1 < argc; k += 2) {
        const std::string name = argv[k];
        const int value = std::atoi(argv[k + 1]);
        if (name == "--program" && argv[k + 1][0] != '\0') {
            options.program = argv[k + 1];
        } else if (name == "--benches" && value > 0) {
            options.benches = value;
        } else if (name == "--seconds" && value > 0) {
            options.seconds = value;
        } else {
            std::fprintf(stderr, "usage: rack_benchmark [--benches N] [--seconds S] [--program PATH]\n");
            return std::nullopt;
        }
    }
    return options;
}

// One program without a window and its two lines.
struct TBenchProcess {
    std::unique_ptr<TRawPty> lines[2];
    std::unique_ptr<TChildProcess> program;
};

double ResidentMegabytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

} // namespace

int main(int argc, char* argv[]) {
    const std::optional<TOptions> read = ReadOptions(argc, argv);
    if (!read) {
        return 2;
    }
    const TOptions& options = *read;
    // Each program gets settings of its own: a profile is held by one program at a time.
    char config_template[] = "/tmp/talven-rack-XXXXXX";
    const std::string config_root = ::mkdtemp(config_template);
    int programs = 0;

    std::vector<TBenchProcess> benches(static_cast<std::size_t>(options.benches));
    for (TBenchProcess& bench : benches) {
        bench.lines[0] = std::make_unique<TRawPty>(TPtyMasterIo::Blocking);
        bench.lines[1] = std::make_unique<TRawPty>(TPtyMasterIo::Blocking);
        bench.program = std::make_unique<TChildProcess>(std::vector<std::string>{options.program, "--port1",
                                                                                 bench.lines[0]->SlavePath(), "--port2",
                                                                                 bench.lines[1]->SlavePath()},
                                                        config_root + "/" + std::to_string(++programs));
    }

    // Every module answers before the measured time begins.
    std::uint32_t device_seconds = 1;
    for (TBenchProcess& bench : benches) {
        for (std::uint32_t module = 1; module <= 2; ++module) {
            TBenchmarkMaster master(bench.lines[module - 1]->MasterFd());
            bool answered = false;
            for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
                answered = master
                               .RoundTrip(BuildFullRequest(module, frame::kStatusGps, device_seconds),
                                          frame::kFullReplySize, 200)
                               .complete;
                if (!answered) {
                    master.Drain(600);
                }
            }
            if (!answered) {
                std::fprintf(stderr, "a program without a window did not answer on %s\n",
                             bench.lines[module - 1]->SlavePath().c_str());
                return 1;
            }
        }
    }

    std::vector<std::int64_t> cpu_before;
    cpu_before.reserve(benches.size());
    for (const TBenchProcess& bench : benches) {
        cpu_before.push_back(ProcessRunNanos(bench.program->Pid()));
    }
    const std::size_t modules = benches.size() * 2;
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(options.seconds);
    std::vector<double> round_trips_us;
    std::uint64_t missing = 0;
    // The modules take turns, spread evenly over each 100 ms, every one of them polled every 100 ms.
    for (std::uint64_t turn = 0;; ++turn) {
        const auto due = start + std::chrono::microseconds(static_cast<std::int64_t>(turn) * kPollMsecs * 1000 /
                                                           static_cast<std::int64_t>(modules));
        if (due >= end) {
            break;
        }
        std::this_thread::sleep_until(due);
        TBenchProcess& bench = benches[(turn % modules) / 2];
        const std::uint32_t module = static_cast<std::uint32_t>(turn % 2) + 1;
        TBenchmarkMaster master(bench.lines[module - 1]->MasterFd());
        ++device_seconds;
        const TRoundTrip trip =
            master.RoundTrip(BuildFullRequest(module, frame::kStatusGps, device_seconds), frame::kFullReplySize, 1000);
        if (trip.complete && CheckCRC(trip.reply)) {
            round_trips_us.push_back(static_cast<double>(trip.nanos) / 1000.0);
        } else {
            ++missing;
            master.Drain(600);
        }
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::int64_t cpu_nanos = 0;
    for (std::size_t k = 0; k < benches.size(); ++k) {
        cpu_nanos += ProcessRunNanos(benches[k].program->Pid()) - cpu_before[k];
    }
    const double cpu = static_cast<double>(cpu_nanos) / 1e9;
    const std::size_t requests = round_trips_us.size() + missing;
    const double resident = ResidentMegabytes(benches.front().program->Pid());

    std::printf("rack: %d programs without a window, %zu modules, each polled every %d ms with full replies, %.1f s\n",
                options.benches, modules, kPollMsecs, wall);
    std::printf("| requests | missing | p50 µs | p99 µs | max µs | CPU of all programs, %% of one core | CPU µs per "
                "request | resident MB of one |\n|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    std::printf("| %zu | %llu | %.1f | %.1f | %.1f | %.2f | %.1f | %.1f |\n", round_trips_us.size(),
                static_cast<unsigned long long>(missing), Percentile(round_trips_us, 0.50),
                Percentile(round_trips_us, 0.99), Percentile(round_trips_us, 1.0), 100.0 * cpu / wall,
                requests > 0 ? 1e6 * cpu / static_cast<double>(requests) : 0.0, resident);
    // The programs end with their objects: each is sent SIGTERM and waited for.
    return missing == 0 ? 0 : 1;
}
