/*
 * Times request and reply exchanges over a file descriptor and reads the process's own memory use.
 * RoundTrip sends through WriteAll, then alternates poll and read until the reply is full or the
 * deadline passes. A time-out is reported in the result, while a failing system call is thrown as
 * a system_error. After an incomplete reply, Drain can empty the line so that late bytes are not
 * taken for the next answer.
 */
#include "benchmarks/benchmark_master.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include <poll.h>
#include <unistd.h>

namespace {

using Clock = TBenchmarkClock;

// "what: the system's reason", without strerror's buffer shared by every thread.
std::system_error SystemError(const std::string& what) {
    // Call this directly after the failing call, since later library calls may overwrite errno.
    return {errno, std::generic_category(), what};
}

} // namespace

void TBenchmarkMaster::WriteAll(const std::string& bytes) {
    std::size_t done = 0;
    // A write may take only part of the bytes, so each pass goes on from where the last one
    // stopped.
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw SystemError("write to the pseudo-terminal master");
        }
        done += static_cast<std::size_t>(written);
    }
}

TRoundTrip TBenchmarkMaster::RoundTrip(const std::string& request, std::size_t reply_size, int timeout_msecs) {
    TRoundTrip result;
    result.reply.reserve(reply_size);
    const Clock::time_point start = Clock::now();
    // The deadline counts from before the write, so time spent blocked in WriteAll uses up the
    // same allowance.
    const Clock::time_point deadline = start + std::chrono::milliseconds(timeout_msecs);
    WriteAll(request);
    char buffer[256];
    while (result.reply.size() < reply_size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 0) {
            break;
        }
        pollfd readable{fd, POLLIN, 0};
        // The cast above drops fractions: 0.4 ms left becomes 0, and poll with 0 would spin.
        // Adding 1 makes it sleep, at the price of running slightly past the deadline.
        const int ready = ::poll(&readable, 1, static_cast<int>(left) + 1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            throw SystemError("poll on the pseudo-terminal master");
        }
        if (ready == 0) {
            // Nothing came in time; the check at the top of the loop decides whether to give up.
            continue;
        }
        // Never reads past the expected size: surplus bytes stay in the line and would be read by
        // the next RoundTrip or Drain.
        const std::size_t wanted = std::min(sizeof buffer, reply_size - result.reply.size());
        const ssize_t got = ::read(fd, buffer, wanted);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            throw SystemError("read from the pseudo-terminal master");
        }
        result.reply.append(buffer, static_cast<std::size_t>(got));
    }
    const Clock::time_point end = Clock::now();
    result.nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
    result.sent = start;
    result.received = end;
    result.complete = result.reply.size() == reply_size;
    return result;
}

void TBenchmarkMaster::Drain(int msecs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(msecs);
    char buffer[256];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Also keeps a negative time-out from poll, which would make it wait without limit.
        if (left <= 0) {
            return;
        }
        pollfd readable{fd, POLLIN, 0};
        // The read runs only once poll has reported something, because on a blocking descriptor it
        // could otherwise hang beyond the deadline. End of file or a read error ends the draining
        // quietly.
        if (::poll(&readable, 1, static_cast<int>(left)) > 0 && ::read(fd, buffer, sizeof buffer) <= 0) {
            return;
        }
    }
}

// The kernel gives these figures in pages, total size first, hence the multiplication. If the file
// cannot be read the result is 0.
std::int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size_pages = 0;
    std::int64_t resident_pages = 0;
    statm >> size_pages >> resident_pages;
    return resident_pages * ::sysconf(_SC_PAGESIZE);
}
