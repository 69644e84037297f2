#pragma once

#include <cstdint>
#include <string>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include "base/result.h"

// The fields of one JSON object, of a control body or of a scenario file, read and checked one at a time. A check
// that fails gives the sentence "The field "<path>" <what>.", the path naming the field from the top of its
// document ("frequency.whole", "repeat.every"), as an error of kind BadInput.
class TJsonFields {
public:
    // prefix: the path of the object itself followed by a dot ("repeat."); empty for the top object.
    explicit TJsonFields(QJsonObject fields, QString prefix = QString());

    bool Has(const QString& name) const { return object.contains(name); }
    QJsonValue Value(const QString& name) const { return object.value(name); }
    const QJsonObject& Object() const { return object; }
    QString Path(const QString& name) const { return prefix + name; }

    // Every field is one of the names: "The field "<path>" is not known here; known fields: a, b." otherwise.
    TResult<void> OnlyKnown(const QStringList& names) const;
    // "The field "<path>" <what>."
    TError Wrong(const QString& name, const QString& what) const;
    // "The field "<path>" is missing."
    TError Missing(const QString& name) const;
    // The position of the field's text among the choices; "is missing" when it is absent, "must be one of "a",
    // "b"" when it is anything else.
    TResult<int> OneOf(const QString& name, const QStringList& choices) const;
    // A whole number from least to most: "must be a whole number from <least> to <most>" when it is anything else.
    TResult<std::int64_t> WholeNumber(const QString& name, std::int64_t least, std::int64_t most) const;

private:
    QJsonObject object;
    QString prefix;
};

// "The field "<path>" <what>.", for a field checked on its own.
TError FieldError(const QString& path, const QString& what);
// "must be a whole number from <least> to <most>"
QString WholeNumberRange(std::int64_t least, std::int64_t most);
// A text of ASCII digits, at most `longest` of them (none counts too), as an edit that takes digits keeps it.
bool IsDigitText(const QJsonValue& value, int longest);

// Lines of text as a JSON array of strings: a log, a row of the results table.
template <typename TTexts> QJsonArray Strings(const TTexts& lines) {
    QJsonArray array;
    for (const std::string& line : lines) {
        array.append(QString::fromStdString(line));
    }
    return array;
}
