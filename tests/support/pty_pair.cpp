#include "tests/support/pty_pair.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "tests/support/event_pump.h"

namespace {

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

TPtyPair::TPtyPair() {
    char name[256] = {};
    termios raw{};
    ::cfmakeraw(&raw);
    if (::openpty(&master_fd, &slave_fd, name, &raw, nullptr) != 0) {
        throw SystemError("openpty");
    }
    slave_path = name;
    ::fcntl(master_fd, F_SETFL, ::fcntl(master_fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_fd, F_SETFD, FD_CLOEXEC);
    notifier = std::make_unique<QSocketNotifier>(master_fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { Drain(); });
}

TPtyPair::~TPtyPair() {
    notifier.reset();
    CloseMaster();
    CloseSpareSlave();
}

void TPtyPair::Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(master_fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                PumpFor(1);
                continue;
            }
            throw SystemError("write to pseudo-terminal master");
        }
        done += static_cast<std::size_t>(written);
    }
}

void TPtyPair::Drain() {
    if (master_fd < 0) {
        return;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(master_fd, buffer, sizeof buffer);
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
        notifier->setEnabled(true);
    }
    PumpUntil(
        [this, count] {
            Drain();
            return Unread() >= count;
        },
        timeout_msecs);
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
    if (master_fd >= 0) {
        if (notifier != nullptr) {
            notifier->setEnabled(false);
        }
        ::close(master_fd);
        master_fd = -1;
    }
}

void TPtyPair::CloseSpareSlave() {
    if (slave_fd >= 0) {
        ::close(slave_fd);
        slave_fd = -1;
    }
}
