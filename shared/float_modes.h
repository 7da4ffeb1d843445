// The floating-point modes every export computes in, whatever the caller has set: round to
// nearest, no flush-to-zero, no denormals-are-zero, every exception masked. Only SSE arithmetic
// runs in the libraries (no x87 arithmetic at all, so the x87 control word plays no part and is
// never touched), and MXCSR holds all of these modes.
#pragma once

#include <cstdint>

#include "vector_level.h"

namespace ostrel {

// The work of an export, run in a function of its own, its result handed back through memory: the
// compiler can then move none of its arithmetic across the mode changes around the call, and no
// double result travels on the x87 stack.
template <class Operation, class Result>
[[gnu::noinline]] void runApart(const Operation& operation, Result& result) {
    result = operation();
}

// Runs `operation()` in the library's modes and returns its result with the caller's modes back in
// place. A caller already in these modes pays one read of MXCSR and keeps whatever exception flags
// the work raises, as with any code; for any other caller MXCSR is set on entry and restored bit
// for bit on return (its exception flags as they were, whatever the work raised).
template <class Operation>
inline auto inLibraryFloatModes(const Operation& operation) {
    decltype(operation()) result;
#if OSTREL_X86_VECTORS
    constexpr uint32_t kModeBits = ~0x3Fu;       // all but the six exception flags
    constexpr uint32_t kLibraryModes = 0x1F80u;  // all six exceptions masked, nothing else set
    uint32_t caller;
    asm volatile("stmxcsr %0" : "=m"(caller) : : "memory");
    const bool foreign = (caller & kModeBits) != kLibraryModes;
    if (foreign) {
        const uint32_t library = kLibraryModes;
        asm volatile("ldmxcsr %0" : : "m"(library) : "memory");
    }
    runApart(operation, result);
    if (foreign) asm volatile("ldmxcsr %0" : : "m"(caller) : "memory");
#else
    runApart(operation, result);
#endif
    return result;
}

}  // namespace ostrel
