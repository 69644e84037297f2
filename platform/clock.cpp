#include "platform/clock.h"

#include <chrono>

#include <QDateTime>

namespace {

TDateTime FromLocal(const QDateTime& local) {
    const QDate date = local.date();
    const QTime time = local.time();
    return EncodeDateTime(
        TDateTimeParts{date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(), time.msec()});
}

} // namespace

TDateTime LocalNow() {
    return FromLocal(QDateTime::currentDateTime());
}

TDateTime LocalTimeIn(std::int64_t msecs) {
    return FromLocal(QDateTime::currentDateTime().addMSecs(msecs));
}

std::int64_t MonotonicMsecs() {
    const auto since_start = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count();
}

TDateTime TLocalClock::Now() {
    const qint64 msecs = QDateTime::currentMSecsSinceEpoch();
    const qint64 this_second = msecs / 1000;
    // Any change of second, backwards too, renews the cached parts.
    if (this_second != second) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(this_second, Qt::LocalTime);
        const QDate date = local.date();
        const QTime time = local.time();
        parts = TDateTimeParts{date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(), 0};
        second = this_second;
    }
    TDateTimeParts now = parts;
    // The cached parts hold zero milliseconds; a reading of 5678 gives second 5 and msec 678.
    now.msec = static_cast<int>(msecs - this_second * 1000);
    return EncodeDateTime(now);
}
