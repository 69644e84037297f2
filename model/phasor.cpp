/*
 * Does complex arithmetic on re/im pairs with range checks at each step. The operators work out
 * raw parts through the Checked helpers and hand them to the constructor, which applies the zero
 * threshold, so no result bypasses it. Polar conversion and text output rely on that: a stored
 * part is never -0.
 */
#include "model/phasor.h"

#include <cmath>
#include <numbers>

#include "model/math_error.h"
#include "model/number_text.h"

namespace {

// Every stored part passes here: a part this close to zero is rounding noise of the
// trigonometry and the cancellations, so it is kept as an exact +0 (never -0).
double Threshold(double part) {
    CheckedValue(part);
    // The comparison includes the threshold itself, and the literal 0.0 also replaces -0 and tiny
    // negatives such as -1e-13.
    return std::fabs(part) <= kZeroThreshold ? 0.0 : part;
}

} // namespace

Phasor::Phasor(double re, double im) : re_(Threshold(re)), im_(Threshold(im)) {}

Phasor operator+(const Phasor& a, const Phasor& b) {
    return Phasor(CheckedAdd(a.re(), b.re()), CheckedAdd(a.im(), b.im()));
}

Phasor operator-(const Phasor& a, const Phasor& b) {
    return Phasor(CheckedSub(a.re(), b.re()), CheckedSub(a.im(), b.im()));
}

Phasor operator*(const Phasor& a, const Phasor& b) {
    const double re = CheckedSub(CheckedMul(a.re(), b.re()), CheckedMul(a.im(), b.im()));
    const double im = CheckedAdd(CheckedMul(a.im(), b.re()), CheckedMul(a.re(), b.im()));
    return Phasor(re, im);
}

Phasor operator/(const Phasor& a, const Phasor& b) {
    // This is the squared modulus, so the limit bites at a modulus of about 1e-6: a divisor of
    // 5e-7 gives 2.5e-13 and is refused, although the part itself survives the threshold.
    const double den = CheckedAdd(CheckedMul(b.re(), b.re()), CheckedMul(b.im(), b.im()));
    // A divisor this small would only blow noise up into huge values, so it counts as zero.
    if (den <= kZeroThreshold) {
        throw TMathError(kPhasorDivideText);
    }
    // Multiplies by the conjugate of b: (1+2i)/(3+4i) has den 25, re 11 and im 2, giving
    // 0.44+0.08i.
    const double re = CheckedAdd(CheckedMul(b.re(), a.re()), CheckedMul(b.im(), a.im()));
    const double im = CheckedSub(CheckedMul(b.re(), a.im()), CheckedMul(b.im(), a.re()));
    return Phasor(CheckedDiv(re, den), CheckedDiv(im, den));
}

Phasor operator-(const Phasor& a) {
    return Phasor(-a.re(), -a.im());
}

Phasor PhasorFromPolar(double modulus, double angle) {
    return Phasor(CheckedMul(modulus, std::cos(angle)), CheckedMul(modulus, std::sin(angle)));
}

Phasor PhasorConj(const Phasor& a) {
    return Phasor(a.re(), -a.im());
}

double PhasorRe(const Phasor& a) {
    return a.re();
}

double PhasorIm(const Phasor& a) {
    return a.im();
}

double PhasorAbs(const Phasor& a) {
    // The squares must fit a double too, so a part of 1e200 raises the overflow although the
    // modulus itself would fit.
    return CheckedSqrt(CheckedAdd(CheckedMul(a.re(), a.re()), CheckedMul(a.im(), a.im())));
}

TPolar PhasorToPolar(const Phasor& a) {
    TPolar polar;
    polar.modulus = PhasorAbs(a);
    double angle = std::atan2(a.im(), a.re());
    constexpr double kPi = std::numbers::pi;
    while (angle > kPi) {
        angle -= 2.0 * kPi;
    }
    // atan2 can round to exactly -pi for a tiny negative im beside a large negative re; this turns
    // it into +pi, the end of the range that is included.
    while (angle <= -kPi) {
        angle += 2.0 * kPi;
    }
    polar.angle = angle;
    return polar;
}

std::string PhasorText(const Phasor& a, std::string_view decimal_separator) {
    std::string text = PhasorPartText(a.re(), decimal_separator);
    // The sign goes into the separator, so the imaginary part is printed by its absolute value:
    // -5000 becomes " - 5000i".
    text += a.im() >= 0.0 ? " + " : " - ";
    text += PhasorPartText(std::fabs(a.im()), decimal_separator);
    text += 'i';
    return text;
}
