/*
 * Checks the fields of one JSON object and words every failure as a BadInput error. A failure
 * about a single field goes through FieldError, with the object's prefix put before the name, so
 * nested objects report full paths.
 */
#include "control/json/json_fields.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "control/json/wtf8_text.h"

TJsonFields::TJsonFields(QJsonObject fields, QString path_prefix)
    : object(std::move(fields)), prefix(std::move(path_prefix)) {}

TResult<void> TJsonFields::OnlyKnown(const QStringList& names) const {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!names.contains(it.key())) {
            return MakeError(TErrorKind::BadInput,
                             ToWtf8(QStringLiteral("The field \"%1\" is not known here; known fields: %2.")
                                        .arg(Path(it.key()), names.join(QStringLiteral(", ")))));
        }
    }
    return {};
}

TError TJsonFields::Wrong(const QString& name, const QString& what) const {
    return FieldError(Path(name), what);
}

TError TJsonFields::Missing(const QString& name) const {
    return Wrong(name, QStringLiteral("is missing"));
}

TResult<int> TJsonFields::OneOf(const QString& name, const QStringList& choices) const {
    if (!Has(name)) {
        return Missing(name);
    }
    const QJsonValue value = Value(name);
    // A value that is no text gets -1, like an unknown word, and both end in the same sentence.
    // The match is case-sensitive.
    const auto index = value.isString() ? choices.indexOf(value.toString()) : -1;
    if (index < 0) {
        QStringList quoted;
        for (const QString& choice : choices) {
            quoted << QStringLiteral("\"%1\"").arg(choice);
        }
        return Wrong(name, QStringLiteral("must be one of ") + quoted.join(QStringLiteral(", ")));
    }
    return static_cast<int>(index);
}

TResult<std::int64_t> TJsonFields::WholeNumber(const QString& name, std::int64_t least, std::int64_t most) const {
    const QJsonValue value = Value(name);
    const double number = value.toDouble();
    // JSON numbers are doubles: 5.0 passes, 5.5 fails the floor test. An absent field is no double
    // either, so it gets the range sentence and not "is missing"; an optional field needs a Has
    // check first. The cast below comes after the range test because a double outside the target
    // type has no defined conversion.
    if (!value.isDouble() || number != std::floor(number) || number < static_cast<double>(least) ||
        number > static_cast<double>(most)) {
        return Wrong(name, WholeNumberRange(least, most));
    }
    return static_cast<std::int64_t>(number);
}

TError FieldError(const QString& path, const QString& what) {
    return MakeError(TErrorKind::BadInput, ToWtf8(QStringLiteral("The field \"%1\" %2.").arg(path, what)));
}

QString WholeNumberRange(std::int64_t least, std::int64_t most) {
    return QStringLiteral("must be a whole number from %1 to %2").arg(least).arg(most);
}

// Character by character: a pattern's "$" would also match before a final line feed, and "12\n" is no edit's text.
bool IsDigitText(const QJsonValue& value, int longest) {
    // toString gives an empty text for a number such as 12, which would pass as digits without the
    // isString test.
    const QString text = value.toString();
    if (!value.isString() || text.size() > longest) {
        return false;
    }
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}
