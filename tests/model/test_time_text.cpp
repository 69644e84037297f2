// Every form of a time the programs write, for instants that test each field's padding and the milliseconds.
#include <string>

#include <gtest/gtest.h>

#include "base/time_text.h"

namespace {

struct TTimeCase {
    TDateTimeParts parts;
    const char* iso;         // IsoDateTimeText: the control interface
    const char* date;        // IsoDateText: a log file's day
    const char* plain;       // PlainDateTimeText without milliseconds: the master
    const char* plain_msecs; // PlainDateTimeText with milliseconds
    const char* dotted;      // DottedDateTimeText: the monitor
    const char* time_of_day; // TimeOfDayText: the exchange log and table
    const char* finnish;     // TimeOfDayText with "." between the fields, as the Finnish locale's log writes it
};

const TTimeCase kTimeCases[] = {
    {{2000, 1, 2, 0, 0, 0, 0},
     "2000-01-02T00:00:00.000",
     "2000-01-02",
     "2000-01-02 00:00:00",
     "2000-01-02 00:00:00.000",
     "02.01.2000 00:00:00",
     "00:00:00.000",
     "00.00.00.000"},
    {{2027, 1, 3, 5, 3, 53, 123},
     "2027-01-03T05:03:53.123",
     "2027-01-03",
     "2027-01-03 05:03:53",
     "2027-01-03 05:03:53.123",
     "03.01.2027 05:03:53",
     "05:03:53.123",
     "05.03.53.123"},
    {{2026, 12, 31, 23, 59, 59, 999},
     "2026-12-31T23:59:59.999",
     "2026-12-31",
     "2026-12-31 23:59:59",
     "2026-12-31 23:59:59.999",
     "31.12.2026 23:59:59",
     "23:59:59.999",
     "23.59.59.999"},
    {{2024, 2, 29, 12, 0, 7, 40},
     "2024-02-29T12:00:07.040",
     "2024-02-29",
     "2024-02-29 12:00:07",
     "2024-02-29 12:00:07.040",
     "29.02.2024 12:00:07",
     "12:00:07.040",
     "12.00.07.040"},
    // Day 0, the TDateTime a default one holds.
    {{1899, 12, 30, 0, 0, 0, 5},
     "1899-12-30T00:00:00.005",
     "1899-12-30",
     "1899-12-30 00:00:00",
     "1899-12-30 00:00:00.005",
     "30.12.1899 00:00:00",
     "00:00:00.005",
     "00.00.00.005"},
};

TEST(TimeText, WritesEveryFormOfAnInstant) {
    for (const TTimeCase& c : kTimeCases) {
        SCOPED_TRACE(c.iso);
        const TDateTime time = EncodeDateTime(c.parts);
        EXPECT_EQ(IsoDateTimeText(time), c.iso);
        EXPECT_EQ(IsoDateText(time), c.date);
        EXPECT_EQ(PlainDateTimeText(time, false), c.plain);
        EXPECT_EQ(PlainDateTimeText(time, true), c.plain_msecs);
        EXPECT_EQ(DottedDateTimeText(time), c.dotted);
        EXPECT_EQ(TimeOfDayText(time), c.time_of_day);
        EXPECT_EQ(TimeOfDayText(time, "."), c.finnish);
    }
}

} // namespace
