// The field checks that control bodies and scenario files share: each failed check names the field by its path.
#include <cctype>
#include <cstdint>
#include <functional>
#include <string>

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "control/json/json_fields.h"

namespace {

// Runs the checks of TJsonFields over a table of small JSON objects and compares each error
// sentence word for word. A row of kCases pairs an object and a path prefix with one of the check
// functions; the parameterized test builds the fields, calls the check and expects either success
// or a BadInput error with exactly the row's text. IsDigitText has its own table at the end. Text
// that does not parse becomes an empty object here, so a typo in a row's JSON behaves like a row
// without fields.
QJsonObject Object(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

struct TFieldCase {
    const char* what;
    const char* json;
    // Goes before the field's name as it stands, so it brings its own dot: "repeat." and "every"
    // give "repeat.every".
    const char* prefix;
    std::function<TResult<void>(const TJsonFields&)> check;
    const char* error; // empty: the check passes
};

TResult<void> Known(const TJsonFields& fields) {
    // The order of this list is the order in the error sentence. Values play no part: the first
    // row passes with numbers for both fields, though Kind wants a text.
    return fields.OnlyKnown({QStringLiteral("kind"), QStringLiteral("phase")});
}

TResult<void> Kind(const TJsonFields& fields) {
    const auto kind = fields.OneOf(QStringLiteral("kind"), {QStringLiteral("outage"), QStringLiteral("sag")});
    if (!kind) {
        return kind.Error();
    }
    // The value is the index of the matching choice, counted from 0, so "sag" gives 1. A wrong
    // index fails with Failed, which no row expects.
    return kind.Value() == 1 ? TResult<void>() : MakeError(TErrorKind::Failed, "not the second choice");
}

TResult<void> Times(const TJsonFields& fields) {
    const auto times = fields.WholeNumber(QStringLiteral("times"), 1, 1000000000);
    if (!times) {
        return times.Error();
    }
    return times.Value() == 7 ? TResult<void>() : MakeError(TErrorKind::Failed, "not 7");
}

TResult<void> Duration(const TJsonFields& fields) {
    // Wrong builds the error without a look at the value, so its row can pass an empty object.
    return fields.Wrong(QStringLiteral("duration"), QStringLiteral("must be a whole number from 1 to 65535"));
}

const TFieldCase kCases[] = {
    {"known fields only", R"({"kind": 1, "phase": 2})", "", Known, ""},
    {"an unknown field", R"({"kind": 1, "knd": 2})", "", Known,
     "The field \"knd\" is not known here; known fields: kind, phase."},
    {"an unknown field of an inner object", R"({"every": 1})", "repeat.", Known,
     "The field \"repeat.every\" is not known here; known fields: kind, phase."},
    {"a choice", R"({"kind": "sag"})", "", Kind, ""},
    {"a choice missing", R"({})", "", Kind, "The field \"kind\" is missing."},
    {"a choice of another case", R"({"kind": "Sag"})", "", Kind,
     "The field \"kind\" must be one of \"outage\", \"sag\"."},
    {"a choice that is no text", R"({"kind": 1})", "", Kind, "The field \"kind\" must be one of \"outage\", \"sag\"."},
    {"a choice that is null", R"({"kind": null})", "", Kind, "The field \"kind\" must be one of \"outage\", \"sag\"."},
    {"a whole number", R"({"times": 7})", "repeat.", Times, ""},
    {"a whole number below the range", R"({"times": 0})", "repeat.", Times,
     "The field \"repeat.times\" must be a whole number from 1 to 1000000000."},
    {"a whole number above the range", R"({"times": 1000000001})", "repeat.", Times,
     "The field \"repeat.times\" must be a whole number from 1 to 1000000000."},
    {"a fraction", R"({"times": 1.5})", "repeat.", Times,
     "The field \"repeat.times\" must be a whole number from 1 to 1000000000."},
    {"a number as a text", R"({"times": "7"})", "repeat.", Times,
     "The field \"repeat.times\" must be a whole number from 1 to 1000000000."},
    {"a sentence of the caller's", R"({})", "frequency.", Duration,
     "The field \"frequency.duration\" must be a whole number from 1 to 65535."},
};

class JsonFieldCheck : public ::testing::TestWithParam<TFieldCase> {};

TEST_P(JsonFieldCheck, GivesTheSentenceThatNamesTheField) {
    const TFieldCase& c = GetParam();
    const TResult<void> result = c.check(TJsonFields(Object(c.json), QString::fromLatin1(c.prefix)));
    if (std::string(c.error).empty()) {
        EXPECT_TRUE(result) << result.Error().text;
        return;
    }
    // Stops the test here on an unexpected success, before Error() is read from a result that has
    // none.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.Error().kind, TErrorKind::BadInput);
    EXPECT_EQ(result.Error().text, c.error);
}

INSTANTIATE_TEST_SUITE_P(Table, JsonFieldCheck, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TFieldCase>& param_info) {
                             std::string name;
                             for (const char c : std::string(param_info.param.what)) {
                                 // gtest takes only letters, digits and underscores in these
                                 // names, and they must be unique: "a choice" becomes a_choice, so
                                 // two descriptions must differ in more than punctuation. The cast
                                 // matters because isalnum is undefined for negative values.
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(JsonDigitText, TakesTextsOfDigitsUpToTheLongest) {
    struct Case {
        QJsonValue value;
        bool digits;
    };
    const Case cases[] = {
        {QJsonValue(QStringLiteral("0700")), true},
        {QJsonValue(QStringLiteral("")), true},
        {QJsonValue(QStringLiteral("12345")), false},
        {QJsonValue(QStringLiteral("12a")), false},
        {QJsonValue(QStringLiteral("-1")), false},
        {QJsonValue(QStringLiteral("12\n")), false},
        {QJsonValue(QStringLiteral("\n")), false},
        {QJsonValue(QStringLiteral("١٢")), false},
        {QJsonValue(700), false},
        {QJsonValue(), false},
    };
    for (const Case& c : cases) {
        // With a longest length of 4, "0700" just fits and "12345" does not; the empty text
        // passes, while non-ASCII digits and a trailing newline are refused. The number 700 fails
        // because it is no text.
        EXPECT_EQ(IsDigitText(c.value, 4), c.digits) << c.value.toString().toStdString();
    }
}

} // namespace
