// The one place where a level picks its kernel set. Every block operation of both libraries, the
// module's included, describes itself as an operation with two ways to run: `walk()`, the scalar
// frame walk, and `run<Lanes>()`, its vector form with a level's registers (x86/lanes.h), whose
// kernels are found in that level's namespace (sse2::, avx2::, avx512::) through the Lanes
// argument. runAtLevel runs the one the level asks for, each level in a function of its own, so
// that a call pays only its own level's stack frame; the exports ask for the fastest level the
// machine runs, the kernel tests for each level in turn, through the same function.
#pragma once

#include <cstdint>

#include "vector_level.h"
#include "x86/lanes.h"

namespace ostrel {

// The level whose kernels run a request for `level`: the level itself wherever the build has it
// (the caller asks only for a level the machine runs); Scalar on a build without x86 vectors.
inline constexpr VectorLevel kernelLevel(VectorLevel level) {
    return OSTREL_X86_VECTORS ? level : VectorLevel::Scalar;
}

template <class Operation>
[[gnu::noinline]] int32_t runScalar(Operation& operation) {
    return operation.walk();
}

#if OSTREL_X86_VECTORS
template <class Operation>
[[gnu::noinline]] int32_t runSse2(Operation& operation) {
    return operation.template run<sse2::Lanes>();
}

template <class Operation>
[[gnu::noinline]] int32_t runAvx2(Operation& operation) {
    return operation.template run<avx2::Lanes>();
}

template <class Operation>
[[gnu::noinline]] int32_t runAvx512(Operation& operation) {
    return operation.template run<avx512::Lanes>();
}
#endif

template <class Operation>
int32_t runAtLevel(VectorLevel level, Operation& operation) {
    switch (kernelLevel(level)) {
#if OSTREL_X86_VECTORS
        case VectorLevel::Avx512:
            return runAvx512(operation);
        case VectorLevel::Avx2:
            return runAvx2(operation);
        case VectorLevel::Sse2:
            return runSse2(operation);
#endif
        default:
            return runScalar(operation);
    }
}

}  // namespace ostrel
