// The LYRA module's conversion of one code: one gain per channel for either sign, then division by
// the linearity correction divisor of the code's level.
#pragma once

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

// The module conversion with the per-call parts of the calibration read once. codeScale and the
// table are looked at only when the correction is on.
class LyraCalibrator {
public:
    LyraCalibrator(const LyraCalibrationSet& calibration, const LinearityTable* table)
        : calibration_(&calibration),
          table_(table),
          correcting_(calibration.linearityOff == 0),
          codeScale_(correcting_ ? calibration.codeScale : 0.0) {}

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
        // Truncation toward zero; `accepts` has made sure the quotient fits.
        const int32_t level = static_cast<int32_t>(quotientOf(code));
        return value / correctionDivisor(*table_, channel, level);
    }

private:
    static constexpr int32_t kSmallestCode = -8388608;
    static constexpr int32_t kLargestCode = 8388607;

    double quotientOf(int32_t code) const { return static_cast<double>(code) / codeScale_; }
    // True for a quotient that truncates into the signed 32-bit range; false for NaN.
    static bool levelFits(double quotient) {
        return quotient > -2147483649.0 && quotient < 2147483648.0;
    }

    const LyraCalibrationSet* calibration_;
    const LinearityTable* table_;  // followed only when correcting
    bool correcting_;
    double codeScale_;
};

}  // namespace ostrel
