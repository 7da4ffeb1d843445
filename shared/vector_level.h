// The instruction-set levels the block operations run at, and the choice of the fastest one the CPU
// offers. Scalar is the plain per-word walk, the definition the vector levels are held to; SSE2 is
// the baseline of every x86 build (32-bit included); AVX2 is taken where the CPU and the OS
// support it.
#pragma once

#include <cstdint>

namespace ostrel {

enum class VectorLevel : int32_t { Scalar = 0, Sse2 = 1, Avx2 = 2 };

#if defined(__i386__) || defined(__x86_64__)
#define OSTREL_X86_VECTORS 1
#else
#define OSTREL_X86_VECTORS 0
#endif

// Whether this machine can run `level`. The answer comes from libgcc's CPU model, which reads CPUID
// (and XGETBV for the OS's saving of the AVX registers) once and keeps it; the first call fills it
// in when the loader has not run libgcc's initialiser yet. Nothing of ours is stored.
inline bool machineRuns(VectorLevel level) {
#if OSTREL_X86_VECTORS
    __builtin_cpu_init();
    switch (level) {
        case VectorLevel::Scalar:
        case VectorLevel::Sse2:
            return true;
        case VectorLevel::Avx2:
            return __builtin_cpu_supports("avx2");
    }
    return false;
#else
    return level == VectorLevel::Scalar;
#endif
}

// The level every export runs at: the fastest one this machine runs. Asked on every call.
inline VectorLevel fastestLevel() {
    if (machineRuns(VectorLevel::Avx2)) return VectorLevel::Avx2;
    if (machineRuns(VectorLevel::Sse2)) return VectorLevel::Sse2;
    return VectorLevel::Scalar;
}

}  // namespace ostrel
