// Powers of ten as doubles, the same on every platform.
#pragma once

#include <cstdint>
#include <limits>

namespace ostrel {

inline constexpr int32_t kLowestPowerOfTen = -323;
inline constexpr int32_t kHighestPowerOfTen = 308;
extern const double kPowersOfTen[kHighestPowerOfTen - kLowestPowerOfTen + 1];

// The double nearest to 10^exponent: infinity from 10^309 up, zero from 10^-324 down. Inline, so
// that no call hands a double back through the x87 stack on 32-bit x86.
inline double powerOfTen(int32_t exponent) {
    if (exponent > kHighestPowerOfTen) return std::numeric_limits<double>::infinity();
    if (exponent < kLowestPowerOfTen) return 0.0;
    return kPowersOfTen[exponent - kLowestPowerOfTen];
}

}  // namespace ostrel
