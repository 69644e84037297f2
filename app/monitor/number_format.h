#pragma once

#include <QLocale>
#include <QString>

// Numbers on the monitor as the parameter log writes them: the locale's decimal separator, no group separators.
inline QString MonitorNumber(double value, char format, int precision) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, format, precision);
}
