// The service manager on Linux: systemd, through libsystemd.
#include "platform/service_manager.h"

#include <algorithm>
#include <cstdio>

#include <QByteArray>
#include <QTimer>

#include <sys/stat.h>
#include <systemd/sd-daemon.h>

bool NotifyServiceManager(const std::string& state) {
    // Zero means NOTIFY_SOCKET is unset and a negative result is an error; both come back as
    // false. The first argument 0 keeps the variable in the environment, so later calls such as
    // the watchdog pings still find the socket.
    return ::sd_notify(0, state.c_str()) > 0;
}

std::optional<std::chrono::microseconds> ServiceWatchdogInterval() {
    std::uint64_t usec = 0;
    if (::sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) {
        return std::nullopt;
    }
    return std::chrono::microseconds(usec);
}

TServiceWatchdog::TServiceWatchdog(QObject* parent) : QObject(parent), timer(new QTimer(this)) {
    connect(timer, &QTimer::timeout, this, [] { NotifyServiceManager("WATCHDOG=1"); });
}

bool TServiceWatchdog::Start() {
    const std::optional<std::chrono::microseconds> interval = ServiceWatchdogInterval();
    if (!interval) {
        return false;
    }
    // Half the interval, as the service manager advises: one late ping still arrives in time.
    const auto msecs = std::chrono::duration_cast<std::chrono::milliseconds>(*interval / 2);
    // A WATCHDOG_USEC of 30000000 gives a ping every 15000 ms. An interval of 1000 microseconds
    // halves to 500 and truncates to 0 ms, which would fire on every pass of the event loop, hence
    // the floor of 1.
    timer->start(static_cast<int>(
        std::clamp<std::chrono::milliseconds::rep>(msecs.count(), 1, std::chrono::milliseconds::rep{3600} * 1000)));
    // The timer first fires half an interval from now, so one ping goes out at once.
    NotifyServiceManager("WATCHDOG=1");
    return true;
}

bool TServiceWatchdog::Active() const {
    return timer->isActive();
}

namespace {

bool DescriptorGoesToJournal(int fd) {
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    if (stream.isEmpty()) {
        return false;
    }
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if (std::sscanf(stream.constData(), "%llu:%llu", &device, &inode) != 2) {
        return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return false;
    }
    // Both numbers must match: a stream redirected elsewhere after the start differs here and gets
    // no prefix, though JOURNAL_STREAM is still set.
    return static_cast<unsigned long long>(status.st_dev) == device &&
           static_cast<unsigned long long>(status.st_ino) == inode;
}

} // namespace

bool StreamGoesToJournal(std::FILE* stream) {
    return DescriptorGoesToJournal(::fileno(stream));
}

std::string JournalPrefix(std::FILE* stream, TLogPriority priority) {
    if (!StreamGoesToJournal(stream)) {
        return {};
    }
    // The prefixes of sd-daemon.h (SD_ERR "<3>" ... SD_DEBUG "<7>"), which the journal reads off each line.
    return "<" + std::to_string(static_cast<int>(priority)) + ">";
}
