/*
 * Runs tables of inputs through the checked double operations and the rounding to a 64-bit
 * integer. ErrorOf turns a raised TMathError into its text and a quiet return into "", so cases
 * that must pass share one table with those that must fail.
 */
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "model/math_error.h"
#include "tests/model/math_error_text.h"

namespace {

TEST(CheckedArithmetic, RaisesTheTextOfEachFault) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct TCase {
        const char* name;
        std::function<void()> action;
        std::string expected;
    };
    // The numerator decides the text for a zero divisor: 1/0 is a division by zero, 0/0 an invalid
    // operation. The 64-bit range is lopsided, so -2^63 still fits while 2^63 is one past the
    // largest value.
    const TCase cases[] = {
        {"1/0", [] { CheckedDiv(1.0, 0.0); }, "Floating point division by zero"},
        {"-1/0", [] { CheckedDiv(-1.0, 0.0); }, "Floating point division by zero"},
        {"0/0", [] { CheckedDiv(0.0, 0.0); }, "Invalid floating point operation"},
        {"1e300/1e-300", [] { CheckedDiv(1e300, 1e-300); }, "Floating point overflow"},
        {"1e200*1e200", [] { CheckedMul(1e200, 1e200); }, "Floating point overflow"},
        {"1e308+1e308", [] { CheckedAdd(1e308, 1e308); }, "Floating point overflow"},
        {"-1e308-1e308", [] { CheckedSub(-1e308, 1e308); }, "Floating point overflow"},
        {"sqrt(-1)", [] { CheckedSqrt(-1.0); }, "Invalid floating point operation"},
        {"inf", [=] { CheckedValue(inf); }, "Floating point overflow"},
        {"nan", [=] { CheckedValue(nan); }, "Invalid floating point operation"},
        {"round 2^63", [] { RoundHalfEven(9223372036854775808.0); }, "Invalid floating point operation"},
        {"round 1e20", [] { RoundHalfEven(1e20); }, "Invalid floating point operation"},
        {"round -1e19", [] { RoundHalfEven(-1e19); }, "Invalid floating point operation"},
        {"round nan", [=] { RoundHalfEven(nan); }, "Invalid floating point operation"},
        {"1e-300*1e-300 underflows quietly", [] { CheckedMul(1e-300, 1e-300); }, ""},
        {"round -2^63 fits", [] { RoundHalfEven(-9223372036854775808.0); }, ""},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ErrorOf(c.action), c.expected) << c.name;
    }
}

TEST(CheckedArithmetic, RoundHalfEvenTiesGoToTheEvenNeighbour) {
    struct TCase {
        double value;
        std::int64_t expected;
    };
    // 4503599627370495.5 is 2^52 - 0.5, a tie that goes up to the even ...496.
    // -0.49999999999999994 catches rounding done by shifting half a unit, since that sum itself
    // rounds to -1. 9223372036854774784 is 2^63 - 1024, the largest double below the limit.
    const TCase cases[] = {
        {2.5, 2},
        {3.5, 4},
        {-2.5, -2},
        {-3.5, -4},
        {0.5, 0},
        {-0.5, 0},
        {1.5, 2},
        {2.4999999999999996, 2},
        {2.5000000000000004, 3},
        {-0.49999999999999994, 0},
        {4503599627370495.5, 4503599627370496},
        {9223372036854774784.0, INT64_C(9223372036854774784)},
        {-9223372036854775808.0, INT64_MIN},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(RoundHalfEven(c.value), c.expected) << c.value;
    }
}

} // namespace
