// Without a service manager the build knows of: nothing is sent, and lines are printed as they are.
#include "platform/service_manager.h"

#include <QTimer>

bool NotifyServiceManager(const std::string& /*state*/) {
    return false;
}

std::optional<std::chrono::microseconds> ServiceWatchdogInterval() {
    return std::nullopt;
}

TServiceWatchdog::TServiceWatchdog(QObject* parent) : QObject(parent), timer(new QTimer(this)) {}

bool TServiceWatchdog::Start() {
    return false;
}

bool TServiceWatchdog::Active() const {
    return false;
}

bool StreamGoesToJournal(std::FILE* /*stream*/) {
    return false;
}

std::string JournalPrefix(std::FILE* /*stream*/, TLogPriority /*priority*/) {
    return {};
}
