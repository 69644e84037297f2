/*
 * Checks complex arithmetic whose results have near-zero parts replaced by positive zero, and its
 * conversions to polar form and to text. The zero threshold comes first because later expectations
 * rest on it, such as the angle of a number just below the negative real axis. Failures are
 * compared by the message of the raised error, with an empty text standing for no error. Most
 * numeric results are compared exactly, without a tolerance.
 */
#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "model/math_error.h"
#include "model/phasor.h"
#include "tests/model/math_error_text.h"

namespace {

// The bound belongs to the zero side: a part of exactly 1e-12 in size becomes 0, while 1.1e-12 is
// kept unchanged.
TEST(Phasor, ZeroThresholdStoresNearZeroPartsAsPositiveZero) {
    const Phasor at_bound(1e-12, -1e-12);
    EXPECT_EQ(at_bound.re(), 0.0);
    EXPECT_EQ(at_bound.im(), 0.0);
    // The sign bit is checked separately because -0.0 == 0.0 is true, so the comparisons above
    // would not notice a negative zero.
    EXPECT_FALSE(std::signbit(at_bound.re()));
    EXPECT_FALSE(std::signbit(at_bound.im()));

    const Phasor negative_zero(-0.0, -5e-13);
    EXPECT_FALSE(std::signbit(negative_zero.re()));
    EXPECT_FALSE(std::signbit(negative_zero.im()));

    const Phasor kept(1.1e-12, -1.1e-12);
    EXPECT_EQ(kept.re(), 1.1e-12);
    EXPECT_EQ(kept.im(), -1.1e-12);
    EXPECT_EQ(PhasorText(kept, "."), "1.1E-012 - 1.1E-012i");

    // Each part is tested on its own, not relative to the other one.
    const Phasor mixed(1e6, 1e-12);
    // Although 1e6 stands beside it, the part is judged by its own size alone.
    EXPECT_EQ(mixed.im(), 0.0);
}

TEST(Phasor, ZeroThresholdAppliesToEveryOperationResult) {
    // The product is about 1e-12, on the bound, so it is stored as zero even though both factors
    // are far above it.
    EXPECT_EQ(Phasor(1e-6) * Phasor(1e-6), Phasor(0.0));
    // In doubles 0.1 + 0.2 - 0.3 leaves about 5.6e-17, which the threshold removes.
    EXPECT_EQ((Phasor(0.1) + Phasor(0.2)) - Phasor(0.3), Phasor(0.0));
    // Plain negation of 0.0 gives -0.0, so negation and conjugation have to pass their results
    // through the threshold too.
    EXPECT_FALSE(std::signbit((-Phasor(0.0, 0.0)).re()));
    EXPECT_FALSE(std::signbit(PhasorConj(Phasor(1.0, 0.0)).im()));

    // 577·cos(π/2) is of the order of 1e-14: the real part becomes exactly zero.
    EXPECT_EQ(PhasorFromPolar(577.0, std::numbers::pi / 2), Phasor(0.0, 577.0));
    // 100000·cos(π/2) is about 6.1e-12 and is kept. MinGW-w64's runtime takes the cosine from the x87 unit
    // (fsincos), whose cos(π/2) is 6.12303176911189e-17, not the correctly rounded 6.12323399573677e-17 of glibc.
#ifdef _WIN32
    EXPECT_EQ(PhasorText(PhasorFromPolar(100000.0, std::numbers::pi / 2), "."), "6.12303176911189E-012 + 100000i");
#else
    EXPECT_EQ(PhasorText(PhasorFromPolar(100000.0, std::numbers::pi / 2), "."), "6.12323399573677E-012 + 100000i");
#endif
}

TEST(Phasor, ArithmeticFollowsComplexRules) {
    const Phasor a(3.0, 4.0);
    const Phasor b(1.0, -2.0);
    EXPECT_EQ(a + b, Phasor(4.0, 2.0));
    EXPECT_EQ(a - b, Phasor(2.0, 6.0));
    EXPECT_EQ(a * b, Phasor(11.0, -2.0));
    // Worked through: (3 + 4i)(1 + 2i) = -5 + 10i, divided by the squared modulus 1 + 4 = 5, gives
    // -1 + 2i.
    EXPECT_EQ(a / b, Phasor(-1.0, 2.0));
    EXPECT_EQ(-a, Phasor(-3.0, -4.0));
    EXPECT_EQ(PhasorConj(a), Phasor(3.0, -4.0));
    EXPECT_EQ(PhasorRe(a), 3.0);
    EXPECT_EQ(PhasorIm(a), 4.0);
    EXPECT_EQ(PhasorAbs(a), 5.0);
}

// The divisor's squared modulus decides, not its parts. 1e-7 survives as a phasor, but its square,
// 1e-14, is too small to divide by. 1e-6 sits on the bound and is refused, whereas 1.1e-6 squares
// to 1.21e-12 and passes.
TEST(Phasor, DivisionRefusesDivisorsOfSquaredModulusUpTo1e12) {
    EXPECT_EQ(ErrorOf([] { Phasor(1.0) / Phasor(1e-7); }), "Division by zero");
    EXPECT_EQ(ErrorOf([] { Phasor(1.0) / Phasor(0.0); }), "Division by zero");
    EXPECT_EQ(ErrorOf([] { Phasor(0.0) / Phasor(0.0, 1e-6); }), "Division by zero");
    EXPECT_EQ(ErrorOf([] { Phasor(1.0) / Phasor(1.1e-6); }), "");
}

TEST(Phasor, OverflowAnywhereRaisesFloatingPointOverflow) {
    struct TCase {
        const char* name;
        std::function<void()> action;
    };
    // Some of these have inputs and a true result that fit in a double, and overflow only on the
    // way: the modulus of 1e200 is 1e200, but its square would be 1e400. The quotient case exceeds
    // the range itself, as 1e308 / 0.5 is 2e308.
    const TCase cases[] = {
        {"abs of 1e200 overflows in re²", [] { PhasorAbs(Phasor(1e200)); }},
        {"abs of 1e200i overflows in im²", [] { PhasorAbs(Phasor(0.0, 1e200)); }},
        {"sum", [] { Phasor(1e308) + Phasor(1e308); }},
        {"difference", [] { Phasor(0.0, -1e308) - Phasor(0.0, 1e308); }},
        {"product", [] { Phasor(1e300) * Phasor(1e10); }},
        {"quotient", [] { Phasor(1e308) / Phasor(0.5); }},
        {"divisor modulus", [] { Phasor(1.0) / Phasor(1e200); }},
        {"polar", [] { PhasorToPolar(Phasor(1e200, 1.0)); }},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ErrorOf(c.action), "Floating point overflow") << c.name;
    }
}

