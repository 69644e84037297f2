/*
 * Checks that an address field understands the digits and signs of many scripts. Two tests run the
 * widget once per locale: one sets a value and reads back the text shown, the other types a text
 * key by key and compares the number read while typing with the value after Return. A third leaves
 * the widget out and hands texts straight to AddressOfText. The same rule is expected throughout:
 * a whole number is brought into the range from 1 to kMaximum, and any other text gives 1.
 */
#include "app/panel/address_spin_box.h"

#include <QLineEdit>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// Failures show texts as text.
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

constexpr int kMaximum = TAddressSpinBox::kMaximum;

// Locales of several digit scripts; the last two write digits outside the Basic Multilingual Plane.
const char* const kLocales[] = {"C",     "en_US", "ru_RU", "mr_IN",  "ar_EG",
                                "fa_IR", "bn_IN", "my_MM", "ccp_BD", "ff_Adlm_GN"};

// A number as an operator of the locale writes it: the locale's digits and signs, no group separators.
QString LocaleText(const QLocale& locale, qlonglong number) {
    // Works on a copy, so the locale the test compares with keeps its own options. With separators
    // a large address could read like "16,000,000" in en_US, which the field is not expected to
    // show.
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return plain.toString(number);
}

// One keystroke per character, as a keyboard or an input method delivers it.
void Type(QAbstractSpinBox& field, const QString& text) {
    // Selecting everything makes the first key replace the old number instead of adding to it.
    field.findChild<QLineEdit*>()->selectAll();
    // Goes by code points, because a digit outside the Basic Multilingual Plane takes two QChars
    // and would be torn into two meaningless keys.
    for (const char32_t code : text.toUcs4()) {
        QTest::sendKeyEvent(QTest::Click, &field, Qt::Key_unknown, QString::fromUcs4(&code, 1), Qt::NoModifier);
    }
}

// Return makes the spin box interpret its text and settle on a value.
void Confirm(QAbstractSpinBox& field) {
    QTest::keyClick(&field, Qt::Key_Return);
}

class TAddressSpinBoxLocaleTest : public ::testing::TestWithParam<const char*> {
protected:
    // Set before each test body, so both the shown text and the typed one follow the locale under
    // test.
    void SetUp() override { field.setLocale(locale); }

    const QLocale locale{QString::fromLatin1(GetParam())};
    TAddressSpinBox field;
};

std::string LocaleTestName(const ::testing::TestParamInfo<const char*>& info) {
    // Drops the underscores, which GoogleTest advises against in names: "ff_Adlm_GN" becomes
    // "ffAdlmGN".
    return QString::fromLatin1(info.param).remove(QLatin1Char('_')).toStdString();
}

} // namespace

TEST_P(TAddressSpinBoxLocaleTest, ShownAddressReadsBackAsItsNumber) {
    for (const int address : {1, 2, 256, kMaximum}) {
        SCOPED_TRACE(address);
        field.setValue(address);
        EXPECT_EQ(field.text(), LocaleText(locale, address));
        EXPECT_TRUE(field.hasAcceptableInput());
        EXPECT_EQ(TAddressSpinBox::AddressOfText(field.text()), address);
        // Confirming a text the field wrote itself must not change the value.
        Confirm(field);
        EXPECT_EQ(field.value(), address);
    }
}

TEST_P(TAddressSpinBoxLocaleTest, TypedAddressCountsWhileTypingAndOnConfirming) {
    struct TCase {
        QString typed;
        int while_typing;
        int confirmed;
    };
    const TCase cases[] = {
        {LocaleText(locale, 7), 7, 7},
        {LocaleText(locale, 256), 256, 256},
        {LocaleText(locale, kMaximum), kMaximum, kMaximum},
        {LocaleText(locale, 99999999), kMaximum, kMaximum},
        {LocaleText(locale, 0), 1, 1},
        {LocaleText(locale, -5), 1, 1},
        {locale.positiveSign() + LocaleText(locale, 12), 12, 12},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // No case expects 3, so a field that ignored the typing would fail.
        field.setValue(3);
        Type(field, c.typed);
        // A number out of range stays as typed until it is confirmed: 99999999 remains visible
        // while it already counts as kMaximum, and Return then rewrites the text.
        EXPECT_EQ(field.text(), c.typed);
        EXPECT_EQ(TAddressSpinBox::AddressOfText(field.text()), c.while_typing);
        Confirm(field);
        EXPECT_EQ(field.value(), c.confirmed);
        EXPECT_EQ(field.text(), LocaleText(locale, c.confirmed));
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, TAddressSpinBoxLocaleTest, ::testing::ValuesIn(kLocales), LocaleTestName);

TEST(TAddressSpinBoxTextTest, WholeNumbersInAnyScriptAreBroughtIntoRangeAndAnythingElseIsOne) {
    struct TCase {
        QString text;
        int address;
    };
    const TCase cases[] = {
        {QStringLiteral("256"), 256},
        {QStringLiteral("  42 "), 42},
        {QStringLiteral("+9"), 9},
        {QStringLiteral("0"), 1},
        {QStringLiteral("-5"), 1},
        {QStringLiteral("\u22125"), 1},       // minus sign
        {QStringLiteral("\u200E\u22125"), 1}, // left-to-right mark and minus sign
        {QStringLiteral("\u061C+\u0665"), 5}, // Arabic letter mark, plus and an Arabic-Indic five
        {QStringLiteral("16777216"), kMaximum},
        {QStringLiteral("000000000000000000000000000123"), 123},
        {QStringLiteral("99999999999999999999999999"), kMaximum},
        {QStringLiteral("-99999999999999999999999999"), 1},
        {QStringLiteral("\u0662\u0665\u0666"), 256},                 // Arabic-Indic
        {QStringLiteral("\u06F2\u06F5\u06F6"), 256},                 // Extended Arabic-Indic (Persian)
        {QStringLiteral("\u0968\u096B\u096C"), 256},                 // Devanagari
        {QStringLiteral("\u09E8\u09EB\u09EC"), 256},                 // Bengali
        {QString::fromUcs4(U"\U0001E952\U0001E955\U0001E956"), 256}, // Adlam
        {QStringLiteral(""), 1},
        {QStringLiteral("-"), 1},
        {QStringLiteral("abc"), 1},
        {QStringLiteral("12a"), 1},
        {QStringLiteral("4 2"), 1},
        {QStringLiteral("+-5"), 1},
        {QStringLiteral("5-"), 1},
        {QStringLiteral("1.5"), 1},
        {QStringLiteral("\u00B2"), 1}, // superscript two: a digit, but not a decimal one
        {QStringLiteral("\u2462"), 1}, // circled three
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The long texts guard against overflow: 26 nines do not fit into 64 bits and must still
        // give kMaximum, or 1 with a minus sign. Length alone must not decide, as 123 behind many
        // zeros stays 123. Outer spaces are accepted, but a space between digits is not.
        EXPECT_EQ(TAddressSpinBox::AddressOfText(c.text), c.address);
    }
}
