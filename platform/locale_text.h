#pragma once

#include <string>

#include <QLocale>
#include <QString>

#include "base/date_time.h"

// The locale's time separator: the character between hours and minutes in its long time format.
std::string LocaleTimeSeparator(const QLocale& locale);
// A date and time as the locale writes them: its short date, a blank and its long time (without a time zone).
QString LocaleDateTimeText(const QLocale& locale, TDateTime value);
