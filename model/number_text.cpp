/*
 * Converts between doubles and the texts shown to or typed by the operator, with the decimal
 * separator given by the caller. On the way out, ExpandDigits splits a value into decimal digits,
 * CutDigits rounds them, and the text functions lay them out in plain or scientific form. On the
 * way in, ParseNumber holds the grammar for fractional numbers, and OperatorNumber first lets
 * point and comma both pass as the separator. Text that is no number gives an empty result, while
 * a number too large for a double can raise TMathError.
 */
#include "model/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "model/math_error.h"

namespace {

// A magnitude as significant digits 0.d1d2d3... times 10^exponent, without trailing zeros.
// An empty digit string is zero.
struct TDigits {
    // 1234.5 is held as digits "12345" with exponent 4, and 0.00123 as "123" with exponent -2.
    bool negative = false;
    std::string digits;
    int exponent = 0;

    bool IsZero() const { return digits.empty(); }
};

void DropTrailingZeros(TDigits& d) {
    while (!d.digits.empty() && d.digits.back() == '0') {
        d.digits.pop_back();
    }
    // Zero has a single form, without sign. A value such as -0.0004 that FixedText rounds away
    // therefore prints as zero with no minus.
    if (d.digits.empty()) {
        d.negative = false;
        d.exponent = 0;
    }
}

// The value written with 18 significant digits, the last rounded to nearest (ties to even).
TDigits ExpandDigits(double value) {
    TDigits d;
    // Infinity and NaN come back looking like zero, so callers must handle them beforehand.
    if (value == 0.0 || !std::isfinite(value)) {
        return d;
    }
    d.negative = value < 0.0;
    char buffer[64];
    // Precision 17 counts the digits after the point, which with the one before it makes 18. The
    // longest such text is well under 64 characters, so the conversion cannot run out of room.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, 17);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    // "d.ddddddddddddddddde+XX"
    const std::size_t e_pos = text.find('e');
    d.digits.push_back(text[0]);
    d.digits.append(text.substr(2, e_pos - 2));
    int exponent = 0;
    // from_chars does not accept a leading plus, so a '+' is skipped, while a '-' is left for it
    // to read.
    std::from_chars(text.data() + e_pos + (text[e_pos + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    // Moving the point in front of the first digit raises the exponent by one: 1.2345e+03 becomes
    // 0.12345 times 10^4.
    d.exponent = exponent + 1;
    DropTrailingZeros(d);
    return d;
}

// Keeps the first `keep` digits; a following digit of 5 or more raises the last kept one.
void CutDigits(TDigits& d, int keep) {
    if (d.IsZero() || keep >= static_cast<int>(d.digits.size())) {
        return;
    }
    // A negative count means that the first digit lies at least one place below the rounding
    // digit, so the value rounds to zero. A count of 0 goes on, since the first digit can still
    // round up: 0.0006 to three decimals becomes 0.001.
    if (keep < 0) {
        d.digits.clear();
        DropTrailingZeros(d);
        return;
    }
    const bool round_up = d.digits[static_cast<std::size_t>(keep)] >= '5';
    d.digits.resize(static_cast<std::size_t>(keep));
    if (round_up) {
        int i = keep - 1;
        // The carry runs left through nines. If it passes the first digit, a new 1 goes in front:
        // "9996" cut to 3 digits becomes "1000" with the exponent one higher, and the zeros are
        // then dropped.
        while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') {
            d.digits[static_cast<std::size_t>(i)] = '0';
            --i;
        }
        if (i >= 0) {
            ++d.digits[static_cast<std::size_t>(i)];
        } else {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        }
    }
    DropTrailingZeros(d);
}

std::string NonFiniteText(double value) {
    // NaN must be tested first, because it compares false with 0.0 and would come out as "INF".
    if (std::isnan(value)) {
        return "NAN";
    }
    return value < 0.0 ? "-INF" : "INF";
}

std::string ScientificText(const TDigits& d, std::string_view separator, int min_exponent_digits) {
    std::string text;
    if (d.negative) {
        text += '-';
    }
    // d must not be zero, since its first digit is read here.
    text += d.digits[0];
    if (d.digits.size() > 1) {
        text += separator;
        text.append(d.digits, 1);
    }
    text += 'E';
    // One digit stands before the separator, so the printed exponent is one less than the stored
    // one.
    const int exponent = d.exponent - 1;
    if (exponent < 0) {
        text += '-';
    }
    std::string magnitude = std::to_string(exponent < 0 ? -exponent : exponent);
    // A positive exponent gets no plus sign. With three digits asked for, 1.5e20 ends in "E020";
    // with one, in "E20".
    if (static_cast<int>(magnitude.size()) < min_exponent_digits) {
        magnitude.insert(0, static_cast<std::size_t>(min_exponent_digits) - magnitude.size(), '0');
    }
    text += magnitude;
    return text;
}

std::string GeneralTextWith(double value, std::string_view separator, int min_exponent_digits) {
    if (!std::isfinite(value)) {
        return NonFiniteText(value);
    }
    TDigits d = ExpandDigits(value);
    // Cutting to 15 digits hides binary noise: 0.1 + 0.2 prints as 0.3. It must come before the
    // range test below, because rounding up can raise the exponent.
    CutDigits(d, 15);
    if (d.IsZero()) {
        return "0";
    }
    // Plain notation covers 0.0001 (exponent -3) up to 15 integer digits. 0.00001 becomes "1E-5"
    // and 10^15 becomes "1E15".
    if (d.exponent < -3 || d.exponent > 15) {
        return ScientificText(d, separator, min_exponent_digits);
    }
    std::string text;
    if (d.negative) {
        text += '-';
    }
    if (d.exponent <= 0) {
        text += '0';
        text += separator;
        text.append(static_cast<std::size_t>(-d.exponent), '0');
        text += d.digits;
        return text;
    }
    const auto int_digits = static_cast<std::size_t>(d.exponent);
    // The dropped trailing zeros are put back: 1200 is held as "12" with exponent 4 and needs two
    // of them.
    if (d.digits.size() <= int_digits) {
        text += d.digits;
        text.append(int_digits - d.digits.size(), '0');
    } else {
        text.append(d.digits, 0, int_digits);
        text += separator;
        text.append(d.digits, int_digits);
    }
    return text;
}

// The digit whose place value is 10^place, or '0' where the kept digits do not reach.
char DigitAt(const TDigits& d, int place) {
    // For 12.5, held as "125" with exponent 2, place 1 gives index 0 and place -1 gives index 2.
    // For 0.05, place -1 gives index -1, a leading zero.
    const int index = d.exponent - 1 - place;
    if (index < 0 || index >= static_cast<int>(d.digits.size())) {
        return '0';
    }
    return d.digits[static_cast<std::size_t>(index)];
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// 1.18973149535723176502e4932, the largest value the input conversion can hold; as digits
// 0.d1d2... times 10^4933.
constexpr std::string_view kInputLimitDigits = "118973149535723176502";
constexpr std::int64_t kInputLimitExponent = 4933;

// The shared number grammar: blanks, sign, digits, separator and digits, exponent, blanks.
// Empty when the text is not a number; raises "Floating point overflow" for a number that
// the input conversion holds but a double does not.
std::optional<double> ParseNumber(std::string_view text, std::string_view separator) {
    std::size_t pos = 0;
    const std::size_t n = text.size();
    while (pos < n && text[pos] == ' ') {
        ++pos;
    }
    bool negative = false;
    if (pos < n && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    const std::size_t int_begin = pos;
    while (pos < n && IsDigit(text[pos])) {
        ++pos;
    }
    const std::string_view int_digits = text.substr(int_begin, pos - int_begin);
    bool has_separator = false;
    std::string_view frac_digits;
    // The test for an empty separator is needed because any text starts with an empty one.
    if (!separator.empty() && text.substr(pos).starts_with(separator)) {
        has_separator = true;
        pos += separator.size();
        const std::size_t frac_begin = pos;
        while (pos < n && IsDigit(text[pos])) {
            ++pos;
        }
        frac_digits = text.substr(frac_begin, pos - frac_begin);
    }
    // Digits may be missing on either side of the separator, so "5." and ".5" both pass.
    if (int_digits.empty() && !has_separator) {
        return std::nullopt;
    }
    std::int64_t exponent = 0;
    if (pos < n && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        bool exponent_negative = false;
        if (pos < n && (text[pos] == '+' || text[pos] == '-')) {
            exponent_negative = text[pos] == '-';
            ++pos;
        }
        // Reading stops at 500: any further digit is left over and fails the text below.
        while (pos < n && IsDigit(text[pos]) && exponent < 500) {
            // The exponent cannot exceed 4999, reached from 499 by one more digit. "1e5000" stops
            // at 500 with a 0 left over and is no number.
            exponent = exponent * 10 + (text[pos] - '0');
            ++pos;
        }
        if (exponent_negative) {
            exponent = -exponent;
        }
    }
    while (pos < n && text[pos] == ' ') {
        ++pos;
    }
    if (pos != n) {
        return std::nullopt;
    }

    std::string mantissa(int_digits);
    mantissa.append(frac_digits);
    // With no digit other than 0 the search returns npos, and min turns that into the mantissa's
    // length, the sign of a zero.
    const std::size_t leading_zeros = std::min(mantissa.find_first_not_of('0'), mantissa.size());
    if (leading_zeros == mantissa.size()) {
        return negative ? -0.0 : 0.0;
    }
    mantissa.erase(0, leading_zeros);
    // value = 0.mantissa * 10^decimal_exponent
    const std::int64_t decimal_exponent =
        static_cast<std::int64_t>(int_digits.size()) - static_cast<std::int64_t>(leading_zeros) + exponent;
    // For "0012.5e3" the exponent is 4 - 2 + 3 = 5, that is 0.125 times 10^5. Above the input
    // limit the text counts as no number, so StrToF falls back to its default instead of raising
    // an error.
    if (decimal_exponent > kInputLimitExponent) {
        return std::nullopt;
    }
    if (decimal_exponent == kInputLimitExponent) {
        std::string head = mantissa.substr(0, kInputLimitDigits.size());
        // Padding to equal length makes the text comparison below agree with the numeric one.
        head.resize(kInputLimitDigits.size(), '0');
        if (head >= kInputLimitDigits) {
            return std::nullopt;
        }
    }
    // The largest double is about 0.18 times 10^309, so anything above 310 is sure to overflow.
    // Closer cases are left to from_chars.
    if (decimal_exponent > 310) {
        throw TMathError(kOverflowText);
    }
    // The smallest positive double is about 0.49 times 10^-323, so this far down the result is
    // zero.
    if (decimal_exponent < -330) {
        return negative ? -0.0 : 0.0;
    }
    const std::string normal = "0." + mantissa + "e" + std::to_string(decimal_exponent);
    double value = 0.0;
    const auto result = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    // from_chars reports values too large and too small with the same code, and the sign of the
    // exponent tells them apart.
    if (result.ec == std::errc::result_out_of_range) {
        if (decimal_exponent > 0) {
            throw TMathError(kOverflowText);
        }
        value = 0.0;
    }
    CheckedValue(value);
    return negative ? -value : value;
}

} // namespace

std::string GeneralText(double value, std::string_view decimal_separator) {
    return GeneralTextWith(value, decimal_separator, 1);
}

std::string PhasorPartText(double value, std::string_view decimal_separator) {
    return GeneralTextWith(value, decimal_separator, 3);
}

std::string FixedText(double value, std::string_view decimal_separator) {
    if (!std::isfinite(value)) {
        return NonFiniteText(value);
    }
    TDigits d = ExpandDigits(value);
    // Digits are kept up to the third decimal, but no more than nine: 12.34567 becomes 12.346,
    // while 1234567.891 keeps 1234567.89 and prints a 0 in the last place.
    CutDigits(d, std::min(9, d.exponent + 3));
    // Tested after rounding, so 999999999.9, which rounds up to 10^9, also takes the scientific
    // form.
    if (d.exponent > 9) {
        return ScientificText(d, decimal_separator, 3);
    }
    std::string text;
    if (d.negative) {
        text += '-';
    }
    if (d.exponent <= 0) {
        text += '0';
    } else {
        for (int place = d.exponent - 1; place >= 0; --place) {
            text += DigitAt(d, place);
        }
    }
    text += decimal_separator;
    for (int place = -1; place >= -3; --place) {
        text += DigitAt(d, place);
    }
    return text;
}

std::string IntegerText(double value) {
    // Ties go to the even neighbour: 2.5 gives "2" and 3.5 gives "4". A value outside the 64-bit
    // range raises TMathError.
    return std::to_string(RoundHalfEven(value));
}

double StrToF(std::string_view text, double default_value, std::string_view decimal_separator) {
    // The default replaces only text that is no number. A number such as 1e400 still raises the
    // overflow error.
    return OperatorNumber(text, decimal_separator).value_or(default_value);
}

std::optional<double> OperatorNumber(std::string_view text, std::string_view decimal_separator) {
    std::string copy;
    copy.reserve(text.size());
    for (const char c : text) {
        // "10.5" and "10,5" read alike, but "1,000.5" ends up with two separators and is refused.
        if (c == '.' || c == ',') {
            copy += decimal_separator;
        } else {
            copy += c;
        }
    }
    return ParseNumber(copy, decimal_separator);
}

std::optional<double> TextToFloat(std::string_view text, std::string_view decimal_separator) {
    // Unlike OperatorNumber, this takes the text as it is: with a comma as separator, "1.5" is no
    // number.
    return ParseNumber(text, decimal_separator);
}

std::optional<std::int32_t> TextToInt(std::string_view text) {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos == text.size()) {
        return std::nullopt;
    }
    std::int64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        if (!IsDigit(text[pos])) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + (text[pos] - '0');
        // Checking after each digit keeps magnitude far from overflow however long the text is.
        // 2147483648 must pass here because it is valid with a minus; the test after the loop
        // refuses it without one.
        if (magnitude > 2147483648LL) {
            return std::nullopt;
        }
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}
