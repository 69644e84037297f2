#pragma once

#include <QLocale>
#include <QString>

#include "base/date_time.h"

// Numbers on the monitor as the parameter log writes them: the locale's decimal separator, no group separators.
inline QString MonitorNumber(double value, char format, int precision) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, format, precision);
}

// A calendar date and time: "02.01.2000 00:00:00".
inline QString MonitorDateTime(TDateTime time) {
    const TDateTimeParts p = DecodeDateTime(time);
    return QStringLiteral("%1.%2.%3 %4:%5:%6")
        .arg(p.day, 2, 10, QLatin1Char('0'))
        .arg(p.month, 2, 10, QLatin1Char('0'))
        .arg(p.year, 4, 10, QLatin1Char('0'))
        .arg(p.hour, 2, 10, QLatin1Char('0'))
        .arg(p.minute, 2, 10, QLatin1Char('0'))
        .arg(p.second, 2, 10, QLatin1Char('0'));
}
