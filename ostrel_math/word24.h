// The 24-bit acquisition word of ostrel_math: tag in bits 31..27, bits 26..24 unused, code in
// bits 23..0 (two's complement, sign in bit 23).
#pragma once

#include <cstdint>

namespace ostrel {

struct Word24 {
    // The layout as the vector kernels read it: tag = (word >> kTagShift) & 31, code = the low
    // kCodeBits bits, sign-extended.
    static constexpr int kTagShift = 27;
    static constexpr int kCodeBits = 24;
    static uint32_t tag(uint32_t word) { return word >> kTagShift; }
    // Shifting the code to the top and back sign-extends its sign bit (arithmetic right shift,
    // C++20).
    static int32_t code(uint32_t word) {
        return static_cast<int32_t>(word << (32 - kCodeBits)) >> (32 - kCodeBits);
    }
};

}  // namespace ostrel
