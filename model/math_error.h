#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// The one error type of the arithmetic. Its text is what the operator reads in the error box,
// so it is always one of the four texts below.
class TMathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kZeroDivideText = "Floating point division by zero";
inline constexpr const char* kInvalidOpText = "Invalid floating point operation";
inline constexpr const char* kOverflowText = "Floating point overflow";
inline constexpr const char* kPhasorDivideText = "Division by zero";

// Checked scalar arithmetic. Each raises TMathError with the matching text instead of
// producing an infinity or a NaN.
double CheckedValue(double x);         // infinity -> overflow, NaN -> invalid operation
double CheckedDiv(double a, double b); // x/0 -> zero divide, 0/0 -> invalid operation
double CheckedMul(double a, double b); // beyond the double range -> overflow
double CheckedAdd(double a, double b); // beyond the double range -> overflow
double CheckedSub(double a, double b); // beyond the double range -> overflow
double CheckedSqrt(double x);          // negative -> invalid operation

// Nearest integer, ties to the even neighbour. Outside the signed 64-bit range (or NaN)
// it raises "Invalid floating point operation".
std::int64_t RoundHalfEven(double x);
