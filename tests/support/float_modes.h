// The floating-point modes of the calling thread as a host sets them: MXCSR (SSE rounding,
// flush-to-zero, denormals-are-zero, exception masks) and the x87 control word (precision,
// rounding, exception masks).
#pragma once

#include <cstdint>

namespace testing_support {

struct FloatModes {
    uint32_t mxcsr;
    uint16_t x87;
};

inline FloatModes currentFloatModes() {
    FloatModes modes;
    asm volatile("stmxcsr %0" : "=m"(modes.mxcsr));
    asm volatile("fnstcw %0" : "=m"(modes.x87));
    return modes;
}

// Sets both; pending x87 exception flags are cleared first, so that unmasking cannot raise one.
inline void setFloatModes(FloatModes modes) {
    asm volatile("fnclex");
    asm volatile("ldmxcsr %0" : : "m"(modes.mxcsr) : "memory");
    asm volatile("fldcw %0" : : "m"(modes.x87) : "memory");
}

}  // namespace testing_support
