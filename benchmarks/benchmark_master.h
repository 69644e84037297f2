#pragma once

#include <chrono>
#include <cstdint>
#include <string>

using TBenchmarkClock = std::chrono::steady_clock;

// The outcome of one request.
struct TRoundTrip {
    bool complete = false;                // the expected number of bytes came back in time
    std::int64_t nanos = 0;               // from just before the write until the last byte was read
    TBenchmarkClock::time_point sent;     // just before the write
    TBenchmarkClock::time_point received; // when the last byte was read (or the time-out ran out)
    std::string reply;                    // what came back
};

// The master's side of one line, the master end of a pseudo-terminal opened blocking (TRawPty with
// TPtyMasterIo::Blocking): writes a request and waits for the whole reply with poll, on whatever thread measures.
class TBenchmarkMaster {
public:
    explicit TBenchmarkMaster(int master_fd) : fd(master_fd) {}

    // Writes the request, then reads until reply_size bytes came back or the time-out ran out. Judging the bytes
    // is the caller's business.
    TRoundTrip RoundTrip(const std::string& request, std::size_t reply_size, int timeout_msecs = 1000);
    // Reads and drops whatever arrives within the given time (after a lost reply).
    void Drain(int msecs);

private:
    void WriteAll(const std::string& bytes);

    int fd;
};

// The resident set size of this process in bytes.
std::int64_t ResidentBytes();
