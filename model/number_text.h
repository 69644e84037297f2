#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Number texts as the log and the results table show them. The decimal separator is always
// passed in (the window gives the locale's); the C locale of the process plays no part.

// 15 significant digits, plain notation for 1e-4 <= |x| < 1e15, otherwise 1.5E-5 style.
std::string GeneralText(double value, std::string_view decimal_separator);

// As GeneralText, but the exponent of the scientific notation has at least three digits (1.1E-012).
std::string PhasorPartText(double value, std::string_view decimal_separator);

// Three decimals, at most 9 significant digits; beyond 9 integer digits 1.23456789E010.
std::string FixedText(double value, std::string_view decimal_separator);

// Nearest integer, ties to even, as a signed 64-bit decimal. Raises "Invalid floating point
// operation" outside the 64-bit range.
std::string IntegerText(double value);

// Operator input: "." and "," both count as the decimal separator. Gives the default when the
// text is not a number; raises "Floating point overflow" for a number beyond the double range.
double StrToF(std::string_view text, double default_value, std::string_view decimal_separator);
// The number StrToF reads in the text; empty when it would give the default.
std::optional<double> OperatorNumber(std::string_view text, std::string_view decimal_separator);

// A decimal number written with the given separator only (no replacement of "." and ",").
// Empty when the text is not a number.
std::optional<double> TextToFloat(std::string_view text, std::string_view decimal_separator);

// A decimal integer within the signed 32-bit range, optional sign; empty text is not one.
std::optional<std::int32_t> TextToInt(std::string_view text);
