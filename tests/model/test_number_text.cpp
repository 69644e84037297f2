/*
 * Checks the conversions between numbers and text in both directions. Rows that pair a value with
 * its expected text are written out with a point and with a comma as the separator, and rows of
 * input text go through the parsers, where a refused text and an overflowing number must end
 * differently. The last test repeats the writing and parsing tables with a point while the process
 * locale uses a comma, so a conversion that consulted the locale would fail there. That locale is
 * process-wide state, held by a guard object for the length of the test.
 */
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "model/math_error.h"
#include "model/number_text.h"
#include "model/phasor.h"
#include "tests/model/math_error_text.h"

namespace {

// Derives the comma form of an expected text from the point form, so the table holds each text
// once: "1.1E-12" becomes "1,1E-12". The text is taken by value, which leaves the caller's copy as
// it was.
std::string WithSeparator(std::string text, char separator) {
    for (char& c : text) {
        if (c == '.') {
            c = separator;
        }
    }
    return text;
}

// Selects which of the four text functions TextOf calls for a row. The same value can need
// different texts: 0.00001 is "1E-5" as General but "1E-005" as PhasorPart.
enum class TTextKind { General, PhasorPart, Fixed, Integer };

struct TTextCase {
    TTextKind kind;
    double value;
    const char* expected; // written with a point as the separator
};

// Every number text that the log and the results table can show, written with ".".
const TTextCase kTextCases[] = {
    {TTextKind::General, 0.0, "0"},
    {TTextKind::General, -0.0, "0"},
    {TTextKind::General, 0.0001, "0.0001"},
    {TTextKind::General, 0.00001, "1E-5"},
    {TTextKind::General, 999999999999999.0, "999999999999999"},
    {TTextKind::General, 1e15, "1E15"},
    {TTextKind::General, 999999999999999.9, "1E15"}, // rounds up to sixteen digits
    {TTextKind::General, 1.0 / 3.0, "0.333333333333333"},
    {TTextKind::General, 2.0 / 3.0, "0.666666666666667"},
    {TTextKind::General, 0.1 + 0.2, "0.3"},
    {TTextKind::General, 1.1e-12, "1.1E-12"},
    {TTextKind::General, -2.5e-7, "-2.5E-7"},
    {TTextKind::General, 1.5e20, "1.5E20"},
    {TTextKind::General, 100.0, "100"},
    {TTextKind::General, -123.456, "-123.456"},
    {TTextKind::General, 0.00012345, "0.00012345"},
    {TTextKind::General, 10000.0 / 1.7320508075688772, "5773.50269189626"},
    {TTextKind::General, 86602.54037844386, "86602.5403784439"},
    {TTextKind::General, 1.7976931348623157e308, "1.79769313486232E308"},
    {TTextKind::General, 5e-324, "4.94065645841247E-324"},
    {TTextKind::PhasorPart, 1.1e-12, "1.1E-012"},
    {TTextKind::PhasorPart, 0.00001, "1E-005"},
    {TTextKind::PhasorPart, 1e15, "1E015"},
    {TTextKind::PhasorPart, -2.5e123, "-2.5E123"},
    {TTextKind::PhasorPart, 1e-300, "1E-300"},
    {TTextKind::PhasorPart, 577.0, "577"},
    {TTextKind::Fixed, 2.0 / 3.0, "0.667"},
    {TTextKind::Fixed, 10.0060705232171, "10.006"},
    {TTextKind::Fixed, 1234567.891, "1234567.890"},
    {TTextKind::Fixed, -0.0004, "0.000"},
    {TTextKind::Fixed, -0.0006, "-0.001"},
    {TTextKind::Fixed, 12345678901.0, "1.23456789E010"},
    {TTextKind::Fixed, 999999999.9996, "1E009"},
    {TTextKind::Fixed, 0.0, "0.000"},
    {TTextKind::Fixed, 1.0, "1.000"},
    {TTextKind::Fixed, -5.5, "-5.500"},
    {TTextKind::Fixed, 0.0005, "0.001"},
    {TTextKind::Fixed, 0.00004, "0.000"},
    {TTextKind::Fixed, 9.9996, "10.000"},
    {TTextKind::Fixed, -0.05, "-0.050"},
    {TTextKind::Fixed, 123456789.0, "123456789.000"},
    // 100.0505 is stored a little below the half, but its 18 digits end in ...0505000: half up.
    {TTextKind::Fixed, 100.0505, "100.051"},
    {TTextKind::Integer, 2.5, "2"},
    {TTextKind::Integer, 3.5, "4"},
    {TTextKind::Integer, -2.5, "-2"},
    {TTextKind::Integer, 0.5, "0"},
    {TTextKind::Integer, -0.5, "0"},
    {TTextKind::Integer, 173310.4, "173310"},
    {TTextKind::Integer, -43301.27, "-43301"},
    {TTextKind::Integer, -9223372036854775808.0, "-9223372036854775808"},
};

// Integer rows take no separator. Their expected texts contain no point either, so WithSeparator
// leaves them unchanged and the comma pass still holds for them.
std::string TextOf(const TTextCase& c, std::string_view separator) {
    switch (c.kind) {
    case TTextKind::General:
        return GeneralText(c.value, separator);
    case TTextKind::PhasorPart:
        return PhasorPartText(c.value, separator);
    case TTextKind::Fixed:
        return FixedText(c.value, separator);
    case TTextKind::Integer:
        return IntegerText(c.value);
    }
    // Reached only if kind holds none of the enumerators. With no default label, a compiler can
    // warn when a new kind is left out of the switch.
    return "";
}

TEST(NumberText, TableWithPointAndComma) {
    for (const TTextCase& c : kTextCases) {
        EXPECT_EQ(TextOf(c, "."), c.expected) << "value " << c.value;
        // The expected text is converted rather than the result, so a point left in the output by
        // mistake shows up as a difference.
        EXPECT_EQ(TextOf(c, ","), WithSeparator(c.expected, ',')) << "value " << c.value;
    }
}

TEST(NumberText, IntegerTextOutsideInt64IsInvalid) {
    // This is 2^63, one more than the largest 64-bit signed integer. The lower limit, -2^63, does
    // fit and stands in the table above.
    EXPECT_EQ(ErrorOf([] { IntegerText(9223372036854775808.0); }), "Invalid floating point operation");
    EXPECT_EQ(ErrorOf([] { IntegerText(-1e20); }), "Invalid floating point operation");
}

struct TParseCase {
    const char* text;
    double expected; // the default is 7
};

// A row expecting 7 is a refused text, because the tests pass 7.0 as the default. Keep 7 out of
// the accepted rows, or a refusal there would look like a success. Too small a number is not
// refused: "1e-400" gives 0.
const TParseCase kParseCases[] = {
    {"1.5", 1.5},
    {"1,5", 1.5},
    {" 12 ", 12.0},
    {"1e3", 1000.0},
    {"1E+3", 1000.0},
    {"5e", 5.0},
    {"1.5e", 1.5},
    {"5e-", 5.0},
    {".", 0.0},
    {",", 0.0},
    {"+.5", 0.5},
    {"5.", 5.0},
    {".e5", 0.0},
    {"-2.5E-2", -0.025},
    {"00012", 12.0},
    {"1e0000000003", 1000.0},
    {"1e-400", 0.0},
    {"1.7976931348623157e308", 1.7976931348623157e308},
    {"4.9406564584124654e-324", 5e-324},
    {"", 7.0},
    {" ", 7.0},
    {"+", 7.0},
    {"-", 7.0},
    {"1 000", 7.0},
    {"1.2.3", 7.0},
    {"1,2.3", 7.0},
    {"0x10", 7.0},
    {"abc", 7.0},
    {"e5", 7.0},
    {"\t1", 7.0},
    {"1\t", 7.0},
    {"--1", 7.0},
    {"1e5000", 7.0},  // exponent digits left over once 500 is reached
    {"1e-5000", 7.0}, // the same below
    {"2e4932", 7.0},  // beyond the input conversion's range
    {"1.19e4932", 7.0},
    {"1e4933", 7.0},
};

TEST(StrToF, AcceptsAndRejectsTextsWithEitherSeparator) {
    for (const char* separator : {".", ","}) {
        for (const TParseCase& c : kParseCases) {
            // The separator passed does not limit what is accepted: "1,5" must give 1.5 even with
            // a point, and "1.5" even with a comma.
            EXPECT_EQ(StrToF(c.text, 7.0, separator), c.expected) << '"' << c.text << "\" with " << separator;
        }
    }
}

// A well-formed number too large for a double raises an error instead of giving the default. The
// boundary to the refused texts is narrow: "1.1e4932" overflows here, while "1.19e4932" in the
// table above gives 7.
TEST(StrToF, NumbersBeyondTheDoubleRangeOverflow) {
    for (const char* separator : {".", ","}) {
        for (const char* text : {"1e400", "-1e400", "1.8e308", "1e500", "1e4932", "1.1e4932", "1e499"}) {
            // ErrorOf returns an empty text when nothing is raised, so a silently returned default
            // fails the comparison too.
            EXPECT_EQ(ErrorOf([&] { StrToF(text, 7.0, separator); }), "Floating point overflow") << text;
        }
    }
}

TEST(TextToFloat, UsesOnlyTheGivenSeparator) {
    struct TCase {
        const char* text;
        const char* separator;
        // Empty means the text is refused, which differs from a value of zero: "," with a comma
        // gives 0.0, while "" gives nothing.
        std::optional<double> expected;
    };
    const TCase cases[] = {
        {"50,5", ",", 50.5}, {",", ",", 0.0},      {"50,00", ",", 50.0}, {"50.5", ".", 50.5},
        {"50.5", ",", {}},   {"50,5", ".", {}},    {"", ",", {}},        {"abc", ".", {}},
        {" 50 ", ".", 50.0}, {"1e3", ",", 1000.0}, {"2e4932", ".", {}},  {"-", ".", {}},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TextToFloat(c.text, c.separator), c.expected) << '"' << c.text << "\" with " << c.separator;
    }
    // Overflow is raised here as well, not reported as an empty result.
    EXPECT_EQ(ErrorOf([] { TextToFloat("1e400", "."); }), "Floating point overflow");
}

