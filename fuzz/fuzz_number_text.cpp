// Parses arbitrary text with StrToF and TextToFloat and writes the values back with the number
// texts. Checks: the two separators give the same result; a text is a number exactly when it
// follows the input grammar, and then has the value that the C library's strtod gives it; the
// only error is the overflow of a number beyond the double range; GeneralText and FixedText read
// back to the value within their precision; PhasorPartText differs from GeneralText only in the
// width of the exponent; IntegerText rounds half to even.
//
// Input: the text. Its first eight bytes, taken as a double, are written as texts as well.

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "model/math_error.h"
#include "model/number_text.h"

namespace {

// Two defaults: a text reads as "not a number" only when each call gives back its own default.
constexpr double kDefaultA = 123456.789;
constexpr double kDefaultB = -9.875e-7;
// GeneralText rounds values from here on up to 1.79769313486232E308, beyond the double range.
constexpr double kGeneralTextLimit = 1.797693134862315e308;

[[noreturn]] void Fail(const std::string& what, std::string_view text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            shown += escape;
        }
    }
    std::fprintf(stderr, "fuzz_number_text: %s; text \"%s\"\n", what.c_str(), shown.c_str());
    std::fflush(stderr);
    std::abort();
}

std::string Show(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The same bits: tells -0 from +0 and one NaN from another, as == does not.
bool SameDouble(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The outcome of one parse: a value, "not a number", or the overflow error.
struct TParse {
    enum class TKind { Value, NotANumber, Overflow } kind = TKind::NotANumber;
    double value = 0;

    bool operator==(const TParse& other) const {
        return kind == other.kind && (kind != TKind::Value || SameDouble(value, other.value));
    }
};

std::string Show(const TParse& parse) {
    switch (parse.kind) {
    case TParse::TKind::Value:
        return Show(parse.value);
    case TParse::TKind::NotANumber:
        return "not a number";
    case TParse::TKind::Overflow:
        return "overflow";
    }
    return {};
}

void CheckErrorText(const TMathError& error, std::string_view allowed, std::string_view text) {
    if (std::string_view(error.what()) != allowed) {
        Fail(std::string("error \"") + error.what() + "\" where only \"" + std::string(allowed) + "\" may come", text);
    }
}

TParse ParseStrToF(std::string_view text, std::string_view separator) {
    double a = 0;
    double b = 0;
    try {
        a = StrToF(text, kDefaultA, separator);
    } catch (const TMathError& error) {
        CheckErrorText(error, kOverflowText, text);
        return TParse{TParse::TKind::Overflow};
    }
    try {
        b = StrToF(text, kDefaultB, separator);
    } catch (const TMathError&) {
        Fail("StrToF raises with one default and not with the other", text);
    }
    if (SameDouble(a, kDefaultA) && SameDouble(b, kDefaultB)) {
        return TParse{};
    }
    // A text that reads as one of the defaults gives that value with both.
    if (!SameDouble(a, b)) {
        Fail("StrToF gives " + Show(a) + " and " + Show(b) + " with two defaults", text);
    }
    return TParse{TParse::TKind::Value, a};
}

TParse ParseTextToFloat(std::string_view text, std::string_view separator) {
    try {
        const std::optional<double> value = TextToFloat(text, separator);
        return value ? TParse{TParse::TKind::Value, *value} : TParse{};
    } catch (const TMathError& error) {
        CheckErrorText(error, kOverflowText, text);
        return TParse{TParse::TKind::Overflow};
    }
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The grammar of operator input, with "." and "," both taken for the separator: blanks, a sign,
// digits, the separator and digits (a digit or the separator is needed), an exponent whose
// digits may be absent and are read only until the exponent reaches 500, blanks.
bool IsNumberText(std::string_view text) {
    std::size_t pos = 0;
    const auto at = [&](auto accept) { return pos < text.size() && accept(text[pos]); };
    const auto skip = [&](auto accept) {
        std::size_t count = 0;
        for (; at(accept); ++pos) {
            ++count;
        }
        return count;
    };
    const auto blank = [](char c) { return c == ' '; };
    const auto sign = [](char c) { return c == '+' || c == '-'; };
    skip(blank);
    if (at(sign)) {
        ++pos;
    }
    bool digits = skip(IsDigit) > 0;
    if (at([](char c) { return c == '.' || c == ','; })) {
        ++pos;
        skip(IsDigit);
        digits = true;
    }
    if (!digits) {
        return false;
    }
    if (at([](char c) { return c == 'e' || c == 'E'; })) {
        ++pos;
        if (at(sign)) {
            ++pos;
        }
        for (long exponent = 0; exponent < 500 && at(IsDigit); ++pos) {
            exponent = exponent * 10 + (text[pos] - '0');
        }
    }
    skip(blank);
    return pos == text.size();
}

// How StrToF should read a text: the grammar says whether it is a number at all; strtold, the
// widest conversion at hand, whether it lies beyond the input limit of about 1.19e4932; strtod
// gives the value or the overflow, all in the C locale of the process with "," taken as ".".
// Near the input limit either overflow or "not a number" may come.
struct TExpected {
    TParse parse;
    bool near_input_limit = false;
};

TExpected ExpectedParse(std::string_view text) {
    TExpected expected;
    if (!IsNumberText(text)) {
        return expected;
    }
    std::string copy(text);
    for (char& c : copy) {
        if (c == ',') {
            c = '.';
        }
    }
    errno = 0;
    const long double wide = std::strtold(copy.c_str(), nullptr);
    if (std::isinf(wide)) {
        return expected;
    }
    expected.near_input_limit = std::fabs(wide) >= 1.1897314953572e4932L;
    errno = 0;
    const double value = std::strtod(copy.c_str(), nullptr);
    if (errno == ERANGE && std::isinf(value)) {
        expected.parse.kind = TParse::TKind::Overflow;
    } else {
        expected.parse = TParse{TParse::TKind::Value, value};
    }
    return expected;
}

void CompareWithExpected(std::string_view text, const TParse& parse) {
    const TExpected expected = ExpectedParse(text);
    if (expected.near_input_limit && parse.kind != TParse::TKind::Value) {
        return;
    }
    // Signed zeros compare equal: strtod reads "-." as +0.
    const bool same = parse.kind == expected.parse.kind &&
                      (parse.kind != TParse::TKind::Value || parse.value == expected.parse.value);
    if (!same) {
        Fail("StrToF gives " + Show(parse) + ", expected " + Show(expected.parse), text);
    }
}

// GeneralText with the exponent widened to at least three digits.
std::string WidenExponent(std::string text) {
    const std::size_t e = text.find('E');
    if (e == std::string::npos) {
        return text;
    }
    std::size_t digits = e + 1;
    if (digits < text.size() && text[digits] == '-') {
        ++digits;
    }
    const std::size_t width = text.size() - digits;
    if (width < 3) {
        text.insert(digits, 3 - width, '0');
    }
    return text;
}

void CheckOtherSeparatorAbsent(const std::string& written, std::string_view separator, const char* what, double value) {
    const char other = separator == "." ? ',' : '.';
    if (written.find(other) != std::string::npos) {
        Fail(std::string(what) + " of " + Show(value) + " shows the other separator", written);
    }
}

void CheckTexts(double value) {
    if (!std::isfinite(value)) {
        return;
    }
    for (const std::string_view separator : {std::string_view("."), std::string_view(",")}) {
        const std::string general = GeneralText(value, separator);
        CheckOtherSeparatorAbsent(general, separator, "GeneralText", value);
        const TParse general_back = ParseTextToFloat(general, separator);
        if (general_back.kind == TParse::TKind::Overflow) {
            if (std::fabs(value) < kGeneralTextLimit) {
                Fail("GeneralText of " + Show(value) + " reads back as overflow", general);
            }
        } else if (general_back.kind != TParse::TKind::Value) {
            Fail("GeneralText of " + Show(value) + " is not a number", general);
        } else if (std::fabs(general_back.value - value) > 1e-14 * std::fabs(value)) {
            Fail("GeneralText of " + Show(value) + " reads back as " + Show(general_back.value), general);
        }

        const std::string phasor_part = PhasorPartText(value, separator);
        if (phasor_part != WidenExponent(general)) {
            Fail("PhasorPartText of " + Show(value) + " is not GeneralText \"" + general + "\" widened", phasor_part);
        }

        const std::string fixed = FixedText(value, separator);
        CheckOtherSeparatorAbsent(fixed, separator, "FixedText", value);
        const TParse fixed_back = ParseTextToFloat(fixed, separator);
        if (fixed_back.kind != TParse::TKind::Value) {
            Fail("FixedText of " + Show(value) + " reads back as " + Show(fixed_back), fixed);
        }
        // Three decimals or nine significant digits, whichever cut comes first.
        const double allowed = 0.0005 * (1 + 1e-12) + 5e-9 * std::fabs(value) * (1 + 1e-6);
        if (std::fabs(fixed_back.value - value) > allowed) {
            Fail("FixedText of " + Show(value) + " reads back as " + Show(fixed_back.value), fixed);
        }
        if (fixed.find('E') == std::string::npos) {
            const std::size_t at = fixed.find(separator);
            if (at == std::string::npos || fixed.size() - at - 1 != 3) {
                Fail("FixedText of " + Show(value) + " has not three decimals", fixed);
            }
        }
    }

    // Rounding to the nearest integer, ties to even, is what nearbyint does in the default
    // rounding mode; from -2^63 up to below 2^63 the result fits a signed 64-bit integer.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    std::string integer;
    try {
        integer = IntegerText(value);
    } catch (const TMathError& error) {
        CheckErrorText(error, kInvalidOpText, std::to_string(value));
        if (value >= -kTwoTo63 && value < kTwoTo63) {
            Fail("IntegerText raises for " + Show(value), "");
        }
        return;
    }
    if (!(value >= -kTwoTo63 && value < kTwoTo63)) {
        Fail("IntegerText of " + Show(value) + " gives " + integer + " outside the 64-bit range", "");
    }
    const std::string expected = std::to_string(static_cast<long long>(std::nearbyint(value)));
    if (integer != expected) {
        Fail("IntegerText of " + Show(value) + " gives " + integer + ", expected " + expected, "");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // "." and "," both count as the separator, whichever the locale uses.
    const TParse point = ParseStrToF(text, ".");
    const TParse comma = ParseStrToF(text, ",");
    if (!(point == comma)) {
        Fail("StrToF gives " + Show(point) + " with \".\" and " + Show(comma) + " with \",\"", text);
    }
    CompareWithExpected(text, point);

    // Without the other separator in it, the text reads the same without the replacement.
    for (const std::string_view separator : {std::string_view("."), std::string_view(",")}) {
        const char other = separator == "." ? ',' : '.';
        if (text.find(other) == std::string_view::npos) {
            const TParse plain = ParseTextToFloat(text, separator);
            if (!(plain == point)) {
                Fail("TextToFloat gives " + Show(plain) + ", StrToF " + Show(point), text);
            }
        }
    }

    if (point.kind == TParse::TKind::Value) {
        CheckTexts(point.value);
    }
    if (size >= sizeof(double)) {
        double raw = 0;
        std::memcpy(&raw, data, sizeof raw);
        CheckTexts(raw);
    }
    return 0;
}
