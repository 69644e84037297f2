#pragma once

#include <QLocale>
#include <QString>

#include "base/time_text.h"

// Numbers on the monitor as the parameter log writes them: the locale's decimal separator, no group separators.
inline QString MonitorNumber(double value, char format, int precision) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, format, precision);
}

// A calendar date and time: "02.01.2000 00:00:00".
inline QString MonitorDateTime(TDateTime time) {
    return QString::fromStdString(DottedDateTimeText(time));
}

// The time of day of the exchange table: "00:00:00.250".
inline QString MonitorTimeOfDay(TDateTime time) {
    return QString::fromStdString(TimeOfDayText(time));
}
