/*
 * Plays the far end of a serial line from the Qt event loop. Bytes that arrive at the master are
 * appended to one buffer by Drain, called by a notifier and by the reading methods, and an index
 * marks how much the test has taken. Sending pumps the same loop while the line is full.
 */
#include "tests/support/pty_pair.h"

#include <cerrno>
#include <system_error>

#include <unistd.h>

#include <QSocketNotifier>

#include "tests/support/event_pump.h"

namespace {

// "what: the system's reason", without strerror's buffer shared by every thread.
std::system_error SystemError(const std::string& what) {
    return {errno, std::generic_category(), what};
}

} // namespace

TPtyPair::TPtyPair() {
    notifier = std::make_unique<QSocketNotifier>(pty.MasterFd(), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { Drain(); });
}

TPtyPair::~TPtyPair() {
    // The notifier goes before the descriptor it watches is closed.
    notifier.reset();
    CloseMaster();
    CloseSpareSlave();
}

void TPtyPair::Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(pty.MasterFd(), bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                // The line is full or the call was interrupted. Running the loop lets a port
                // served by this thread read, which makes room for the rest.
                PumpFor(1);
                continue;
            }
            throw SystemError("write to pseudo-terminal master");
        }
        done += static_cast<std::size_t>(written);
    }
}

// Reads until the master has nothing more to give, so one call may gather several chunks.
void TPtyPair::Drain() {
    if (pty.MasterFd() < 0) {
        return;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(pty.MasterFd(), buffer, sizeof buffer);
        if (count > 0) {
            all_received.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && errno == EAGAIN) {
            return;
        }
        // EIO: no slave end is open. Stop watching until the next wait, or the notifier would fire without end.
        notifier->setEnabled(false);
        return;
    }
}

std::string TPtyPair::AwaitBytes(std::size_t count, int timeout_msecs) {
    if (notifier != nullptr) {
        // Drain may have switched the notifier off while no slave end was open; the program may
        // have opened its port since.
        notifier->setEnabled(true);
    }
    PumpUntil(
        [this, count] {
            Drain();
            return Unread() >= count;
        },
        timeout_msecs);
    // After a time-out fewer bytes may be there: with 10 asked for and 4 unread, it gives 4 and
    // moves the mark by 4.
    const std::size_t available = std::min(count, Unread());
    std::string bytes = all_received.substr(taken, available);
    taken += available;
    return bytes;
}

std::string TPtyPair::TakeReceived() {
    Drain();
    std::string bytes = all_received.substr(taken);
    taken = all_received.size();
    return bytes;
}

void TPtyPair::CloseMaster() {
    if (notifier != nullptr) {
        notifier->setEnabled(false);
    }
    pty.CloseMaster();
}

void TPtyPair::CloseSpareSlave() {
    pty.CloseSpareSlave();
}
