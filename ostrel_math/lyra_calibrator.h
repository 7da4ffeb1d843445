// The LYRA module's conversion of one code: one gain per channel for either sign, then division by
// the linearity correction divisor of the code's level.
#pragma once

#include <bit>
#include <cstdint>

#include "ostrel_math.h"
#include "unaligned.h"
#include "word24.h"

namespace ostrel {

inline constexpr int32_t kLyraChannelCount = 16;
inline constexpr int32_t kBreakpointsPerRow = 10;

// a − b as a double, exactly: both convert exactly, and their difference (below 2^33 in magnitude)
// is a double too, so the subtraction does not round. (Through a 64-bit integer it would be the
// same number, but 32-bit x86 converts 64-bit integers on the x87 unit.)
inline double exactDifference(int32_t a, int32_t b) {
    return static_cast<double>(a) - static_cast<double>(b);
}

// The correction divisor of `level` on row `channel` (0..15).
// Searches row `channel` for the first breakpoint, before the row's first zero, that the level is
// strictly below. The row need not ascend: the search takes that first breakpoint all the same.
//   - it is breakpoint 0 (or the row starts with a zero): coefficient 0;
//   - it is breakpoint i >= 1: interpolate between breakpoints i - 1 and i;
//   - there is none: coefficient i - 1 of the last breakpoint passed (coefficient 9 for a full
//   row).
// The differences p and q are taken exactly (exactDifference): breakpoints more than 2^31 apart
// would not fit a signed 32-bit difference. Inline, so that no call hands a double back through
// the x87 stack on 32-bit x86.
inline double correctionDivisor(const LinearityTable& table, int32_t channel, int32_t level) {
    const int32_t* breakpoint = table.breakpoint[channel];
    // The table is only 4-byte aligned: its coefficients are read through the packed record, never
    // through a plain double pointer, which would promise 8.
    const auto coefficient = [&](int32_t k) { return table.coefficient[channel][k]; };
    int32_t i = 0;
    bool found = false;
    for (; i < kBreakpointsPerRow; ++i) {
        if (breakpoint[i] == 0) break;
        if (level < breakpoint[i]) {
            found = true;
            break;
        }
    }
    if (i == 0) return coefficient(0);
    if (!found) return coefficient(i - 1);
    const double p = exactDifference(level, breakpoint[i - 1]);
    const double q = exactDifference(breakpoint[i], breakpoint[i - 1]);
    const double rise = coefficient(i) - coefficient(i - 1);
    return (p * rise) / q + coefficient(i - 1);
}

// The level of a code: code / codeScale, rounded to double, then truncated toward zero. The
// division is replaced by a product with the reciprocal, t = code × RN(1 / codeScale), which lies
// within 3 × 2^-53 × |t| of the rounded quotient (one rounding in the reciprocal, one in the
// product, one in the quotient): below 2^-20 for a quotient that has a level (magnitude below
// 2^31). So where t − kSlack and t + kSlack truncate alike, no integer lies between them, the
// quotient lies between them too, and it truncates alike. Only near an integer (and at the ends of
// the i32 range) the division itself decides; there the two can truncate apart (the quotient
// rounds onto an integer that t stays below, or the other way). With a subnormal reciprocal
// (codeScale beyond 2^1022) t is no longer that close, but then both are below 1 in magnitude
// and truncate to 0. The ways a codeScale takes:
//   - Product: a power of two with a power of two as reciprocal; t is the exact quotient itself.
//   - CheckedProduct: any other codeScale with a finite reciprocal.
//   - Quotient: a reciprocal that is infinite or NaN (codeScale 0, subnormal or NaN, where at
//     most code 0 has a level): the division for every code.
struct LevelScale {
    enum class Way { Product, CheckedProduct, Quotient };
    static constexpr double kSlack = 0x1p-16;
    double codeScale;
    double reciprocal;
    Way way;

    explicit LevelScale(double scale)
        : codeScale(scale), reciprocal(1.0 / scale), way(wayOf(scale, reciprocal)) {}

    // For a code whose quotient has a level (LyraCalibrator::accepts).
    int32_t levelOf(int32_t code) const {
        const double t = static_cast<double>(code) * reciprocal;
        if (way == Way::Product) return static_cast<int32_t>(t);
        if (way == Way::CheckedProduct) {
            const double low = t - kSlack;
            const double high = t + kSlack;
            if (low > -2147483648.0 && high < 2147483648.0) {
                const auto level = static_cast<int32_t>(low);
                if (level == static_cast<int32_t>(high)) return level;
            }
        }
        return static_cast<int32_t>(static_cast<double>(code) / codeScale);
    }

private:
    static uint64_t exponentOf(double x) { return std::bit_cast<uint64_t>(x) >> 52 & 0x7FF; }
    // A normal number whose significand is 1: a power of two of either sign.
    static bool isPowerOfTwo(double x) {
        const uint64_t exponent = exponentOf(x);
        return (std::bit_cast<uint64_t>(x) & 0xFFFFFFFFFFFFFull) == 0 && exponent != 0 &&
               exponent != 0x7FF;
    }
    static Way wayOf(double scale, double reciprocal) {
        if (isPowerOfTwo(scale) && isPowerOfTwo(reciprocal)) return Way::Product;
        return exponentOf(reciprocal) == 0x7FF ? Way::Quotient : Way::CheckedProduct;
    }
};

// The module conversion with the per-call parts of the calibration read once. codeScale and the
// table are looked at only when the correction is on.
class LyraCalibrator {
public:
    LyraCalibrator(const LyraCalibrationSet& calibration, const LinearityTable* table)
        : calibration_(&calibration),
          table_(table),
          correcting_(calibration.linearityOff == 0),
          scale_(correcting_ ? calibration.codeScale : 1.0) {}

    // Whether the conversion is defined for `word` on channel index `channel`: a module channel,
    // and, with the correction on, a code whose level fits a signed 32-bit integer.
    bool accepts(uint32_t word, int32_t channel) const {
        if (channel < 0 || channel >= kLyraChannelCount) return false;
        return !correcting_ || levelFits(quotientOf(Word24::code(word)));
    }

    // Whether every 24-bit code has a level, so that `accepts` depends on the channel alone. The
    // quotient's magnitude grows with the code's, so the two extreme codes decide.
    bool acceptsEveryCode() const {
        return !correcting_ ||
               (levelFits(quotientOf(kSmallestCode)) && levelFits(quotientOf(kLargestCode)));
    }

    // The value of `word` on `channel`, for a (word, channel) that `accepts`.
    double operator()(uint32_t word, int32_t channel) const {
        const int32_t code = Word24::code(word);
        const double gain = loadUnaligned(calibration_->gains + channel);
        const double product = static_cast<double>(code) * gain;
        const double value = product - calibration_->offset[channel];
        if (!correcting_) return value;
        // `accepts` has made sure the quotient fits.
        return value / correctionDivisor(*table_, channel, scale_.levelOf(code));
    }

private:
    static constexpr int32_t kSmallestCode = -8388608;
    static constexpr int32_t kLargestCode = 8388607;

    double quotientOf(int32_t code) const { return static_cast<double>(code) / scale_.codeScale; }
    // True for a quotient that truncates into the signed 32-bit range; false for NaN.
    static bool levelFits(double quotient) {
        return quotient > -2147483649.0 && quotient < 2147483648.0;
    }

    const LyraCalibrationSet* calibration_;
    const LinearityTable* table_;  // followed only when correcting
    bool correcting_;
    LevelScale scale_;
};

}  // namespace ostrel
