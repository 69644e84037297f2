// Error sentences in UTF-8 that turn back into the texts they were made from, lone surrogate halves included: a JSON
// text may hold one, and the sentences quote what they were given.
#include <string>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QString>

#include <gtest/gtest.h>

#include "control/json/control_json.h"
#include "control/json/wtf8_text.h"
#include "control/scenario/scenario_file.h"

namespace {

// Checks that ToWtf8 and FromWtf8 give a text back unchanged, first by themselves and then through
// the error sentences of two JSON parsers. Valid UTF-8 has no form for a lone surrogate half, so
// texts with one are judged by the round trip alone, while well-formed texts must also come out as
// ordinary UTF-8. Half builds the ill-formed texts from a single UTF-16 unit.
QString Half(char16_t unit) {
    return QString(QChar(unit));
}

TEST(ErrorText, TurnsBackIntoTheTextItWasMadeFrom) {
    struct Case {
        const char* what;
        QString text;
        bool utf8; // valid UTF-8 as it stands, without a lone half
    };
    // U+1F600 is the pair D83D DE00 in UTF-16. In the last case another D83D stands before it, so
    // the first half must stay alone and the second must still join DE00.
    const Case cases[] = {
        {"ASCII", QStringLiteral("The field \"x\" is missing."), true},
        {"Cyrillic", QStringLiteral("шаг 1: событие Провал"), true},
        {"a pair", QString::fromUcs4(U"a\U0001F600b"), true},
        {"empty", QString(), true},
        {"a lone high half", QStringLiteral("a") + Half(0xD800) + QStringLiteral("b"), false},
        {"a lone low half at the end", QStringLiteral("ab") + Half(0xDFFF), false},
        {"a low half before a high one", Half(0xDC00) + Half(0xDBFF), false},
        {"a high half before a pair", Half(0xD83D) + QString::fromUcs4(U"\U0001F600"), false},
    };
    for (const Case& c : cases) {
        const std::string bytes = ToWtf8(c.text);
        EXPECT_EQ(FromWtf8(bytes), c.text) << c.what;
        if (c.utf8) {
            EXPECT_EQ(bytes, c.text.toStdString()) << c.what;
        }
    }
}

TEST(ErrorText, SentencesOfBodiesAndFilesQuoteALoneHalfAsGiven) {
    const QString half = Half(0xD800);
    // The raw string leaves the escape to the JSON parser, which turns it into a key of one lone
    // half.
    const QJsonObject body = QJsonDocument::fromJson(R"({"\ud800": 1})").object();
    const auto network = ParseNetworkChange(body, QLocale::c());
    ASSERT_FALSE(network);
    EXPECT_EQ(FromWtf8(network.Error().text),
              QStringLiteral("The field \"") + half +
                  QStringLiteral("\" is not known here; known fields: method, load, current, frequency, constant, "
                                 "no_phase_data."));

    // The sentence counts steps from 1, so the first array element is "step 1".
    const auto scenario = ParseScenario(R"({"steps": [{"at": 0, "op": "\ud800"}]})", QLocale::c());
    ASSERT_FALSE(scenario);
    EXPECT_TRUE(FromWtf8(scenario.Error().text)
                    .startsWith(QStringLiteral("step 1 (\"") + half + QStringLiteral("\"): The field \"op\" must be")))
        << scenario.Error().text;
}

} // namespace
