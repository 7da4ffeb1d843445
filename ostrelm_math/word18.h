// The 18-bit acquisition word of ostrelm_math: bits 31..23 unused, tag in bits 22..18, code
// in bits 17..0 (two's complement, sign in bit 17).
#pragma once

#include <cstdint>

namespace ostrel {

struct Word18 {
    // The layout as the vector kernels read it: tag = (word >> kTagShift) & 31, code = the low
    // kCodeBits bits, sign-extended.
    static constexpr int kTagShift = 18;
    static constexpr int kCodeBits = 18;
    static uint32_t tag(uint32_t word) { return (word >> kTagShift) & 31u; }
    // Shifting the code to the top and back sign-extends its sign bit (arithmetic right shift,
    // C++20).
    static int32_t code(uint32_t word) {
        return static_cast<int32_t>(word << (32 - kCodeBits)) >> (32 - kCodeBits);
    }
};

}  // namespace ostrel
