// Decimal forms of doubles for the verification checks. Digits come from std::to_chars and
// std::from_chars, which round correctly and ignore the locale, so the results and texts are the
// same on every platform and C run-time.
#pragma once

#include <cstdint>

namespace ostrel {

// `value` rounded to seven significant digits in decimal (exact ties to even), as the nearest
// double: what writing it with "%.6e" and reading that back gives with a correct C library.
// Infinities and NaN are returned unchanged.
double roundToSevenDigits(double value);

// The figures of a finite value written with two decimals in exponent form ("%.2e"):
// 0.15 is "1.50e-01", giving exponent -1 and digits 150.
struct ThreeDigitForm {
    bool negative;     // the text starts with a minus sign (negative zero included)
    int32_t digits;    // the three significant digits of the magnitude as one integer; 0 for zero
    int32_t exponent;  // the decimal exponent of the text
};
ThreeDigitForm threeDigitFormOf(double value);

// Writes `value` with one decimal in exponent form ("%3.1e": "1.5e+02", "-3.0e-06", at least two
// exponent digits) at `out`, without a terminating zero; infinities and NaN as "inf", "-inf" and
// "nan". At most 9 characters. Returns the position after the last character written.
char* writeExponentForm(char* out, double value);

}  // namespace ostrel
