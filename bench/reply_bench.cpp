// Reply benchmark: a master on the far end of a pseudo-terminal times request-to-reply round trips through a
// running module panel (its serial port, its module logic, its visible exchange log, the Qt event loop on the
// offscreen platform), then the same master against a libmodbus RTU slave on another pseudo-terminal. Prints
// one table with the ratios ours / peer and the resident size of the process as the exchange log fills.
//
//   reply_bench [--requests N] [--warmup N] [--long]
//
// --long adds the soak: requests through the panel up to 1 000 000 in all, every reply counted and checked
// byte for byte, and the resident size after 1 000 000.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QThread>

#include <modbus/modbus-version.h>
#include <unistd.h>

#include "app/panel/error_guard.h"
#include "app/panel/frame_simulator.h"
#include "bench/bench_master.h"
#include "bench/modbus_peer.h"
#include "bench/reply_stats.h"
#include "module/codec.h"

namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kAddress = 1;
constexpr std::uint64_t kFirstCheckpoint = 10000;
constexpr std::uint64_t kSoakRequests = 1000000;

struct TOptions {
    std::size_t requests = 10000;
    std::size_t warmup = 1000;
    bool soak = false;
};

// Every reply of a run, counted.
struct TTally {
    std::uint64_t sent = 0;
    std::uint64_t correct = 0;
    std::uint64_t wrong = 0;   // complete but not the expected bytes
    std::uint64_t missing = 0; // not complete within the time-out
};

struct TCaseRun {
    std::vector<std::int64_t> nanos;
    double wall_seconds = 0;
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

// Drives one line: runs requests, times them, counts every reply.
class TCaseRunner {
public:
    TCaseRunner(int master_fd, std::function<void()> after_request)
        : master(master_fd), after_request(std::move(after_request)) {}

    // Sends count requests made by make_request and checks each reply against expected. Times the run when
    // timed is set.
    TCaseRun Run(std::size_t count, const std::function<ByteString(std::uint64_t)>& make_request,
                 const ByteString& expected, bool timed, TTally& tally) {
        TCaseRun run;
        if (timed) {
            run.nanos.reserve(count);
        }
        const Clock::time_point start = Clock::now();
        for (std::size_t i = 0; i < count; ++i) {
            const TRoundTrip trip = master.RoundTrip(make_request(tally.sent), expected);
            ++tally.sent;
            if (!trip.complete) {
                ++tally.missing;
                // Let the module's assembly time-out discard what it holds before the next request.
                master.Drain(700);
            } else if (!trip.correct) {
                ++tally.wrong;
                master.Drain(700);
            } else {
                ++tally.correct;
                if (timed) {
                    run.nanos.push_back(trip.nanos);
                }
            }
            if (after_request) {
                after_request();
            }
        }
        run.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return run;
    }

private:
    TBenchMaster master;
    std::function<void()> after_request;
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
        std::fprintf(stderr, "usage: %s [--requests N] [--warmup N] [--long]\n", argv[0]);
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
    std::printf("%zu requests per case after %zu of warm-up%s\n\n", options.requests, options.warmup,
                options.soak ? "; soak to 1 000 000 requests through the panel" : "");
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
    const auto short_request = [](std::uint64_t n) {
        return ModuleRequest(0x30000000u + static_cast<std::uint32_t>(n));
    };
    const auto full_request = [](std::uint64_t n) {
        return "\x00"s + ModuleRequest(0x30000000u + static_cast<std::uint32_t>(n));
    };

    TTally short_tally;
    TTally full_tally;
    TTally soak_tally;
    TCaseRun short_run;
    TCaseRun full_run;
    std::string master_failure;
    std::thread ours_master([&] {
        try {
            TCaseRunner runner(ours_line.MasterFd(), checkpoint);
            runner.Run(options.warmup, short_request, short_reply, false, short_tally);
            short_run = runner.Run(options.requests, short_request, short_reply, true, short_tally);
            runner.Run(options.warmup, full_request, full_reply, false, full_tally);
            full_run = runner.Run(options.requests, full_request, full_reply, true, full_tally);
            if (options.soak) {
                // Short and full replies in turn until a million requests have gone through the panel.
                std::uint64_t n = 0;
                while (panel_requests < kSoakRequests) {
                    const bool full = (n++ & 1u) != 0;
                    runner.Run(1, full ? std::function<ByteString(std::uint64_t)>(full_request) : short_request,
                               full ? full_reply : short_reply, false, soak_tally);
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
    ours_master.join();
    const std::int64_t rss_end = ResidentBytes();
    if (!master_failure.empty()) {
        std::fprintf(stderr, "master failed: %s\n", master_failure.c_str());
        return 1;
    }
    panel.FlushProtocol();
    const int log_lines = panel.MemoProtocol->document()->blockCount();
    panel.Stop();

    // The peer: a libmodbus RTU slave on its own pseudo-terminal, the same master.
    TTally peer_tally;
    TCaseRun peer_run;
    {
        TBenchLine peer_line;
        TModbusPeer peer(peer_line.SlavePath());
        TCaseRunner runner(peer_line.MasterFd(), nullptr);
        const auto peer_request = [](std::uint64_t) { return TModbusPeer::Request(); };
        const ByteString peer_reply = TModbusPeer::ExpectedReply();
        runner.Run(options.warmup, peer_request, peer_reply, false, peer_tally);
        peer_run = runner.Run(options.requests, peer_request, peer_reply, true, peer_tally);
        peer.Stop();
    }

    const std::vector<TCaseStats> ours{
        Summarize("simulator, short reply", static_cast<int>(short_reply.size()), short_run.nanos,
                  short_run.wall_seconds),
        Summarize("simulator, full reply", static_cast<int>(full_reply.size()), full_run.nanos, full_run.wall_seconds),
    };
    const TCaseStats peer =
        Summarize("libmodbus RTU, 16 registers", static_cast<int>(TModbusPeer::ExpectedReply().size()), peer_run.nanos,
                  peer_run.wall_seconds);
    std::printf("%s\n", FormatTable(ours, peer).c_str());

    PrintTally("simulator, short reply:", short_tally);
    PrintTally("simulator, full reply:", full_tally);
    if (options.soak) {
        PrintTally("simulator, soak (short and full):", soak_tally);
    }
    PrintTally("libmodbus RTU:", peer_tally);
    std::printf("panel errors reported: %llu; exchange log lines held: %d\n\n",
                static_cast<unsigned long long>(panel_errors), log_lines);

    std::printf("resident size: %.1f MB with the panel started\n", Megabytes(rss_started));
    std::printf("               %.1f MB after %llu requests through the panel\n", Megabytes(rss_first),
                static_cast<unsigned long long>(kFirstCheckpoint));
    if (options.soak) {
        std::printf("               %.1f MB after %llu requests through the panel (growth %+.1f MB)\n",
                    Megabytes(rss_soak), static_cast<unsigned long long>(kSoakRequests),
                    Megabytes(rss_soak - rss_first));
    } else {
        std::printf("               %.1f MB after %llu requests through the panel (growth %+.1f MB)\n",
                    Megabytes(rss_end), static_cast<unsigned long long>(panel_requests),
                    Megabytes(rss_end - rss_first));
    }

    const bool all_correct = short_tally.correct == short_tally.sent && full_tally.correct == full_tally.sent &&
                             soak_tally.correct == soak_tally.sent && peer_tally.correct == peer_tally.sent;
    return all_correct && panel_errors == 0 ? 0 : 1;
}
