#include "headless/program_output.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// One write hands the system at most this much, so that the end of the program can tell a slow reader from one that
// takes nothing.
constexpr std::size_t kWriteChunk = 4096;

#ifdef _WIN32
// Windows gives a file no number that fstat shows: one descriptor for both is one file; otherwise the two outputs
// are kept apart, each in its own order.
bool SameFile(int a, int b) {
    return a == b;
}
#else
bool SameFile(int a, int b) {
    struct stat first {};
    struct stat second {};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}
#endif

// Writes some of the bytes, waiting for room as long as it takes; what was written, or 0 when the output failed.
std::size_t WriteSome(int fd, const char* bytes, std::size_t size) {
    for (;;) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written > 0) {
            return static_cast<std::size_t>(written);
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
#ifndef _WIN32
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor someone else made non-blocking: wait for room as a blocking one would.
            pollfd room{fd, POLLOUT, 0};
            ::poll(&room, 1, -1);
            continue;
        }
#endif
        return 0;
    }
}

} // namespace

// What a writer thread and the program share: the bytes waiting, how many exchange lines were dropped. The thread
// holds it too, so that a writer still waiting for a reader at the program's end never outlives it.
class TProgramOutput::TChannel {
public:
    TChannel(int out_fd, std::size_t exchange_bytes, std::string prefix)
        : fd(out_fd), bound(exchange_bytes), notice_prefix(std::move(prefix)) {}

    static void Start(const std::shared_ptr<TChannel>& channel) {
        channel->writer = std::thread([channel] { channel->Run(); });
    }

    template <typename TEach> void Put(TKind kind, TEach&& each) {
        bool added = false;
        {
            const std::lock_guard lock(mutex);
            each([&](std::string_view line) {
                if (stopping) {
                    return;
                }
                // Once a line was dropped the rest wait until everything has gone out, so that the gap is one.
                if (kind == TKind::Exchange && (dropped > 0 || waiting + line.size() > bound)) {
                    ++dropped;
                    return;
                }
                pending.append(line);
                waiting += line.size();
                added = true;
            });
        }
        if (added) {
            wake.notify_one();
        }
    }

    bool Finish(std::chrono::milliseconds quiet_limit) {
        if (!writer.joinable()) {
            return true; // finished before
        }
        std::unique_lock lock(mutex);
        stopping = true;
        wake.notify_one();
        std::uint64_t seen = progress;
        while (!done) {
            if (!written.wait_for(lock, quiet_limit, [&] { return done || progress != seen; })) {
                break; // the reader took nothing for the whole limit
            }
            seen = progress;
        }
        const bool all_out = done;
        lock.unlock();
        if (all_out) {
            writer.join();
        } else {
            writer.detach(); // it holds the channel; the program's end stops it where it waits
        }
        return all_out;
    }

private:
    void Run() {
        std::string batch;
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return !pending.empty() || stopping; });
            if (pending.empty()) {
                break;
            }
            batch.swap(pending);
            lock.unlock();
            for (std::size_t at = 0; at < batch.size();) {
                const std::size_t size = std::min(kWriteChunk, batch.size() - at);
                std::size_t taken = WriteSome(fd, batch.data() + at, size);
                if (taken == 0) {
                    taken = batch.size() - at; // a failed output takes nothing more of this batch
                }
                at += taken;
                lock.lock();
                waiting -= taken;
                ++progress;
                lock.unlock();
                written.notify_all();
            }
            batch.clear();
            lock.lock();
            if (waiting == 0 && dropped > 0) {
                pending = notice_prefix + DroppedLine(dropped);
                waiting = pending.size();
                dropped = 0;
            }
        }
        done = true;
        lock.unlock();
        written.notify_all();
    }

    const int fd;
    const std::size_t bound;
    const std::string notice_prefix;
    std::thread writer;

    std::mutex mutex;
    std::condition_variable wake;    // the writer: something to write, or the end
    std::condition_variable written; // Finish: bytes went out, or the writer ended
    std::string pending;             // put and not yet taken by the writer
    std::size_t waiting = 0;         // put and not yet written, the writer's batch included
    std::uint64_t dropped = 0;       // exchange lines dropped since the output last drained
    std::uint64_t progress = 0;      // writes done
    bool stopping = false;
    bool done = false;
};

TProgramOutput::TProgramOutput(int out_fd, int errors_fd, std::string notice_prefix, std::size_t exchange_bytes)
    : out(std::make_shared<TChannel>(out_fd, exchange_bytes, notice_prefix)) {
    TChannel::Start(out);
    if (SameFile(out_fd, errors_fd)) {
        errors = out;
    } else {
        errors = std::make_shared<TChannel>(errors_fd, exchange_bytes, std::move(notice_prefix));
        TChannel::Start(errors);
    }
}

TProgramOutput::~TProgramOutput() {
    if (!finished) {
        Finish(kExitWait);
    }
}

void TProgramOutput::Put(TStream stream, std::string_view text, TKind kind) {
    (stream == TStream::Out ? out : errors)->Put(kind, [&](const auto& take) { take(text); });
}

void TProgramOutput::PutLines(TStream stream, const std::vector<std::string>& lines, TKind kind) {
    (stream == TStream::Out ? out : errors)->Put(kind, [&](const auto& take) {
        for (const std::string& line : lines) {
            take(line);
        }
    });
}

bool TProgramOutput::Finish(std::chrono::milliseconds quiet_limit) {
    finished = true;
    bool all_out = out->Finish(quiet_limit);
    if (errors != out) {
        all_out = errors->Finish(quiet_limit) && all_out;
    }
    return all_out;
}

std::string TProgramOutput::DroppedLine(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " exchange line" : " exchange lines") +
           " dropped: the output was not read.\n";
}
