#include "model/math_error.h"

#include <cmath>

double CheckedValue(double x) {
    if (std::isnan(x)) {
        throw TMathError(kInvalidOpText);
    }
    if (std::isinf(x)) {
        throw TMathError(kOverflowText);
    }
    return x;
}

double CheckedDiv(double a, double b) {
    CheckedValue(a);
    CheckedValue(b);
    if (b == 0.0) {
        throw TMathError(a == 0.0 ? kInvalidOpText : kZeroDivideText);
    }
    return CheckedValue(a / b);
}

double CheckedMul(double a, double b) {
    return CheckedValue(CheckedValue(a) * CheckedValue(b));
}

double CheckedAdd(double a, double b) {
    return CheckedValue(CheckedValue(a) + CheckedValue(b));
}

double CheckedSub(double a, double b) {
    return CheckedValue(CheckedValue(a) - CheckedValue(b));
}

double CheckedSqrt(double x) {
    if (CheckedValue(x) < 0.0) {
        throw TMathError(kInvalidOpText);
    }
    return std::sqrt(x);
}

std::int64_t RoundHalfEven(double x) {
    // 2^63 is the first value that no longer fits; -2^63 itself still does. Every double this
    // large is already an integer, so the bounds need no rounding allowance.
    constexpr double kLimit = 9223372036854775808.0;
    if (std::isnan(x) || x >= kLimit || x < -kLimit) {
        throw TMathError(kInvalidOpText);
    }
    double whole = std::floor(x);
    const double fraction = x - whole; // exact for every double
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) {
        whole += 1.0;
    }
    if (whole >= kLimit) {
        throw TMathError(kInvalidOpText);
    }
    return static_cast<std::int64_t>(whole);
}
