#include "platform/clock.h"

#include <chrono>

#include <QDateTime>

TDateTime LocalNow() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    return EncodeDateTime(
        TDateTimeParts{date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(), time.msec()});
}

std::int64_t MonotonicMsecs() {
    const auto since_start = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count();
}
