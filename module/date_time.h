#pragma once

#include <compare>
#include <cstdint>

// A calendar date and time of day without time zone, counted in whole milliseconds from
// 1899-12-30 00:00:00 (day 0). Days() gives the count of days with the time of day as the
// fraction; the integer count keeps milliseconds exact.
struct TDateTime {
    std::int64_t msecs = 0;

    double Days() const { return static_cast<double>(msecs) / 86400000.0; }
    friend auto operator<=>(const TDateTime&, const TDateTime&) = default;
};

struct TDateTimeParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, msec = 0;
    friend bool operator==(const TDateTimeParts&, const TDateTimeParts&) = default;
};

TDateTime EncodeDateTime(const TDateTimeParts& parts);
TDateTimeParts DecodeDateTime(TDateTime value);
TDateTime AddSeconds(TDateTime value, std::int64_t seconds);
