// Powers of ten as doubles, the same on every platform.
#pragma once

#include <cstdint>

namespace ostrel {

// The double nearest to 10^exponent: infinity from 10^309 up, zero from 10^-324 down.
double powerOfTen(int32_t exponent);

}  // namespace ostrel
