#pragma once

#include <string>
#include <string_view>

#include "base/date_time.h"

// The texts of a TDateTime, every form the programs write, made from the same pieces: a date, a time of day and
// its milliseconds, each field zero-padded to a fixed width. No form carries a time zone: a TDateTime has none (the
// times are local, or the master's clock as it sent them). The Qt views wrap these texts; the window's locale forms
// (platform/locale_text.h) are the only ones made elsewhere, as the locale writes them.

namespace time_text_detail {

// The value in decimal, zero-padded to at least the given width, sign included ("%0*d").
inline void AppendPadded(std::string& text, int value, int width) {
    char digits[12];
    int count = 0;
    unsigned magnitude = value < 0 ? 0U - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        text.push_back('-');
        --width;
    }
    for (int k = count; k < width; ++k) {
        text.push_back('0');
    }
    while (count > 0) {
        text.push_back(digits[--count]);
    }
}

} // namespace time_text_detail

// "2027-01-03".
inline void AppendIsoDate(std::string& text, const TDateTimeParts& parts) {
    using time_text_detail::AppendPadded;
    AppendPadded(text, parts.year, 4);
    text.push_back('-');
    AppendPadded(text, parts.month, 2);
    text.push_back('-');
    AppendPadded(text, parts.day, 2);
}

// "05:03:53", with the given separator in place of the colons.
inline void AppendClockTime(std::string& text, const TDateTimeParts& parts, std::string_view separator = ":") {
    using time_text_detail::AppendPadded;
    AppendPadded(text, parts.hour, 2);
    text += separator;
    AppendPadded(text, parts.minute, 2);
    text += separator;
    AppendPadded(text, parts.second, 2);
}

// ".123": the milliseconds always as three digits, ".000" too.
inline void AppendMsecs(std::string& text, const TDateTimeParts& parts) {
    text.push_back('.');
    time_text_detail::AppendPadded(text, parts.msec, 3);
}

// "05:03:53.123": the time of day of the exchange log and of the monitor's exchange table, with the given
// separator (the locale's, in the window) in place of the colons; the milliseconds keep their point.
inline void AppendTimeOfDay(std::string& text, const TDateTimeParts& parts, std::string_view separator = ":") {
    AppendClockTime(text, parts, separator);
    AppendMsecs(text, parts);
}

inline std::string TimeOfDayText(TDateTime time, std::string_view separator = ":") {
    std::string text;
    AppendTimeOfDay(text, DecodeDateTime(time), separator);
    return text;
}

// "2027-01-03T05:03:53.123": every time of the control interface, an ISO 8601 local time with milliseconds.
inline std::string IsoDateTimeText(TDateTime time) {
    const TDateTimeParts parts = DecodeDateTime(time);
    std::string text;
    text.reserve(23);
    AppendIsoDate(text, parts);
    text.push_back('T');
    AppendTimeOfDay(text, parts);
    return text;
}

// "2027-01-03": the day in a log file's name.
inline std::string IsoDateText(TDateTime time) {
    std::string text;
    AppendIsoDate(text, DecodeDateTime(time));
    return text;
}

// "2027-01-03 05:03:53", or with milliseconds "2027-01-03 05:03:53.123": the master's lines.
inline std::string PlainDateTimeText(TDateTime time, bool msecs) {
    const TDateTimeParts parts = DecodeDateTime(time);
    std::string text;
    AppendIsoDate(text, parts);
    text.push_back(' ');
    if (msecs) {
        AppendTimeOfDay(text, parts);
    } else {
        AppendClockTime(text, parts);
    }
    return text;
}

// "03.01.2027 05:03:53": the monitor's dates (the device time, an event's request, the energy's lines).
inline std::string DottedDateTimeText(TDateTime time) {
    using time_text_detail::AppendPadded;
    const TDateTimeParts parts = DecodeDateTime(time);
    std::string text;
    AppendPadded(text, parts.day, 2);
    text.push_back('.');
    AppendPadded(text, parts.month, 2);
    text.push_back('.');
    AppendPadded(text, parts.year, 4);
    text.push_back(' ');
    AppendClockTime(text, parts);
    return text;
}
