/*
 * Carries bytes between two pseudo-terminals from the event loop, so nothing moves unless it runs.
 * A notifier on each master descriptor calls Pass, which reads all there is and, once joined is
 * set, writes it to the other side. Before that, Exchange probes the simulator's side and Pass
 * gathers the answer in probe_received.
 */
#include "tests/master/pty_bridge.h"

#include <cerrno>

#include <unistd.h>

#include <QSocketNotifier>

#include "tests/support/event_pump.h"

namespace {

// The descriptor must be non-blocking: the loop ends when read() fails, and a blocking one would
// wait there for more.
std::string ReadAvailable(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            bytes.append(buffer, static_cast<std::size_t>(count));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            return bytes; // EAGAIN: all read; EIO: no program has the end open
        }
    }
}

// Returns once all is written or the end fails; a full buffer is tried again at once, from the
// first byte not yet taken.
void WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (errno != EAGAIN && errno != EINTR) {
            return; // the far end is gone: the bytes are lost, as on a cable
        }
    }
}

} // namespace

TPtyBridge::TPtyBridge() {
    const int simulator_side = simulator_line.MasterFd();
    const int master_side = master_line.MasterFd();
    from_simulator = std::make_unique<QSocketNotifier>(simulator_side, QSocketNotifier::Read);
    from_master = std::make_unique<QSocketNotifier>(master_side, QSocketNotifier::Read);
    QObject::connect(from_simulator.get(), &QSocketNotifier::activated,
                     [this, simulator_side, master_side] { Pass(simulator_side, master_side); });
    QObject::connect(from_master.get(), &QSocketNotifier::activated,
                     [this, simulator_side, master_side] { Pass(master_side, simulator_side); });
}

TPtyBridge::~TPtyBridge() {
    // The notifiers go before the descriptors they watch.
    from_simulator.reset();
    from_master.reset();
}

std::string TPtyBridge::Exchange(const std::string& bytes, std::size_t count, int timeout_msecs) {
    probe_received.clear();
    WriteAll(simulator_line.MasterFd(), bytes);
    // May return more than count bytes, or fewer when the time is up.
    PumpUntil([this, count] { return probe_received.size() >= count; }, timeout_msecs);
    return probe_received;
}

void TPtyBridge::Join() {
    ReadAvailable(master_line.MasterFd()); // nothing from before is passed on
    joined = true;
}

void TPtyBridge::Pass(int from_fd, int to_fd) {
    const std::string bytes = ReadAvailable(from_fd);
    if (!joined) {
        // Bytes from the master's side are read but dropped, or its notifier would keep firing.
        if (from_fd == simulator_line.MasterFd()) {
            probe_received += bytes;
        }
        return;
    }
    WriteAll(to_fd, bytes);
}
