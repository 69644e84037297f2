// Rack benchmark: N programs without a window, as on a rack PC that runs many benches, each with its two modules on
// pseudo-terminals; one master polls every module every 100 ms with full replies. Prints the total CPU time all the
// programs spend per second of wall time, the resident size of one, and the round trips' p50, p99 and max.
//
//   rack_benchmark [--benches N] [--seconds S]      (N = 16, S = 30 unless given)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "benchmarks/benchmark_master.h"
#include "module/codec.h"
#include "module/frame_layout.h"
#include "tests/support/raw_pty.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollMsecs = 100;

struct TOptions {
    int benches = 16;
    int seconds = 30;
};

// The options, or nothing after the usage went to the error output.
std::optional<TOptions> ReadOptions(int argc, char* argv[]) {
    TOptions options;
    for (int k = 1; k + 1 < argc; k += 2) {
        const std::string name = argv[k];
        const int value = std::atoi(argv[k + 1]);
        if (name == "--benches" && value > 0) {
            options.benches = value;
        } else if (name == "--seconds" && value > 0) {
            options.seconds = value;
        } else {
            std::fprintf(stderr, "usage: rack_benchmark [--benches N] [--seconds S]\n");
            return std::nullopt;
        }
    }
    return options;
}

// One program without a window and its two lines.
struct TBenchProcess {
    pid_t pid = -1;
    std::unique_ptr<TRawPty> lines[2];
};

// The programs' environment: this process's own, with their settings in a folder of their own.
std::vector<std::string> ProgramEnvironment(const std::string& config_home) {
    const std::string_view setting = "XDG_CONFIG_HOME=";
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with(setting)) {
            environment.emplace_back(*entry);
        }
    }
    environment.push_back(std::string(setting) + config_home);
    return environment;
}

// The texts as exec takes them: pointers into the strings, a null pointer last.
std::vector<char*> ExecList(const std::vector<std::string>& texts) {
    std::vector<char*> list;
    list.reserve(texts.size() + 1);
    for (const std::string& text : texts) {
        list.push_back(const_cast<char*>(text.c_str()));
    }
    list.push_back(nullptr);
    return list;
}

// Everything the child needs is made before the fork: between fork and exec it only points its output elsewhere.
pid_t StartProgram(const std::string& program, const std::string& port_1, const std::string& port_2,
                   const std::vector<std::string>& environment) {
    const std::vector<std::string> argument_texts{program, "--port1", port_1, "--port2", port_2};
    const std::vector<char*> arguments = ExecList(argument_texts);
    const std::vector<char*> variables = ExecList(environment);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout); // the exchange log is not what is measured
        ::execve(program.c_str(), arguments.data(), variables.data());
        std::_Exit(127);
    }
    return pid;
}

// User and system CPU time of a process so far, in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int k = 3; k <= 15 && fields >> field; ++k) {
        if (k == 14) {
            utime = std::stoull(field);
        } else if (k == 15) {
            stime = std::stoull(field);
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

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
    const std::string program = TALVEN_HEADLESS_PROGRAM;
    char config_template[] = "/tmp/talven-rack-XXXXXX";
    const std::vector<std::string> environment = ProgramEnvironment(::mkdtemp(config_template));

    std::vector<TBenchProcess> benches(static_cast<std::size_t>(options.benches));
    for (TBenchProcess& bench : benches) {
        bench.lines[0] = std::make_unique<TRawPty>(TPtyMasterIo::Blocking);
        bench.lines[1] = std::make_unique<TRawPty>(TPtyMasterIo::Blocking);
        bench.pid = StartProgram(program, bench.lines[0]->SlavePath(), bench.lines[1]->SlavePath(), environment);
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

    std::vector<double> cpu_before;
    cpu_before.reserve(benches.size());
    for (const TBenchProcess& bench : benches) {
        cpu_before.push_back(CpuSeconds(bench.pid));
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
    double cpu = 0;
    for (std::size_t k = 0; k < benches.size(); ++k) {
        cpu += CpuSeconds(benches[k].pid) - cpu_before[k];
    }
    const double resident = ResidentMegabytes(benches.front().pid);

    std::printf("rack: %d programs without a window, %zu modules, each polled every %d ms with full replies, %.1f s\n",
                options.benches, modules, kPollMsecs, wall);
    std::printf("| requests | missing | p50 µs | p99 µs | max µs | CPU of all programs, %% of one core | resident MB "
                "of one |\n|---:|---:|---:|---:|---:|---:|---:|\n");
    std::printf("| %zu | %llu | %.1f | %.1f | %.1f | %.2f | %.1f |\n", round_trips_us.size(),
                static_cast<unsigned long long>(missing), Percentile(round_trips_us, 0.50),
                Percentile(round_trips_us, 0.99), Percentile(round_trips_us, 1.0), 100.0 * cpu / wall, resident);

    for (const TBenchProcess& bench : benches) {
        ::kill(bench.pid, SIGTERM);
    }
    for (const TBenchProcess& bench : benches) {
        ::waitpid(bench.pid, nullptr, 0);
    }
    return missing == 0 ? 0 : 1;
}
