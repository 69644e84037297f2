#pragma once

#include <string>
#include <string_view>

// A complex value (volts, amperes, ohms or their products). Every part that is stored goes
// through the zero threshold: an absolute value of at most 1e-12 becomes exactly +0.
class Phasor {
public:
    Phasor() = default;
    Phasor(double re, double im = 0.0);

    double re() const { return re_; }
    double im() const { return im_; }

    friend bool operator==(const Phasor&, const Phasor&) = default;

private:
    double re_ = 0.0;
    double im_ = 0.0;
};

inline constexpr double kZeroThreshold = 1e-12;

// Arithmetic is checked: a part beyond the double range raises "Floating point overflow";
// a divisor whose squared modulus is at most 1e-12 raises "Division by zero".
Phasor operator+(const Phasor& a, const Phasor& b);
Phasor operator-(const Phasor& a, const Phasor& b);
Phasor operator*(const Phasor& a, const Phasor& b);
Phasor operator/(const Phasor& a, const Phasor& b);
Phasor operator-(const Phasor& a);

Phasor PhasorFromPolar(double modulus, double angle);
Phasor PhasorConj(const Phasor& a);
double PhasorRe(const Phasor& a);
double PhasorIm(const Phasor& a);
double PhasorAbs(const Phasor& a);

struct TPolar {
    double modulus = 0.0;
    double angle = 0.0; // radians, in (-pi, pi]
};
TPolar PhasorToPolar(const Phasor& a);

// "re + imi" with the phasor part texts, e.g. "-2886.75134594813 - 5000i".
std::string PhasorText(const Phasor& a, std::string_view decimal_separator);