// The angle π is included and -π is not. For -1 - 1e-13i the imaginary part is stored as +0, which
// gives π; a stored -0 would give -π.
TEST(Phasor, ToPolarGivesAnglesInHalfOpenRangeAboveMinusPi) {
    struct TCase {
        Phasor value;
        double modulus;
        double angle;
    };
    const double pi = std::numbers::pi;
    const TCase cases[] = {
        {Phasor(-1.0), 1.0, pi},
        {Phasor(0.0), 0.0, 0.0},
        {Phasor(-1.0, -1e-13), 1.0, pi}, // the tiny negative part is stored as +0
        {Phasor(0.0, -2.0), 2.0, -pi / 2},
        {Phasor(3.0, 4.0), 5.0, std::atan2(4.0, 3.0)},
        {Phasor(-1.0, -1.0), std::sqrt(2.0), -3 * pi / 4},
    };
    for (const TCase& c : cases) {
        const TPolar polar = PhasorToPolar(c.value);
        EXPECT_EQ(polar.modulus, c.modulus) << c.value.re() << " " << c.value.im();
        EXPECT_EQ(polar.angle, c.angle) << c.value.re() << " " << c.value.im();
    }
}

TEST(Phasor, TextJoinsBothPartsWithTheSignOfTheImaginaryPart) {
    const double phase_voltage = 10000.0 / std::sqrt(3.0);
    struct TCase {
        Phasor value;
        const char* point;
        const char* comma;
    };
    // At -120° the parts are 5773.5 · (-0.5) = -2886.75 and 5773.5 · (-0.866) = -5000. The minus
    // of the imaginary part moves into the joining sign, and a zero imaginary part is joined with
    // a plus.
    const TCase cases[] = {
        {PhasorFromPolar(phase_voltage, 0.0), "5773.50269189626 + 0i", "5773,50269189626 + 0i"},
        {PhasorFromPolar(phase_voltage, -120.0 * std::numbers::pi / 180.0), "-2886.75134594813 - 5000i",
         "-2886,75134594813 - 5000i"},
        {Phasor(0.0, -10000.0), "0 - 10000i", "0 - 10000i"},
        {Phasor(-1e-5, 2.5e20), "-1E-005 + 2.5E020i", "-1E-005 + 2,5E020i"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(PhasorText(c.value, "."), c.point);
        // The separator applies to both parts, while texts without a fraction, such as "0 -
        // 10000i", stay the same.
        EXPECT_EQ(PhasorText(c.value, ","), c.comma);
    }
}

} // namespace
