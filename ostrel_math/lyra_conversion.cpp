// The LYRA module's single-code conversion and its linearity correction.
#include "lyra_conversion.h"

namespace ostrel {

// Searches row `channel` for the first breakpoint, before the row's first zero, that the level is
// strictly below. The row need not ascend: the search takes that first breakpoint all the same.
//   - it is breakpoint 0 (or the row starts with a zero): coefficient 0;
//   - it is breakpoint i >= 1: interpolate between breakpoints i - 1 and i;
//   - there is none: coefficient i - 1 of the last breakpoint passed (coefficient 9 for a full
//   row).
// The differences p and q are taken exactly: breakpoints more than 2^31 apart would not fit a
// signed 32-bit difference, and both are whole numbers below 2^33, exact in double.
double correctionDivisor(const LinearityTable& table, int32_t channel, int32_t level) {
    const int32_t* breakpoint = table.breakpoint[channel];
    const double* coefficient = table.coefficient[channel];
    int32_t i = 0;
    bool found = false;
    for (; i < kBreakpointsPerRow; ++i) {
        if (breakpoint[i] == 0) break;
        if (level < breakpoint[i]) {
            found = true;
            break;
        }
    }
    if (i == 0) return coefficient[0];
    if (!found) return coefficient[i - 1];
    const double p = static_cast<double>(int64_t{level} - breakpoint[i - 1]);
    const double q = static_cast<double>(int64_t{breakpoint[i]} - breakpoint[i - 1]);
    const double rise = coefficient[i] - coefficient[i - 1];
    return (p * rise) / q + coefficient[i - 1];
}

}  // namespace ostrel

using namespace ostrel;

OSTREL_API int32_t OSTREL_CALL ostrelMath_lyracod2val(const LyraCalibrationSet* calibration,
                                                      const LinearityTable* linearityTable,
                                                      uint32_t codeWord, int32_t channelIndex,
                                                      double* value) {
    const LyraConversion conversion(*calibration, linearityTable);
    if (!conversion.accepts(codeWord, channelIndex)) return InvalidArgumentError;
    storeUnaligned(value, conversion(codeWord, channelIndex));
    return OSTREL_SUCCESS;
}
