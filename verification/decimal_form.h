// Decimal forms of doubles for the verification checks, computed exactly with integers of our own:
// the digits are the correctly rounded decimal of the double's exact binary value (ties to even),
// and a decimal read back gives the nearest double (ties to even), as a correct C library's "%e"
// and "%lf" do. Nothing depends on the C run-time, the locale, or the caller's floating-point
// modes (no x87 arithmetic, and the only floating-point step, the fast path of the read-back, is
// one SSE2 operation in the library's own modes).
#pragma once

#include <bit>
#include <cstdint>

namespace ostrel {

// A finite double rounded to `digits` significant decimal digits: its value is
// ±significand × 10^(exponent − digits + 1), the significand holding exactly `digits` digits
// (10^(digits−1) ≤ significand < 10^digits), or 0 with exponent 0 for a zero. `negative` is the
// sign bit, so −0.0 is negative.
struct DecimalForm {
    bool negative;
    uint32_t significand;
    int32_t exponent;  // the decimal exponent of the leading digit, as "%e" writes it
};
DecimalForm decimalFormOf(double value, int32_t digits);  // 1 ≤ digits ≤ 9

// The bit pattern of the double nearest to ±significand × 10^exponent (ties to even): infinity
// above the largest double, zero below half the smallest.
uint64_t nearestDoubleBits(bool negative, uint32_t significand, int32_t exponent);

inline bool isFinite(double value) {
    return (std::bit_cast<uint64_t>(value) >> 52 & 0x7FF) != 0x7FF;
}

// |value|, the sign bit cleared (NaN included). Written on the bits: GCC takes std::fabs on 32-bit
// x86 to the x87 unit where the value passes through memory.
inline double magnitudeOf(double value) {
    return std::bit_cast<double>(std::bit_cast<uint64_t>(value) & ~(uint64_t{1} << 63));
}

// `value` rounded to seven significant digits in decimal, as the nearest double: what writing it
// with "%.6e" and reading that back gives with a correct C library. Infinities, NaN and zeros are
// returned unchanged.
inline double roundToSevenDigits(double value) {
    if (!isFinite(value) || value == 0.0) return value;
    const DecimalForm form = decimalFormOf(value, 7);
    return std::bit_cast<double>(
        nearestDoubleBits(form.negative, form.significand, form.exponent - 6));
}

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
