/*
 * Converts between calendar fields and a single millisecond count. EncodeDateTime and
 * DecodeDateTime go through day numbers counted from 1970-01-01 and shift them by kEpochDays to
 * reach day 0 of TDateTime. Callers give a month from 1 to 12.
 */
#pragma once

#include <compare>
#include <cstdint>

// A calendar date and time of day without time zone, counted in whole milliseconds from
// 1899-12-30 00:00:00 (day 0). Days() gives the count of days with the time of day as the
// fraction; the integer count keeps milliseconds exact.
struct TDateTime {
    std::int64_t msecs = 0;

    // Before day 0 the result is simply negative: -21600000 ms gives -0.25, which is 18:00 on
    // 1899-12-29.
    double Days() const { return static_cast<double>(msecs) / 86400000.0; }
    friend auto operator<=>(const TDateTime&, const TDateTime&) = default;
};

struct TDateTimeParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, msec = 0;
    friend bool operator==(const TDateTimeParts&, const TDateTimeParts&) = default;
};

namespace date_time_detail {

inline constexpr std::int64_t kMsecsPerDay = 86400000;

// Days from 1970-01-01 of a proleptic Gregorian civil date (H. Hinnant's algorithm).
inline constexpr std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // The year is counted from March, so that the leap day falls at its end; January and February
    // belong to the year before.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    // March is month 0 here. For 1899-12-30, month 9 gives 275, plus 29 is day 304 of the year;
    // era 4 and year 299 make day 109511 of the era, and the result is -25569.
    const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

inline constexpr void CivilFromDays(std::int64_t days, int& year, int& month, int& day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146097);
    // Leap days are taken out before dividing by 365, so that the last day of a leap year is not
    // counted into the next.
    const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const unsigned shifted_month = (5 * day_of_year + 2) / 153;
    day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    year = static_cast<int>(static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0));
}

// Day 0 of TDateTime, 1899-12-30, counted from 1970-01-01.
inline constexpr std::int64_t kEpochDays = DaysFromCivil(1899, 12, 30);

// C++ division truncates toward zero; this rounds down, so that -1 / 86400000 gives -1, not 0.
inline constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t quotient = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --quotient;
    }
    return quotient;
}

} // namespace date_time_detail

inline TDateTime EncodeDateTime(const TDateTimeParts& parts) {
    using namespace date_time_detail;
    const std::int64_t days =
        DaysFromCivil(parts.year, static_cast<unsigned>(parts.month), static_cast<unsigned>(parts.day)) - kEpochDays;
    // Time fields past their range carry over: hour 24 becomes midnight of the next day.
    const std::int64_t time_msecs =
        ((static_cast<std::int64_t>(parts.hour) * 60 + parts.minute) * 60 + parts.second) * 1000 + parts.msec;
    return TDateTime{days * kMsecsPerDay + time_msecs};
}

inline TDateTimeParts DecodeDateTime(TDateTime value) {
    using namespace date_time_detail;
    // Rounding down keeps the time of day from going negative before day 0: -1 ms gives day -1 and
    // 86399999 ms, which is 1899-12-29 23:59:59.999.
    const std::int64_t days = FloorDiv(value.msecs, kMsecsPerDay);
    std::int64_t time_msecs = value.msecs - days * kMsecsPerDay;
    TDateTimeParts parts;
    CivilFromDays(days + kEpochDays, parts.year, parts.month, parts.day);
    parts.msec = static_cast<int>(time_msecs % 1000);
    time_msecs /= 1000;
    parts.second = static_cast<int>(time_msecs % 60);
    time_msecs /= 60;
    parts.minute = static_cast<int>(time_msecs % 60);
    parts.hour = static_cast<int>(time_msecs / 60);
    return parts;
}

inline TDateTime AddSeconds(TDateTime value, std::int64_t seconds) {
    return TDateTime{value.msecs + seconds * 1000};
}