// Covers both ends of the 32-bit range and the first value beyond each. Surrounding spaces are
// refused, although TextToFloat accepts " 50 ".
TEST(TextToInt, AcceptsSignedDecimalIntegersWithin32Bits) {
    struct TCase {
        const char* text;
        std::optional<std::int32_t> expected;
    };
    const TCase cases[] = {
        {"0", 0},
        {"12", 12},
        {"+5", 5},
        {"-7", -7},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", {}},
        {"-2147483649", {}},
        {"99999999999999999999", {}},
        {"", {}},
        {"-", {}},
        {"+", {}},
        {" 5", {}},
        {"5 ", {}},
        {"5a", {}},
        {"1.0", {}},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TextToInt(c.text), c.expected) << '"' << c.text << '"';
    }
}

// Sets LC_NUMERIC to a locale whose decimal separator is a comma, if the system has one or can
// compile one; restores the C locale on destruction.
// The locale and the environment are the process's own: changing them is what this test is about, and it runs
// on the test's only thread, so concurrency-mt-unsafe's warning about them does not apply here.
// NOLINTBEGIN(concurrency-mt-unsafe)
class TCommaLocale {
public:
    // Tries the locale names in order and stops at the first that Try accepts. When none works,
    // active_ stays false and the caller has to check active() before relying on the comma.
    TCommaLocale() {
#ifdef _WIN32
        // Windows's C runtime names its locales otherwise and compiles none.
        for (const char* name : {"de-DE", "German_Germany.1252", "ru-RU", "Russian_Russia.1251"}) {
            if (Try(name)) {
                return;
            }
        }
#else
        for (const char* name : {"de_DE.UTF-8", "ru_RU.UTF-8", "de_DE.utf8", "ru_RU.utf8"}) {
            if (Try(name)) {
                return;
            }
        }
        // No installed comma locale: compile one into a private folder when the sources are there.
        char pattern[] = "/tmp/talven_locale_XXXXXX";
        // mkdtemp writes the final name over the X's, so pattern has to be a writable array.
        // folder_ is set only after it succeeds, which means the destructor removes nothing but a
        // folder created here.
        if (mkdtemp(pattern) == nullptr) {
            return;
        }
        folder_ = pattern;
        const std::string command = "localedef -i de_DE -f UTF-8 " + folder_ + "/de_DE.UTF-8 >/dev/null 2>&1";
        // Only a result of -1 is ruled out here. If localedef is absent or writes no locale, the
        // Try below finds nothing and active_ stays false.
        if (std::system(command.c_str()) != -1) {
            // Has to come before Try, since setlocale looks in LOCPATH for the compiled locale at
            // the moment it is called.
            setenv("LOCPATH", folder_.c_str(), 1);
            Try("de_DE.UTF-8");
        }
#endif
    }
    // Goes back to the C locale first, then drops LOCPATH and deletes the folder the locale was
    // loaded from.
    ~TCommaLocale() {
        std::setlocale(LC_ALL, "C");
#ifndef _WIN32
        if (!folder_.empty()) {
            unsetenv("LOCPATH");
            std::error_code ignored;
            // The overload with an error code reports a failed removal there instead of throwing
            // out of the destructor.
            std::filesystem::remove_all(folder_, ignored);
        }
#endif
    }
    bool active() const { return active_; }

private:
    // Switches the whole locale (LC_ALL) and keeps it only if its decimal point is a comma. An
    // unknown name leaves the current locale alone; a known one with another separator is undone,
    // so a failed attempt leaves no foreign locale behind.
    bool Try(const char* name) {
        if (std::setlocale(LC_ALL, name) == nullptr) {
            return false;
        }
        active_ = std::string(std::localeconv()->decimal_point) == ",";
        if (!active_) {
            std::setlocale(LC_ALL, "C");
        }
        return active_;
    }

    std::string folder_;
    bool active_ = false;
};
// NOLINTEND(concurrency-mt-unsafe)

TEST(NumberText, ProcessLocaleDoesNotChangeTexts) {
    // Must outlive every check below. Its destructor also runs when the test is skipped, because
    // GTEST_SKIP returns from the function.
    TCommaLocale locale;
    if (!locale.active()) {
        GTEST_SKIP() << "no locale with a comma separator";
    }
    for (const TTextCase& c : kTextCases) {
        // A function that formatted through the C locale would write "0,3" here where "0.3" is
        // expected.
        EXPECT_EQ(TextOf(c, "."), c.expected) << "value " << c.value;
    }
    EXPECT_EQ(PhasorText(Phasor(5773.50269189626, -0.5), "."), "5773.50269189626 - 0.5i");
    for (const TParseCase& c : kParseCases) {
        EXPECT_EQ(StrToF(c.text, 7.0, "."), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(TextToFloat("50.5", "."), 50.5);
    // A parser that followed the locale would accept this comma and refuse the point in the line
    // above.
    EXPECT_EQ(TextToFloat("50,5", "."), std::nullopt);
}

} // namespace
