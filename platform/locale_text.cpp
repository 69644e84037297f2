/*
 * Both results come from the locale's long time format string: one scan picks the character that
 * follows the hours, the other strips the zone letters before the format goes back to the locale.
 * Both track single quotes, because quoted text in a Qt format is literal and its letters are not
 * fields.
 */
#include "platform/locale_text.h"

#include <QDate>
#include <QTime>

namespace {

// The long time format without its time zone: the device time is the master's clock, which has none.
QString TimeFormatWithoutZone(const QString& format) {
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
        }
        if (!quoted && c == QLatin1Char('t')) {
            continue;
        }
        result += c;
    }
    // Removing the zone letters leaves their blank behind: "HH:mm:ss t" becomes "HH:mm:ss ", which
    // simplified() trims.
    return result.simplified();
}

} // namespace

std::string LocaleTimeSeparator(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    bool quoted = false;
    bool after_hours = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (quoted) {
            continue;
        }
        if (c == QLatin1Char('h') || c == QLatin1Char('H')) {
            after_hours = true;
        } else if (after_hours) {
            // The second H of "HH" never gets here; a letter or blank here means that nothing
            // separates the fields, and ":" is returned.
            if (c.isLetter() || c.isSpace()) {
                break;
            }
            return QString(c).toStdString();
        }
    }
    return ":";
}

QString LocaleDateTimeText(const QLocale& locale, TDateTime value) {
    const TDateTimeParts parts = DecodeDateTime(value);
    const QDate date(parts.year, parts.month, parts.day);
    const QTime time(parts.hour, parts.minute, parts.second, parts.msec);
    return locale.toString(date, QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(time, TimeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat)));
}
